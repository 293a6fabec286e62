// The factory frame: its acknowledge, the TV's report of the frame it
// received, and the answer frames it announces.
#include <stdio.h>

#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

using parts::Seconds;

namespace {

// A series of answers sent until quiet ends, at the latest, after this
// many: a TV that keeps sending cannot hold the command open for ever.
constexpr int kMaxQuietAnswers = 64;

std::string Hex2(unsigned value) {
    char text[8];
    snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string StatusName(uint8_t status) {
    return status == kStatusDone ? "1 (done)" : (status == kStatusFailed ? "0 (failed)" : "2 (acknowledge)");
}

}  // namespace

WaitStatus Session::AwaitAnswer(uint64_t timeoutUs, AnswerFrame* pAnswer, std::string* pError) {
    const std::string& in = m_reader.in();
    WaitStatus wait =
        m_reader.Await([&] { return FindAnswerFrame(in, m_reader.pos(), pAnswer); }, timeoutUs, true);
    if (wait == WaitStatus::kAnswer || wait == WaitStatus::kProtocol) {
        Emit(EventKind::kAnswer, HexBytes(pAnswer->Bytes(in)));
        m_reader.Consume(pAnswer->end);
    }
    if (wait == WaitStatus::kProtocol) {
        *pError = "answer frame check byte is " + Hex2(pAnswer->check) + ", the frame needs " +
                  Hex2(pAnswer->expected);
        return wait;
    }
    if (wait != WaitStatus::kAnswer || pAnswer->IsAck()) return wait;
    // The TV splits a text longer than one frame into full frames sent back
    // to back: a full frame may have a continuation right behind it.
    while (pAnswer->text.size() == kMaxFrameText) {
        AnswerFrame piece;
        size_t expectedAt = m_reader.pos();
        WaitStatus next = m_reader.Await([&] { return FindAnswerFrame(in, m_reader.pos(), &piece); },
                                         m_timing.splitUs, true);
        if (next == WaitStatus::kTimeout || piece.begin != expectedAt) break;
        if (next != WaitStatus::kAnswer) {
            if (next == WaitStatus::kProtocol) *pError = "answer frame check byte is wrong";
            return next;
        }
        Emit(EventKind::kAnswer, HexBytes(piece.Bytes(in)));
        m_reader.Consume(piece.end);
        pAnswer->text += piece.text;
        if (piece.status == kStatusFailed) pAnswer->status = kStatusFailed;
    }
    return wait;
}

Result Session::FactoryExchange(uint8_t cmd, uint8_t idx, const std::vector<uint8_t>& values) {
    std::vector<uint8_t> frame = BuildRequestFrame(cmd, idx, values);
    if (frame.empty())
        return Fail(Outcome::kUsage,
                    "a frame carries at most " + std::to_string(kMaxFrameValues) + " values");
    FactoryAnswers expect = LookUpFactoryAnswers(cmd, idx, values.empty() ? 0 : values[0]);
    uint64_t answersUs = expect.untilQuiet ? kMaxQuietAnswers * m_timing.quietUs
                                           : static_cast<uint64_t>(expect.count) * m_timing.answerUs;
    uint64_t budgetUs = m_timing.ackUs + expect.extraWaitS * 1000000ull + m_timing.answerUs + answersUs;
    // The TV takes a frame only at the start of its receive buffer: behind
    // text it still held, the frame's bytes would join that text.
    Result ready = Begin(budgetUs);
    if (ready.outcome != Outcome::kOk) return ready;
    Emit(EventKind::kRequest, HexBytes(frame));
    Reach(Reached::kSent);
    if (!m_reader.Send(std::string(frame.begin(), frame.end())))
        return WaitFailed(WaitStatus::kLineLost, Outcome::kLineLost, "", "");
    return AwaitFactoryAnswers(frame, cmd, idx, values);
}

Result Session::AwaitFactoryAnswers(const std::vector<uint8_t>& frame, uint8_t cmd, uint8_t idx,
                                    const std::vector<uint8_t>& values) {
    std::string error;
    WaitStatus wait = AwaitFrameAck(frame, &error);
    if (wait != WaitStatus::kAnswer) {
        return WaitFailed(wait, Outcome::kTimeout,
                          "no acknowledge within " + Seconds(m_timing.ackUs) +
                              ": the TV refused the frame or is not listening",
                          error);
    }
    Emit(EventKind::kVerified, "acknowledged");
    Reach(Reached::kAcknowledged);

    FactoryAnswers expect = LookUpFactoryAnswers(cmd, idx, values.empty() ? 0 : values[0]);
    if (expect.count == 0 && !expect.untilQuiet) {
        Emit(EventKind::kAnswer, "(this command sends no answer)");
        return Result();
    }
    return AwaitAnswerFrames(expect, &error);
}

WaitStatus Session::AwaitFrameAck(const std::vector<uint8_t>& frame, std::string* pError) {
    const std::string& in = m_reader.in();
    // The TV reports every complete frame it received ahead of its
    // acknowledge: a frame the line changed but whose check byte still
    // fits is another command, and its report shows it.
    std::vector<uint8_t> received;
    bool reported = false;
    auto checkReport = [&](size_t limit) {
        size_t begin = 0, end = 0;
        Scan report = FindReceivedFrame(in, m_reader.pos(), &received, &begin, &end);
        if (report == Scan::kNotYet || begin >= limit) return Scan::kNotYet;
        if (report == Scan::kFound && received == frame) {
            reported = true;
            m_reader.Consume(end);
            Emit(EventKind::kVerified, "the TV received " + HexBytes(frame));
            return Scan::kNotYet;
        }
        return Scan::kCorrupt;
    };
    // The answers of this frame follow its acknowledge; an answer frame
    // ahead of it is a late one of an earlier command.
    AnswerFrame ack;
    WaitStatus wait;
    const uint64_t ackDeadline = m_reader.NowUs() + m_timing.ackUs;
    for (;;) {
        uint64_t now = m_reader.NowUs();
        wait = m_reader.Await(
            [&] {
                Scan found = FindAnswerFrame(in, m_reader.pos(), &ack);
                if (!reported &&
                    checkReport(found == Scan::kNotYet ? in.size() : ack.begin) == Scan::kCorrupt) {
                    *pError = "the TV received " + HexBytes(received) + ", not the frame sent (" +
                              HexBytes(frame) + "): the line changed it";
                    return Scan::kCorrupt;
                }
                return found;
            },
            ackDeadline > now ? ackDeadline - now : 0, true);
        if (wait == WaitStatus::kAnswer || (wait == WaitStatus::kProtocol && pError->empty())) {
            Emit(EventKind::kAnswer, HexBytes(ack.Bytes(in)));
            m_reader.Consume(ack.end);
        }
        if (wait == WaitStatus::kProtocol && pError->empty())
            *pError =
                "answer frame check byte is " + Hex2(ack.check) + ", the frame needs " + Hex2(ack.expected);
        if (wait != WaitStatus::kAnswer || ack.IsAck()) return wait;
        Emit(EventKind::kLate, "late answer frame of an earlier command (skipped): status " +
                                   StatusName(ack.status) + ": " + Printable(ack.text));
    }
}

Result Session::AwaitAnswerFrames(const FactoryAnswers& expect, std::string* pError) {
    Result result;
    uint64_t firstTimeout = m_timing.answerUs + expect.extraWaitS * 1000000ull;
    int answers = 0;
    for (;;) {
        if (!expect.untilQuiet && answers == expect.count) break;
        if (expect.untilQuiet && answers == kMaxQuietAnswers) break;
        AnswerFrame answer;
        uint64_t timeout =
            answers == 0 ? firstTimeout : (expect.untilQuiet ? m_timing.quietUs : m_timing.answerUs);
        WaitStatus wait = AwaitAnswer(timeout, &answer, pError);
        if (wait == WaitStatus::kTimeout) {
            if (expect.untilQuiet) break;
            if (answers == 0 && expect.silentOnFailure) {
                Emit(EventKind::kAnswer, "(no answer: the TV stays silent when this action fails)");
                return Fail(Outcome::kFailed, "no answer within " + Seconds(timeout) + ": the action failed");
            }
        }
        if (wait != WaitStatus::kAnswer) {
            return WaitFailed(
                wait, Outcome::kTimeout,
                "answer " + std::to_string(answers + 1) + " did not come within " + Seconds(timeout),
                *pError);
        }
        if (answer.IsAck()) return Fail(Outcome::kProtocol, "a second acknowledge instead of an answer");
        Emit(EventKind::kAnswer, "status " + StatusName(answer.status) + ": " + Printable(answer.text));
        if (answers > 0) result.answer += "\n";
        result.answer += answer.text;
        if (answer.status != kStatusDone) {
            result.outcome = Outcome::kFailed;
            result.error = "the TV answered status 0: " + Printable(answer.text);
        }
        ++answers;
    }
    if (answers == 0) Emit(EventKind::kAnswer, "(no answers)");
    return result;
}

}  // namespace zz::pc
