// The key store readers: "read KIND" and the identity lines it prints,
// each checked against the form the reader gives it.
#include "pc_exchange_read.h"

#include "pc_identity.h"
#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

using parts::Seconds;
using parts::WireUs;

namespace {

const char kDtcpLength[] = "dtcp-ip len = ";

// A kernel line's stamp "[ seconds.micros]" anywhere in the line: the
// kernel wrote into the middle of the TV's line.
bool HoldsKernelStamp(const std::string& line) {
    for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1)) {
        if (IsKernelLine(line.substr(at))) return true;
    }
    return false;
}

// True when the bytes of `piece` stand in `text` in the same order (not
// necessarily next to each other). An identity or error line never does:
// its tag and the blank after it, or its capital E, are not in a read
// command and the probes behind it.
bool IsSubsequence(const std::string& piece, const std::string& text) {
    size_t at = 0;
    for (char c : piece) {
        at = text.find(c, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

}  // namespace

ReadLine ClassifyReadLine(const KeyKind& kind, int index, int lines, const std::string& sent,
                          std::string* pLine) {
    std::string& line = *pLine;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // Before the trailing blanks go: an empty character identity is its tag
    // and a blank ("wdv "), which no echo of "read wdv" holds.
    if (IsSubsequence(line, sent)) return ReadLine::kSkip;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty() || IsKernelLine(line)) return ReadLine::kSkip;
    // A TV that has just started may still be writing its loop's first lines.
    for (const char* pStart : zz::text::kLoopStartLines) {
        if (line == pStart) return ReadLine::kSkip;
    }
    if (line.compare(0, sizeof text::kHdcp2Missing - 1, text::kHdcp2Missing) == 0) return ReadLine::kAbsent;
    for (const char* pError : {text::kKeyFileMissing, text::kKeyFileEmpty, text::kPvrKeyEmpty}) {
        if (line == pError) return ReadLine::kError;
    }
    if (line.compare(0, sizeof text::kDiagnosticLead - 1, text::kDiagnosticLead) == 0 ||
        line.compare(0, sizeof kDtcpLength - 1, kDtcpLength) == 0)
        return ReadLine::kSkip;
    if (index < lines && index < 2 && !HoldsKernelStamp(line) && IdentityLineForm(kind, index, line))
        return ReadLine::kIdentity;
    return ReadLine::kForeign;
}

void ReaderPlaces::Take(ReadLine line) {
    if (line == ReadLine::kAbsent) {
        m_missing = true;
        return;
    }
    if (line == ReadLine::kError) m_failed = true;
    ++m_taken;
    if (m_failed && m_taken < m_kind.readLines && m_kind.readTags[m_taken][0] == '\0') ++m_taken;
}

Result Session::ReadExchange(const KeyKind& kind) {
    const std::string command = parts::kReadPrefix + std::string(kind.name);
    const bool silent = SilentWhenMissing(kind);
    // What a silent reader prints is only told apart by the probe behind
    // it: a late tail of the command before would stand in front of that
    // probe as if the reader had printed it. The line is checked first.
    if (silent) m_lineClear = false;
    Result sent = SendTextCommand(command, (silent ? 2 : 1) * m_timing.answerUs);
    if (sent.outcome != Outcome::kOk) return sent;
    Result result;
    if (kind.readLines == 0) {
        Emit(EventKind::kAnswer, "(the TV prints nothing for this read; its middleware takes it)");
        // Nothing shows that the TV has taken the line: the next command
        // checks the line before it sends anything behind it.
        m_lineClear = false;
        return result;
    }
    const std::string& in = m_reader.in();
    ReaderPlaces places(kind);
    std::string foreign;
    // Takes one console line: kNotYet while more lines belong to the read.
    auto take = [&](std::string line) {
        ReadLine read = ClassifyReadLine(kind, places.taken(), kind.readLines, m_reader.sent(), &line);
        if (read == ReadLine::kSkip) return Scan::kNotYet;
        if (read == ReadLine::kForeign) {
            foreign = line;
            return Scan::kCorrupt;
        }
        places.Take(read);
        if (read != ReadLine::kAbsent) {
            Emit(EventKind::kAnswer, Printable(ShownLine(line)));
            result.answer += (result.answer.empty() ? "" : "\n") + ShownLine(line);
            result.lines.push_back(line);
        }
        return places.full() ? Scan::kFound : Scan::kNotYet;
    };
    // Walks the complete console lines.
    auto scan = [&] {
        for (;;) {
            size_t end = in.find_first_of("\r\n", m_reader.pos());
            if (end == std::string::npos) return Scan::kNotYet;
            std::string line = in.substr(m_reader.pos(), end - m_reader.pos());
            m_reader.Consume(end + 1);
            Scan found = take(line);
            if (found != Scan::kNotYet) return found;
        }
    };
    // A reader that finds its key prints its lines at once; one that prints
    // nothing for a missing key is given the time to take the line, and then
    // a probe sent behind the read marks the end of what it printed.
    WaitStatus wait = m_reader.Await(
        scan, silent ? WireUs(command.size() + 1, m_timing.baud) + parts::kSettleUs : m_timing.answerUs);
    bool none = false, cut = false;
    // A reader that has begun its lines shows its key is there: the rest follows.
    if (silent && wait == WaitStatus::kTimeout && places.taken() > 0)
        wait = m_reader.Await(scan, m_timing.answerUs);
    if (silent && wait == WaitStatus::kTimeout && places.taken() == 0) {
        int probes = 0;
        size_t echoBegin = 0;
        std::string printed;
        wait = Probe(m_reader.pos(), m_timing.answerUs, &probes, &echoBegin, &printed);
        Scan found = Scan::kNotYet;
        for (size_t pos = 0; wait == WaitStatus::kAnswer && found == Scan::kNotYet && pos < printed.size();) {
            size_t end = printed.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = printed.size();
            found = take(printed.substr(pos, end - pos));
            pos = end + 1;
        }
        if (found == Scan::kCorrupt) wait = WaitStatus::kProtocol;
        // Everything the reader printed stands in front of the echo.
        cut = wait == WaitStatus::kAnswer && found == Scan::kNotYet && places.taken() > 0;
        none = wait == WaitStatus::kAnswer && places.taken() == 0 && !places.missing();
    }
    if (cut) {
        return Fail(Outcome::kProtocol, std::string("the TV's ") + kind.name + " reader stopped after line " +
                                            std::to_string(places.taken()) + " of " +
                                            std::to_string(kind.readLines));
    }
    if (places.missing()) {
        Emit(EventKind::kAnswer, text::kHdcp2Missing);
        return Fail(Outcome::kFailed, "the TV holds no HDCP 2 key file");
    }
    if (wait != WaitStatus::kAnswer) {
        return WaitFailed(
            wait, Outcome::kTimeout,
            silent && places.taken() == 0
                ? "the TV did not echo the probe behind the read within " + Seconds(m_timing.answerUs)
                : "no identity line " + std::to_string(places.taken() + 1) + " within " +
                      Seconds(m_timing.answerUs),
            QuotedReaderLine(kind, foreign) + " stands where the TV's " + kind.name + " identity line " +
                std::to_string(places.taken() + 1) + " belongs");
    }
    if (none) {
        Emit(EventKind::kAnswer, std::string("(nothing: the TV holds no ") + kind.name + " key file)");
        return Fail(Outcome::kFailed, std::string("the TV holds no ") + kind.name +
                                          " key: its reader printed nothing before the probe behind it");
    }
    Emit(EventKind::kVerified, "identity lines in the reader's form");
    if (places.failed()) {
        result.outcome = Outcome::kFailed;
        result.error = "the TV could not read the key file";
    }
    return result;
}

namespace {

// Sorts the lines of `in` that a read-back's reader printed: its identity
// lines, whether it showed the key file missing or empty, and whether it
// has printed all it prints (`*pComplete`); false, with the line, when one
// stands where an identity line belongs.
bool SortReadBack(const KeyKind& kind, size_t wanted, const std::string& sent, const std::string& in,
                  std::vector<std::string>* pLines, bool* pAbsent, bool* pComplete, std::string* pForeign) {
    ReaderPlaces places(kind);
    pLines->clear();
    *pAbsent = false;
    for (size_t pos = 0; pos < in.size() && !places.full();) {
        size_t end = in.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = in.size();
        std::string line = in.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string>& lines = *pLines;
        ReadLine read =
            ClassifyReadLine(kind, static_cast<int>(lines.size()), static_cast<int>(wanted), sent, &line);
        switch (read) {
            case ReadLine::kSkip:
                continue;
            case ReadLine::kAbsent:
            case ReadLine::kError:
                // The reader's own report of a missing key: what else it
                // prints is more of the same, one line for each identity.
                *pAbsent = true;
                places.Take(read);
                continue;
            case ReadLine::kIdentity:
                if (lines.size() < wanted) lines.push_back(line);
                places.Take(read);
                continue;
            case ReadLine::kForeign:
                // A reader line beyond the ones compared (the DTCP-IP reader
                // prints its identity twice) is not foreign.
                if (lines.size() >= wanted && wanted > 0) continue;
                *pForeign = line;
                return false;
        }
    }
    *pComplete = places.full() || (!*pAbsent && wanted > 0 && pLines->size() >= wanted);
    return true;
}

}  // namespace

Result Session::ReadBackIdentity(const KeyKind& kind, size_t wanted, ReadBack* pReadBack) {
    const std::string command = parts::kReadPrefix + std::string(kind.name);
    Result sent = SendTextCommand(command, 2 * m_timing.answerUs);
    if (sent.outcome != Outcome::kOk) return sent;
    const size_t from = m_reader.pos();
    std::string foreign;
    auto broken = [&] {
        return Fail(Outcome::kProtocol, QuotedReaderLine(kind, foreign) + " stands where the TV's " +
                                            kind.name + " identity belongs");
    };
    // A reader that finds its key prints all its lines at once, and most
    // readers report a missing key: then those lines are the read-back.
    size_t taken = from;
    auto scan = [&] {
        const std::string& in = m_reader.in();
        size_t last = in.find_last_of("\r\n");
        if (last == std::string::npos || last < from) return Scan::kNotYet;
        bool complete = false;
        if (!SortReadBack(kind, wanted, m_reader.sent(), in.substr(from, last + 1 - from), &pReadBack->lines,
                          &pReadBack->absent, &complete, &foreign))
            return Scan::kCorrupt;
        taken = last + 1;
        return complete ? Scan::kFound : Scan::kNotYet;
    };
    WaitStatus wait = m_reader.Await(scan, WireUs(command.size() + 1, m_timing.baud) + parts::kSettleUs);
    if (wait == WaitStatus::kProtocol) return broken();
    if (wait == WaitStatus::kAnswer) {
        m_reader.Consume(taken);
        return Result();
    }
    if (wait != WaitStatus::kTimeout) return WaitFailed(wait, Outcome::kTimeout, "", "");
    // Some readers print nothing at all for a missing file: a probe sent
    // behind the read, once the TV has taken the read on its own, marks the
    // end of what the reader printed.
    int probes = 0;
    size_t echoBegin = 0;
    std::string printed;
    wait = Probe(from, m_timing.answerUs, &probes, &echoBegin, &printed);
    if (wait != WaitStatus::kAnswer) {
        return WaitFailed(wait, Outcome::kTimeout,
                          "the TV did not take the read-back within " + Seconds(m_timing.answerUs), "");
    }
    // Everything the reader printed stands in front of the probe's echo.
    bool complete = false;
    if (!SortReadBack(kind, wanted, m_reader.sent(), printed, &pReadBack->lines, &pReadBack->absent,
                      &complete, &foreign))
        return broken();
    return Result();
}

}  // namespace zz::pc
