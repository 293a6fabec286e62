// The start of the TV's command port (its start block) and its stop byte.
#include <stdio.h>

#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

Result Session::WaitStartExchange() {
    Emit(EventKind::kLineState, "waiting for the TV's start marker");
    // The reader keeps every start block that comes (one that came before
    // this wait too): here it is the answer.
    m_reader.ReportStarts();
    WaitStatus wait = m_reader.Await([] { return Scan::kNotYet; }, m_timing.answerUs);
    StartSeen start;
    if (wait != WaitStatus::kRestarted || !m_reader.TakeStart(&start))
        return WaitFailed(wait == WaitStatus::kRestarted ? WaitStatus::kTimeout : wait, Outcome::kTimeout,
                          "no start marker within " + parts::Seconds(m_timing.answerUs), "");
    m_started = true;
    if (!start.intact) return Fail(Outcome::kProtocol, "the start marker's checksum line is wrong");
    char checked[64];
    snprintf(checked, sizeof checked, " (checksum 0x%x verified)", start.computed);
    Emit(EventKind::kVerified, text::kStatusStart + std::string(checked));
    Result result;
    result.answer = text::kStatusStart;
    return result;
}

Result Session::StopExchange() {
    // The stop byte ends the loop only as the last byte of a read outside
    // an unfinished frame.
    Result ready = Begin(m_timing.ackUs);
    if (ready.outcome != Outcome::kOk) return ready;
    Emit(EventKind::kRequest, "03 (stop)");
    Reach(Reached::kSent);
    if (!m_reader.Send(std::string(1, static_cast<char>(kStopByte))))
        return WaitFailed(WaitStatus::kLineLost, Outcome::kLineLost, "", "");
    // The TV echoes the stop byte in front of its closing line.
    WaitStatus wait = m_reader.Await([this] { return m_reader.TakeText(text::kStopped); }, m_timing.ackUs);
    if (wait != WaitStatus::kAnswer)
        return WaitFailed(wait, Outcome::kTimeout, "the TV did not confirm the stop", "");
    Emit(EventKind::kAnswer, text::kStopped);
    Result result;
    result.answer = text::kStopped;
    return result;
}

}  // namespace zz::pc
