// The removal of a kind's key files, proved by reading the kind back.
#include "pc_identity.h"
#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

Result Session::DeleteExchange(const KeyKind& kind) {
    if (kind.deleteCommand == nullptr)
        return Fail(Outcome::kUsage, std::string("no delete command for ") + kind.name);
    Result sent = SendTextCommand(kind.deleteCommand, m_timing.answerUs);
    if (sent.outcome != Outcome::kOk) return sent;
    WaitStatus wait = m_reader.Await([this] { return m_reader.TakeText(text::kDeleted); }, m_timing.answerUs);
    if (wait != WaitStatus::kAnswer)
        return WaitFailed(wait, Outcome::kTimeout, std::string("no ") + text::kDeleted + " from the TV", "");
    Emit(EventKind::kAnswer, text::kDeleted);
    Result result;
    result.answer = text::kDeleted;
    // The TV says "OK:0000" whether or not the files went: only the reader
    // shows whether the key is gone.
    if (!m_verify) {
        result.unverified = true;
        Emit(EventKind::kReadBack, "skipped");
        return result;
    }
    m_reader.EndCommand();
    ReadBack readBack;
    Result read = ReadBackIdentity(kind, static_cast<size_t>(kind.readLines), &readBack);
    if (read.outcome != Outcome::kOk) return read;
    if (!readBack.lines.empty()) {
        const std::string found = ShownList(readBack.lines);
        Emit(EventKind::kReadBack, "read " + std::string(kind.name) + " still shows " + found,
             Outcome::kFailed);
        return Fail(Outcome::kFailed, "the key is still there after the removal: read " +
                                          std::string(kind.name) + " shows " + found);
    }
    Emit(EventKind::kReadBack, "read " + std::string(kind.name) + " shows the key gone");
    return result;
}

}  // namespace zz::pc
