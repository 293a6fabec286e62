// The AT command and its answer block.
#include <stdio.h>

#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

using parts::kAtPrefix;
using parts::Seconds;

Result Session::AwaitBlock(const std::string& echo, const std::string& announcement, AnswerBlock* pBlock) {
    bool echoed = echo.empty();
    bool announced = false;
    const std::string& in = m_reader.in();
    auto scan = [&] {
        if (!announced) {
            size_t echoBegin = m_reader.pos(), from = m_reader.pos();
            if (!echo.empty()) {
                if (!FindEcho(m_reader.pos(), echo, true, &echoBegin, &from)) return Scan::kNotYet;
                echoed = true;
            }
            std::string line;
            size_t end = 0;
            if (!FindLine(in, from, announcement, &line, &end)) return Scan::kNotYet;
            // What came before this command's announcement answers earlier ones.
            NoteLate(m_reader.pos(), echo.empty() ? from : echoBegin);
            m_reader.Consume(end);
            announced = true;
        }
        // After the announcement the next block is this command's: a
        // broken one is not waited past.
        return FindAnswerBlock(in, m_reader.pos(), pBlock);
    };
    WaitStatus wait = m_reader.Await(scan, m_timing.answerUs);
    if (wait == WaitStatus::kTimeout && !announced) {
        NoteLate(m_reader.pos(), in.size());
        m_reader.Consume(in.size());
    }
    char checksum[96];
    snprintf(checksum, sizeof checksum, "answer block checksum line says 0x%lx, the block sums to 0x%x",
             pBlock->stated, pBlock->computed);
    if (wait != WaitStatus::kAnswer) {
        return WaitFailed(wait, Outcome::kTimeout,
                          echoed ? "no answer block within " + Seconds(m_timing.answerUs)
                                 : "the TV did not echo the command within " + Seconds(m_timing.answerUs),
                          checksum);
    }
    m_reader.Consume(pBlock->end);
    if (pBlock->status == text::kStatusStart)
        return WaitFailed(WaitStatus::kRestarted, Outcome::kProtocol, "", "");
    if (!pBlock->IsVerdict())
        return Fail(Outcome::kProtocol, "the answer block's status is \"" + Printable(pBlock->status) + "\"");
    Result result;
    for (const std::string& line : pBlock->lines) {
        Emit(EventKind::kAnswer, Printable(line));
        result.answer += line + "\n";
    }
    result.answer += pBlock->status;
    snprintf(checksum, sizeof checksum, " (checksum 0x%x verified)", pBlock->computed);
    Emit(EventKind::kVerified, pBlock->status + checksum);
    return result;
}

Result Session::AtExchange(const std::string& fields) {
    std::string error;
    if (CheckAtFields(fields, &error) != AtFields::kValid) return Fail(Outcome::kUsage, error);
    Result sent = SendTextCommand(kAtPrefix + fields, m_timing.answerUs);
    if (sent.outcome != Outcome::kOk) return sent;
    AnswerBlock block;
    Result result = AwaitBlock(kAtPrefix + fields, parts::Announcement(fields), &block);
    if (result.outcome == Outcome::kOk && block.status != text::kStatusOk) {
        result.outcome = Outcome::kFailed;
        result.error = "the TV answered KER";
    }
    return result;
}

}  // namespace zz::pc
