// Log control: the level and target the TV reports, checked against the
// ones asked.
#include <stdlib.h>

#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

namespace {

const char kLogTargetWord[] = "Log target : [";

}  // namespace

Result Session::LogLevelExchange(int level) {
    if (level < 1 || level > 4) return Fail(Outcome::kUsage, "the TV takes log levels 1 to 4");
    Result sent = SendTextCommand("loglevel " + std::to_string(level), m_timing.answerUs);
    if (sent.outcome != Outcome::kOk) return sent;
    const std::string& in = m_reader.in();
    std::string levelLine, line;
    size_t levelEnd = 0, end = 0;
    bool reported = false;
    WaitStatus wait = m_reader.Await(
        [&] {
            if (!reported && FindLine(in, m_reader.pos(), text::kLogLevel, &levelLine, &levelEnd)) {
                reported = true;
                // The level as the TV read it: a line that changed the
                // digit set another level.
                if (levelLine != text::kLogLevel + std::to_string(level)) return Scan::kCorrupt;
                m_reader.Consume(levelEnd);
            }
            return reported && FindLine(in, m_reader.pos(), text::kLogControlTaken, &line, &end)
                       ? Scan::kFound
                       : Scan::kNotYet;
        },
        m_timing.answerUs);
    if (reported) Emit(EventKind::kAnswer, Printable(levelLine));
    if (wait != WaitStatus::kAnswer) {
        return WaitFailed(
            wait, reported ? Outcome::kFailed : Outcome::kTimeout,
            reported ? "the TV did not take the level" : "the TV did not answer the log level command",
            "the TV reports \"" + Printable(levelLine) + "\", not the level " + std::to_string(level) +
                " sent");
    }
    m_reader.Consume(end);
    Emit(EventKind::kVerified, "log level " + std::to_string(level) + " taken");
    Result result;
    result.answer = levelLine;
    return result;
}

Result Session::LogTargetExchange(const std::string& target) {
    if (target != "tty" && target != "ram") return Fail(Outcome::kUsage, "the log target is tty or ram");
    Result sent = SendTextCommand("logtarget " + target, m_timing.answerUs);
    if (sent.outcome != Outcome::kOk) return sent;
    const std::string& in = m_reader.in();
    const char* accepted = target == "tty" ? text::kLogTargetTty : text::kLogTargetRam;
    const char* other = target == "tty" ? text::kLogTargetRam : text::kLogTargetTty;
    // The TV shows the word it received with the line's CR still attached.
    const std::string word = kLogTargetWord + target + "\r]";
    std::string line, wordLine, problem;
    size_t end = 0;
    bool refused = false;
    WaitStatus wait = m_reader.Await(
        [&] {
            size_t at = in.find(kLogTargetWord, m_reader.pos());
            if (at != std::string::npos) {
                size_t lf = in.find('\n', at);
                if (lf == std::string::npos) return Scan::kNotYet;
                wordLine = in.substr(at, lf - at);
                if (wordLine != word) {
                    problem =
                        "the TV received the target \"" + Printable(wordLine) + "\", not \"" + target + "\"";
                    return Scan::kCorrupt;
                }
                m_reader.Consume(lf + 1);
            }
            if (FindLine(in, m_reader.pos(), accepted, &line, &end)) return Scan::kFound;
            if (FindLine(in, m_reader.pos(), other, &line, &end)) {
                problem = "the TV reports \"" + Printable(line) + "\" for the target " + target;
                return Scan::kCorrupt;
            }
            refused = FindLine(in, m_reader.pos(), text::kLogTargetUnknown, &line, &end);
            return refused ? Scan::kFound : Scan::kNotYet;
        },
        m_timing.answerUs);
    if (wait != WaitStatus::kAnswer)
        return WaitFailed(wait, Outcome::kTimeout, "the TV did not answer the log target command", problem);
    m_reader.Consume(end);
    Emit(EventKind::kAnswer, Printable(line));
    if (refused) return Fail(Outcome::kFailed, "the TV refused the target");
    Result result;
    result.answer = line;
    return result;
}

}  // namespace zz::pc
