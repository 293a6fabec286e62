#include "pc_session.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <random>

#include "pc_identity.h"

namespace zz::pc {

namespace {

const char kAtPrefix[] = "at+wtest=";
const char kSetMacPrefix[] = "set_mac ";
const char kReadPrefix[] = "read ";
const char kCreateFileFail[] = "~~ Create file fail";
constexpr size_t kMaxAtParams = 16;
constexpr size_t kMaxMacChars = 24;
constexpr size_t kCompactAt = 1 << 16;
// A CR held back is let go when nothing follows for this long, or for
// three byte times on a slow line: the LF of an added CR LF leaves the TV
// right behind its CR.
constexpr uint64_t kHeldCrUs = 50000;

// The line check. The TV collects bytes until a read ends with CR or 0xFF
// and ends its loop on a read ending with 0x03; a buffer that fills up
// without a terminator (a command is at most kTvCommandBytes long) is
// dropped whole. So a run of kTvCommandBytes filler bytes overflows
// whatever the buffer held, and a CR hands on what is left: a line of
// filler no parser takes. An unfinished frame is completed by filler and
// refused by its check byte (the filler byte squared is not 0 modulo 256,
// so not even a lone start byte completes to a good frame). No filler byte
// is CR, 0xFF, 0x03 or the frame start 0xEE.
constexpr size_t kTvCommandBytes = 1022;
constexpr char kFiller = 'z';
// Then a probe: an AT line with a type and no subtype. The TV echoes it
// ("Input command : ...") and runs nothing; during a key transfer it is a
// HEX line that fails its check (its decoded byte count is not the one its
// first pair announces), which ends the transfer. Its echo proves that the
// loop runs and that its buffer was empty behind the probe. A probe the TV
// read glued to the filler's rest, or refused as a HEX line, is not echoed:
// the next one is.
constexpr unsigned kProbeFirst = 100000;  // six digits: never a line the HEX check takes
constexpr unsigned kProbeSpan = 900000;
constexpr uint64_t kSettleUs = 50000;
constexpr uint64_t kProbeRetryUs = 250000;

// Counts ten bit times a byte, as a serial line with a start and a stop bit needs: 1152 bytes at
// 115200 baud take 100000 us. The count is widened to 64 bits before the multiplications, and a
// baud rate of 0 gives 0 instead of a division by zero.
uint64_t WireUs(size_t bytes, unsigned baud) {
    return baud == 0 ? 0 : static_cast<uint64_t>(bytes) * 10u * 1000000u / baud;
}

bool FitsInt32(long long value) { return value >= -2147483647LL - 1 && value <= 2147483647LL; }

// "======== FLUSH COMMAND T SUBTYPE S" as the TV prints it for the fields,
// or only its start when the numbers do not survive the TV's conversion.
std::string Announcement(const std::string& fields) {
    long long type = strtoll(fields.c_str(), nullptr, 10);
    size_t comma = fields.find(',');
    long long subtype = strtoll(fields.c_str() + comma + 1, nullptr, 10);
    if (!FitsInt32(type) || !FitsInt32(subtype)) return text::kFlushCommand;
    return text::kFlushCommand + std::to_string(type) + text::kFlushSubtype + std::to_string(subtype) + " ";
}

// The line beginning at `pos` (up to LF), without its line end; false when
// the line is not complete yet.
bool LineAt(const std::string& stream, size_t pos, std::string* pLine, size_t* pEnd) {
    size_t lf = stream.find('\n', pos);
    if (lf == std::string::npos) return false;
    pLine->assign(stream, pos, lf - pos);
    while (!pLine->empty() && pLine->back() == '\r') pLine->pop_back();
    *pEnd = lf + 1;
    return true;
}

bool IsDecimal(const std::string& field, bool allowSign) {
    size_t i = allowSign && !field.empty() && (field[0] == '-' || field[0] == '+') ? 1 : 0;
    // Refuses an empty field and a lone sign, which the digit loop below would otherwise let
    // through.
    if (i >= field.size()) return false;
    for (; i < field.size(); ++i) {
        // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can
        // be.
        if (!isdigit(static_cast<unsigned char>(field[i]))) return false;
    }
    return true;
}

// Turns microseconds into seconds with one decimal, so 2500000 becomes "2.5 s". Even the largest
// 64-bit count needs fewer than the 32 bytes of the buffer.
std::string Seconds(uint64_t us) {
    char text[32];
    snprintf(text, sizeof text, "%.1f s", static_cast<double>(us) / 1e6);
    return text;
}

std::string Hex2(unsigned value) {
    char text[8];
    snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string StatusName(uint8_t status) {
    return status == kStatusDone ? "1 (done)" : (status == kStatusFailed ? "0 (failed)" : "2 (acknowledge)");
}

bool IsFrameAck(const AnswerFrame& frame) { return frame.status == kStatusAck && frame.text.empty(); }

}  // namespace

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kOk:
            return "ok";
        case Outcome::kFailed:
            return "failed";
        case Outcome::kProtocol:
            return "protocol error";
        case Outcome::kTimeout:
            return "timeout";
        case Outcome::kLineLost:
            return "line lost";
        case Outcome::kUsage:
            return "usage";
        case Outcome::kInputMissing:
            return "input missing";
        case Outcome::kPortUnavailable:
            return "port unavailable";
    }
    return "?";
}

bool ValidAtFields(const std::string& fields, std::string* pError) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = fields.find(',', start);
        parts.push_back(fields.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 2) {
        *pError = "an AT command is TYPE,SUBTYPE[,P...]";
        return false;
    }
    if (!IsDecimal(parts[0], true) || !IsDecimal(parts[1], true)) {
        *pError = "TYPE and SUBTYPE are decimal numbers";
        return false;
    }
    if (parts.size() - 2 > kMaxAtParams) {
        *pError = "at most " + std::to_string(kMaxAtParams) + " parameters";
        return false;
    }
    for (size_t i = 2; i < parts.size(); ++i) {
        // The TV ends the parameters at the first field that does not start
        // with a digit, so a sign would silently drop the rest.
        if (!IsDecimal(parts[i], false)) {
            *pError = "parameter \"" + parts[i] + "\" is not an unsigned decimal number";
            return false;
        }
    }
    return true;
}

Session::Session(Transport* pTransport, Timing timing)
    : m_pTransport(pTransport),
      m_timing(timing),
      m_probe(kProbeFirst + std::random_device()() % kProbeSpan) {}

void Session::Emit(Event event) {
    event.timeUs = m_pTransport->NowUs();
    if (m_event) m_event(event);
}

void Session::Say(const std::string& line) {
    if (m_transcript) m_transcript(line);
    Event event;
    bool request = line.compare(0, 2, "> ") == 0;
    event.kind = request ? EventKind::kRequest : EventKind::kAnswer;
    event.text = line.compare(0, 2, "> ") == 0 || line.compare(0, 2, "< ") == 0 ? line.substr(2) : line;
    Emit(event);
}

void Session::Note(const std::string& line) {
    if (m_note) m_note(line);
    Event event;
    event.kind = line.compare(0, 4, "late") == 0 ? EventKind::kLate : EventKind::kLineState;
    event.text = line;
    Emit(event);
}

Result Session::Begin() {
    if (!m_lineClear) {
        Result checked = CheckLine();
        if (checked.outcome != Outcome::kOk) return checked;
    }
    DiscardStale();
    return Result();
}

void Session::DiscardStale() {
    uint8_t buffer[4096];
    for (;;) {
        long n = m_pTransport->Read(buffer, sizeof buffer, 0);
        if (n <= 0) break;
        Receive(buffer, static_cast<size_t>(n));
    }
    NoteLate(m_pos, m_in.size());
    m_decoder.Discard();
    m_in.clear();
    m_pos = 0;
}

void Session::NoteLate(size_t from, size_t to) {
    AnswerBlock block;
    for (size_t pos = from; FindAnswerBlock(m_in, pos, &block) != Scan::kNotYet && block.end <= to;
         pos = block.end) {
        if (!block.IsVerdict()) continue;
        // The command the block answers is the last one the TV echoed before it.
        std::string command = "an earlier command";
        size_t echo = m_in.rfind(text::kInputCommand, block.begin);
        std::string line;
        size_t end = 0;
        if (echo != std::string::npos && echo >= from &&
            LineAt(m_in, echo + sizeof text::kInputCommand - 1, &line, &end)) {
            command = Printable(line);
        }
        Note("late answer of " + command + ": " + block.status + " (skipped)");
    }
    AnswerFrame frame;
    for (size_t pos = from; FindAnswerFrame(m_in, pos, &frame) != Scan::kNotYet && frame.end <= to;
         pos = frame.end) {
        Note((IsFrameAck(frame) ? "late acknowledge " : "late answer frame ") + HexBytes(frame.Bytes(m_in)) +
             " of an earlier command (skipped)");
    }
}

bool Session::FindEcho(size_t from, const std::string& tail, bool whole, size_t* pBegin, size_t* pEnd) const {
    const std::string lead = text::kInputCommand;
    for (size_t pos = from; (pos = m_in.find(lead, pos)) != std::string::npos; ++pos) {
        // Not necessarily at a line start: the TV may have echoed the last
        // byte it read right in front.
        std::string line;
        size_t end = 0;
        if (!LineAt(m_in, pos + lead.size(), &line, &end)) return false;
        bool match = whole ? line == tail
                           : line.size() >= tail.size() &&
                                 line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        if (match) {
            *pBegin = pos;
            *pEnd = end;
            return true;
        }
    }
    return false;
}

Result Session::CheckLine() {
    m_lineClear = false;
    const size_t from = m_pos;
    std::string filler(kTvCommandBytes, kFiller);
    filler += kLineEnd;
    const uint64_t start = m_pTransport->NowUs();
    const uint64_t budgetUs = m_timing.answerUs + WireUs(filler.size(), m_timing.baud);
    if (!Send(filler)) return LineDown();
    // Gives the TV the time to take the filler on its own before the probe.
    Wait wait = Await([] { return Scan::kNotYet; }, WireUs(filler.size(), m_timing.baud) + kSettleUs);
    if (wait == Wait::kLineDown) return LineDown();
    for (int probes = 1;; ++probes) {
        m_probe = kProbeFirst + (m_probe - kProbeFirst + 1) % kProbeSpan;
        const std::string probe = kAtPrefix + std::to_string(m_probe);
        if (!Send(probe + kLineEnd)) return LineDown();
        size_t echoBegin = 0, echoEnd = 0;
        uint64_t now = m_pTransport->NowUs();
        uint64_t left = start + budgetUs > now ? start + budgetUs - now : 0;
        uint64_t roundTrip = WireUs(2 * probe.size() + sizeof text::kInputCommand + 2, m_timing.baud);
        wait = Await(
            [&] { return FindEcho(from, probe, false, &echoBegin, &echoEnd) ? Scan::kFound : Scan::kNotYet; },
            std::min(left, 2 * roundTrip + kProbeRetryUs));
        if (wait == Wait::kLineDown) return LineDown();
        if (wait == Wait::kGot) {
            NoteLate(from, echoBegin);
            Consume(echoEnd);
            m_lineClear = true;
            Note("line checked: the TV's receive buffer is empty (" + std::to_string(probes) +
                 (probes == 1 ? " probe)" : " probes)"));
            return Result();
        }
        if (m_pTransport->NowUs() - start >= budgetUs) {
            NoteLate(from, m_in.size());
            return Fail(Outcome::kTimeout, "the TV's command port did not answer the line check within " +
                                               Seconds(budgetUs) + ": it is busy, stopped or not connected");
        }
    }
}

void Session::LeaveTransfer() {
    Note("ending the key transfer the TV may still hold open");
    Result checked = CheckLine();
    if (checked.outcome != Outcome::kOk) Note(checked.error);
}

void Session::Receive(const uint8_t* pBytes, size_t n) {
    const char* pText = reinterpret_cast<const char*>(pBytes);
    if (m_console) m_console(std::string(pText, n));
    if (m_event) {
        Event event;
        event.kind = EventKind::kConsole;
        event.text.assign(pText, n);
        Emit(event);
    }
    m_decoder.Feed(pText, n, &m_in);
}

bool Session::Send(const std::string& bytes) {
    if (m_pTransport->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return true;
    m_lineDown = true;
    return false;
}

Session::Wait Session::Await(const std::function<Scan()>& scan, uint64_t timeoutUs) {
    uint64_t deadline = m_pTransport->NowUs() + timeoutUs;
    uint8_t buffer[4096];
    for (;;) {
        Scan found = scan();
        if (found == Scan::kFound) return Wait::kGot;
        if (found == Scan::kCorrupt) return Wait::kBad;
        uint64_t now = m_pTransport->NowUs();
        if (now >= deadline) {
            size_t before = m_in.size();
            m_decoder.Flush(&m_in);
            if (m_in.size() == before) return Wait::kTimedOut;
            continue;
        }
        uint64_t waitUs = deadline - now;
        if (m_decoder.Holding()) {
            uint64_t threeBytesUs = m_timing.baud == 0 ? 0 : 3u * 10u * 1000000u / m_timing.baud;
            uint64_t holdUs = threeBytesUs > kHeldCrUs ? threeBytesUs : kHeldCrUs;
            if (waitUs > holdUs) waitUs = holdUs;
        }
        long n = m_pTransport->Read(buffer, sizeof buffer, waitUs);
        if (n < 0) {
            m_lineDown = true;
            return Wait::kLineDown;
        }
        if (n == 0) {
            m_decoder.Flush(&m_in);
            continue;
        }
        Receive(buffer, static_cast<size_t>(n));
    }
}

void Session::Consume(size_t end) {
    m_pos = end;
    if (m_pos >= kCompactAt) {
        m_in.erase(0, m_pos);
        m_pos = 0;
    }
}

Scan Session::TakeText(const std::string& text) {
    size_t at = m_in.find(text, m_pos);
    if (at == std::string::npos) return Scan::kNotYet;
    Consume(at + text.size());
    return Scan::kFound;
}

Result Session::Fail(Outcome outcome, const std::string& error) {
    // After a timeout or a broken answer the line's state is unknown: the
    // next command checks it first.
    if (outcome == Outcome::kTimeout || outcome == Outcome::kProtocol) m_lineClear = false;
    Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

Result Session::LineDown() {
    return Fail(Outcome::kTimeout, "the line to the TV failed: " + m_pTransport->Describe());
}

Result Session::SendTextCommand(const std::string& line) {
    Result ready = Begin();
    if (ready.outcome != Outcome::kOk) return ready;
    Say("> " + Printable(line));
    if (!Send(line + kLineEnd)) return LineDown();
    return Result();
}

Result Session::AwaitBlock(const std::string& echo, const std::string& announcement, AnswerBlock* pBlock) {
    bool echoed = echo.empty();
    bool announced = false;
    auto scan = [&] {
        if (!announced) {
            size_t echoBegin = m_pos, from = m_pos;
            if (!echo.empty()) {
                if (!FindEcho(m_pos, echo, true, &echoBegin, &from)) return Scan::kNotYet;
                echoed = true;
            }
            std::string line;
            size_t end = 0;
            if (!FindLine(m_in, from, announcement, &line, &end)) return Scan::kNotYet;
            // What came before this command's announcement answers earlier ones.
            NoteLate(m_pos, echo.empty() ? from : echoBegin);
            Consume(end);
            announced = true;
        }
        return FindAnswerBlock(m_in, m_pos, pBlock);
    };
    for (;;) {
        Wait wait = Await(scan, m_timing.answerUs);
        if (wait == Wait::kLineDown) return LineDown();
        if (wait == Wait::kTimedOut) {
            if (!announced) {
                NoteLate(m_pos, m_in.size());
                Consume(m_in.size());
            }
            return Fail(Outcome::kTimeout,
                        echoed ? "no answer block within " + Seconds(m_timing.answerUs)
                               : "the TV did not echo the command within " + Seconds(m_timing.answerUs));
        }
        Consume(pBlock->end);
        if (!pBlock->IsVerdict()) {
            // A start marker: the TV's command port (re)started meanwhile.
            Say("< (" + Printable(pBlock->status) + " block: the TV's command port started)");
            continue;
        }
        if (wait == Wait::kBad) {
            char text[96];
            snprintf(text, sizeof text, "answer block checksum line says 0x%lx, the block sums to 0x%x",
                     pBlock->stated, pBlock->computed);
            return Fail(Outcome::kProtocol, text);
        }
        Result result;
        for (const std::string& line : pBlock->lines) {
            Say("< " + Printable(line));
            result.answer += line + "\n";
        }
        result.answer += pBlock->status;
        char text[64];
        snprintf(text, sizeof text, " (checksum 0x%x verified)", pBlock->computed);
        Say("< " + pBlock->status + text);
        return result;
    }
}

Result Session::At(const std::string& fields) {
    std::string error;
    if (!ValidAtFields(fields, &error)) return Fail(Outcome::kUsage, error);
    Result sent = SendTextCommand(kAtPrefix + fields);
    if (sent.outcome != Outcome::kOk) return sent;
    AnswerBlock block;
    Result result = AwaitBlock(kAtPrefix + fields, Announcement(fields), &block);
    if (result.outcome == Outcome::kOk && block.status != "KOK") {
        result.outcome = Outcome::kFailed;
        result.error = "the TV answered KER";
    }
    return result;
}

Session::Wait Session::AwaitAnswer(uint64_t timeoutUs, AnswerFrame* pAnswer, std::string* pError) {
    Wait wait = Await([&] { return FindAnswerFrame(m_in, m_pos, pAnswer); }, timeoutUs);
    if (wait == Wait::kGot || wait == Wait::kBad) {
        std::vector<uint8_t> bytes = pAnswer->Bytes(m_in);
        Say("< " + HexBytes(bytes));
        Consume(pAnswer->end);
    }
    if (wait == Wait::kBad) {
        *pError = "answer frame check byte is " + Hex2(pAnswer->check) + ", the frame needs " +
                  Hex2(pAnswer->expected);
        return wait;
    }
    if (wait != Wait::kGot || IsFrameAck(*pAnswer)) return wait;
    // The TV splits a text longer than one frame into full frames sent back
    // to back: a full frame may have a continuation right behind it.
    while (pAnswer->text.size() == kMaxFrameText) {
        AnswerFrame piece;
        size_t expectedAt = m_pos;
        Wait next = Await([&] { return FindAnswerFrame(m_in, m_pos, &piece); }, m_timing.splitUs);
        if (next == Wait::kTimedOut || piece.begin != expectedAt) break;
        if (next != Wait::kGot) {
            if (next == Wait::kBad) *pError = "answer frame check byte is wrong";
            return next;
        }
        Say("< " + HexBytes(piece.Bytes(m_in)));
        Consume(piece.end);
        pAnswer->text += piece.text;
        if (piece.status == kStatusFailed) pAnswer->status = kStatusFailed;
    }
    return wait;
}

Result Session::Factory(uint8_t cmd, uint8_t idx, const std::vector<uint8_t>& values) {
    std::vector<uint8_t> frame = BuildRequestFrame(cmd, idx, values);
    if (frame.empty())
        return Fail(Outcome::kUsage,
                    "a frame carries at most " + std::to_string(kMaxFrameValues) + " values");
    // The TV takes a frame only at the start of its receive buffer: behind
    // text it still held, the frame's bytes would join that text.
    Result ready = Begin();
    if (ready.outcome != Outcome::kOk) return ready;
    Say("> " + HexBytes(frame));
    if (!Send(std::string(frame.begin(), frame.end()))) return LineDown();
    return AwaitFactoryAnswers(cmd, idx, values);
}

Result Session::AwaitFactoryAnswers(uint8_t cmd, uint8_t idx, const std::vector<uint8_t>& values) {
    // The answers of this frame follow its acknowledge; an answer frame
    // ahead of it is a late one of an earlier command.
    AnswerFrame ack;
    std::string error;
    Wait wait;
    const uint64_t ackDeadline = m_pTransport->NowUs() + m_timing.ackUs;
    for (;;) {
        uint64_t now = m_pTransport->NowUs();
        wait = AwaitAnswer(ackDeadline > now ? ackDeadline - now : 0, &ack, &error);
        if (wait != Wait::kGot || IsFrameAck(ack)) break;
        Note("late answer frame of an earlier command (skipped): status " + StatusName(ack.status) + ": " +
             Printable(ack.text));
    }
    if (wait == Wait::kLineDown) return LineDown();
    if (wait == Wait::kBad) return Fail(Outcome::kProtocol, error);
    if (wait == Wait::kTimedOut) {
        return Fail(Outcome::kTimeout, "no acknowledge within " + Seconds(m_timing.ackUs) +
                                           ": the TV refused the frame or is not listening");
    }
    Say("< acknowledged");

    FactoryAnswers expect = LookUpFactoryAnswers(cmd, idx, values.empty() ? 0 : values[0]);
    Result result;
    if (expect.count == 0 && !expect.untilQuiet) {
        Say("< (this command sends no answer)");
        return result;
    }
    uint64_t firstTimeout = m_timing.answerUs + expect.extraWaitS * 1000000ull;
    int answers = 0;
    for (;;) {
        if (!expect.untilQuiet && answers == expect.count) break;
        AnswerFrame answer;
        uint64_t timeout =
            answers == 0 ? firstTimeout : (expect.untilQuiet ? m_timing.quietUs : m_timing.answerUs);
        wait = AwaitAnswer(timeout, &answer, &error);
        if (wait == Wait::kLineDown) return LineDown();
        if (wait == Wait::kBad) return Fail(Outcome::kProtocol, error);
        if (wait == Wait::kTimedOut) {
            if (expect.untilQuiet) break;
            if (answers == 0 && expect.silentOnFailure) {
                Say("< (no answer: the TV stays silent when this action fails)");
                return Fail(Outcome::kFailed, "no answer within " + Seconds(timeout) + ": the action failed");
            }
            return Fail(Outcome::kTimeout,
                        "answer " + std::to_string(answers + 1) + " did not come within " + Seconds(timeout));
        }
        if (IsFrameAck(answer)) return Fail(Outcome::kProtocol, "a second acknowledge instead of an answer");
        Say("< status " + StatusName(answer.status) + ": " + Printable(answer.text));
        if (!result.answer.empty()) result.answer += "\n";
        result.answer += answer.text;
        if (answer.status != kStatusDone) {
            result.outcome = Outcome::kFailed;
            result.error = "the TV answered status 0: " + Printable(answer.text);
        }
        ++answers;
    }
    if (answers == 0) Say("< (no answers)");
    return result;
}

Result Session::WriteKey(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats) {
    if (kind.writeCommand == nullptr)
        return Fail(Outcome::kUsage, std::string("no write command for ") + kind.name);
    Result sent = SendTextCommand(kind.writeCommand);
    if (sent.outcome != Outcome::kOk) return sent;
    const std::string ackByte(1, static_cast<char>(kKeyAck));
    auto findAck = [&] { return TakeText(ackByte); };
    Wait wait = Await(findAck, m_timing.ackUs);
    if (wait == Wait::kLineDown) return LineDown();
    if (wait != Wait::kGot) {
        Result failed = Fail(Outcome::kTimeout, "the TV did not acknowledge the write command");
        LeaveTransfer();
        return failed;
    }
    Say("< acknowledged (06)");
    Result result = TransferKeyLines(image, pStats);
    // A transfer that did not end as the TV's report says leaves it taking
    // every line as key data until a line fails its check.
    if (result.outcome != Outcome::kOk && !m_lineDown) LeaveTransfer();
    return result;
}

Result Session::TransferKeyLines(const HexImage& image, KeyTransferStats* pStats) {
    const std::string ackByte(1, static_cast<char>(kKeyAck));
    auto findAck = [&] { return TakeText(ackByte); };
    KeyTransferStats stats;
    stats.dataBytes = image.data.size();
    uint64_t start = m_pTransport->NowUs();
    Wait wait;
    for (size_t i = 0; i < image.lines.size(); ++i) {
        const std::string& line = image.lines[i];
        if (!Send(line + kLineEnd)) return LineDown();
        stats.hexChars += line.size() + 1;
        bool rejected = false;
        wait = Await(
            [&] {
                if (findAck() == Scan::kFound) return Scan::kFound;
                rejected = m_in.find(text::kHexLineError, m_pos) != std::string::npos ||
                           m_in.find(kCreateFileFail, m_pos) != std::string::npos;
                return rejected ? Scan::kCorrupt : Scan::kNotYet;
            },
            m_timing.ackUs);
        if (wait == Wait::kLineDown) return LineDown();
        std::string where = "line " + std::to_string(i + 1) + " of " + std::to_string(image.lines.size()) +
                            " (" + line.substr(0, 9) + "...)";
        if (wait == Wait::kBad) {
            return Fail(Outcome::kFailed, "the TV refused " + where + "; it abandoned the transfer");
        }
        if (wait == Wait::kTimedOut) {
            return Fail(Outcome::kTimeout,
                        "no acknowledge for " + where + " within " + Seconds(m_timing.ackUs));
        }
        stats.lines = i + 1;
        if (m_progress) m_progress(i + 1, image.lines.size());
        Event progress;
        progress.kind = EventKind::kKeyProgress;
        progress.done = i + 1;
        progress.total = image.lines.size();
        Emit(progress);
    }
    stats.elapsedUs = m_pTransport->NowUs() - start;
    if (pStats != nullptr) *pStats = stats;

    char text[200];
    double elapsed = static_cast<double>(stats.elapsedUs) / 1e6;
    double wire = stats.WireSeconds(m_timing.baud);
    snprintf(text, sizeof text,
             "< %zu data bytes in %zu lines (%zu characters) acknowledged in %.3f s: %.0f characters/s; "
             "wire time at %u baud %.3f s, %.2f times",
             stats.dataBytes, stats.lines, stats.hexChars, elapsed,
             elapsed > 0 ? stats.hexChars / elapsed : 0.0, m_timing.baud, wire,
             wire > 0 ? elapsed / wire : 0.0);
    Say(text);

    // At the end record the TV converts the lines, reports the size of the
    // image, hands the image to its key store and reports that last; only
    // that last line means the key was handed over.
    std::string sizeLine, line;
    size_t sizeEnd = 0, end = 0;
    bool ending = false, sized = false, refused = false;
    unsigned long size = 0;
    wait = Await(
        [&] {
            ending = ending || FindLine(m_in, m_pos, text::kKeyTransferEnding, &line, &end);
            if (!sized && FindLine(m_in, m_pos, text::kKeyBinSize, &sizeLine, &sizeEnd)) {
                sized = true;
                size = strtoul(sizeLine.c_str() + sizeof text::kKeyBinSize - 1, nullptr, 10);
                Consume(sizeEnd);
            }
            if (sized && size != stats.dataBytes) return Scan::kCorrupt;
            if (sized && FindLine(m_in, m_pos, text::kKeyHandedOver, &line, &end)) {
                Consume(end);
                return Scan::kFound;
            }
            refused = m_in.find(text::kHexLineError, m_pos) != std::string::npos;
            return refused ? Scan::kCorrupt : Scan::kNotYet;
        },
        m_timing.answerUs);
    if (wait == Wait::kLineDown) return LineDown();
    if (sized) Say("< " + Printable(sizeLine));
    if (sized && size != stats.dataBytes) {
        return Fail(Outcome::kProtocol, "the TV converted " + std::to_string(size) + " bytes of the " +
                                            std::to_string(stats.dataBytes) + " sent");
    }
    if (refused)
        return Fail(Outcome::kFailed, "the TV abandoned the transfer at its end: nothing was stored");
    if (!sized) {
        if (ending) {
            return Fail(Outcome::kFailed,
                        "the TV ended the transfer without converting the key image (no KEY BIN File Size "
                        "line): nothing was stored");
        }
        return Fail(Outcome::kTimeout,
                    "the TV did not report the end of the transfer within " + Seconds(m_timing.answerUs));
    }
    if (wait != Wait::kGot) {
        return Fail(Outcome::kTimeout,
                    "the TV converted the image but did not report its hand-over to the key "
                    "store within " +
                        Seconds(m_timing.answerUs));
    }
    Say("< " + std::string(text::kKeyHandedOver));
    Result result;
    result.answer = "stored " + std::to_string(stats.dataBytes) + " bytes";
    return result;
}

Result Session::SetMac(const std::string& mac) {
    if (mac.empty() || mac.size() > kMaxMacChars) {
        return Fail(Outcome::kUsage,
                    "a MAC address text has 1 to " + std::to_string(kMaxMacChars) + " characters");
    }
    for (unsigned char c : mac) {
        if (!isgraph(c))
            return Fail(Outcome::kUsage, "the MAC address text holds a blank or control character");
    }
    Result sent = SendTextCommand(kSetMacPrefix + mac);
    if (sent.outcome != Outcome::kOk) return sent;
    // The TV hands the address to its middleware and then answers the line
    // like an AT command of type 0 and subtype 0, which no suite serves:
    // with the failure status. That block is its only confirmation.
    AnswerBlock block;
    Result result = AwaitBlock("", Announcement("0,0"), &block);
    if (result.outcome == Outcome::kOk)
        Say("< (the address went to the TV; its set_mac answer always reads KER)");
    return result;
}

Result Session::Read(const KeyKind& kind) {
    Result sent = SendTextCommand(kReadPrefix + std::string(kind.name));
    if (sent.outcome != Outcome::kOk) return sent;
    Result result;
    if (kind.readLines == 0) {
        Say("< (the TV prints nothing for this read; its middleware takes it)");
        // Nothing shows that the TV has taken the line: the next command
        // checks the line before it sends anything behind it.
        m_lineClear = false;
        return result;
    }
    int seen = 0;
    bool failed = false;
    bool missing = false;
    // Walks the complete console lines, taking identity and error lines.
    auto scan = [&] {
        for (;;) {
            size_t end = m_in.find_first_of("\r\n", m_pos);
            if (end == std::string::npos) return Scan::kNotYet;
            std::string line = m_in.substr(m_pos, end - m_pos);
            Consume(end + 1);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            bool identity = false;
            for (int t = 0; t < kind.readLines; ++t) identity = identity || IdentityLineForm(kind, t, line);
            bool error = false;
            for (const char* pError : {text::kKeyFileMissing, text::kKeyFileEmpty, text::kPvrKeyEmpty}) {
                error = error || line == pError;
            }
            if (line.compare(0, sizeof text::kHdcp2Missing - 1, text::kHdcp2Missing) == 0) missing = true;
            if (identity || error) {
                Say("< " + Printable(line));
                result.answer += (result.answer.empty() ? "" : "\n") + line;
                failed = failed || error;
                ++seen;
                // An untagged line repeats the identity before it: after an
                // error in its place the reader prints none.
                if (error && seen < kind.readLines && kind.readTags[seen][0] == '\0') ++seen;
            }
            if (missing || seen == kind.readLines) return Scan::kFound;
        }
    };
    Wait wait = Await(scan, m_timing.answerUs);
    if (wait == Wait::kLineDown) return LineDown();
    if (missing) {
        Say("< " + std::string(text::kHdcp2Missing));
        return Fail(Outcome::kFailed, "the TV holds no HDCP 2 key file");
    }
    if (wait == Wait::kTimedOut) {
        return Fail(Outcome::kTimeout, "no identity line within " + Seconds(m_timing.answerUs) +
                                           " (the TV prints nothing when this key file is missing)");
    }
    if (failed) {
        result.outcome = Outcome::kFailed;
        result.error = "the TV could not read the key file";
    }
    return result;
}

Result Session::Delete(const KeyKind& kind) {
    if (kind.deleteCommand == nullptr)
        return Fail(Outcome::kUsage, std::string("no delete command for ") + kind.name);
    Result sent = SendTextCommand(kind.deleteCommand);
    if (sent.outcome != Outcome::kOk) return sent;
    Wait wait = Await([this] { return TakeText(text::kDeleted); }, m_timing.answerUs);
    if (wait == Wait::kLineDown) return LineDown();
    if (wait != Wait::kGot)
        return Fail(Outcome::kTimeout, std::string("no ") + text::kDeleted + " from the TV");
    Say(std::string("< ") + text::kDeleted);
    Result result;
    result.answer = text::kDeleted;
    return result;
}

Result Session::LogLevel(int level) {
    if (level < 1 || level > 4) return Fail(Outcome::kUsage, "the TV takes log levels 1 to 4");
    Result sent = SendTextCommand("loglevel " + std::to_string(level));
    if (sent.outcome != Outcome::kOk) return sent;
    std::string line;
    size_t end = 0;
    Wait wait = Await(
        [&] {
            return FindLine(m_in, m_pos, text::kLogControlTaken, &line, &end) ? Scan::kFound : Scan::kNotYet;
        },
        m_timing.answerUs);
    if (wait == Wait::kLineDown) return LineDown();
    std::string levelLine;
    size_t levelEnd = 0;
    bool echoed = FindLine(m_in, m_pos, text::kLogLevel, &levelLine, &levelEnd);
    if (wait != Wait::kGot) {
        return Fail(echoed ? Outcome::kFailed : Outcome::kTimeout,
                    echoed ? "the TV did not take the level" : "the TV did not answer the log level command");
    }
    Consume(end);
    if (echoed) Say("< " + Printable(levelLine));
    Result result;
    result.answer = echoed ? levelLine : std::string(text::kLogLevel) + std::to_string(level);
    return result;
}

Result Session::LogTarget(const std::string& target) {
    if (target != "tty" && target != "ram") return Fail(Outcome::kUsage, "the log target is tty or ram");
    Result sent = SendTextCommand("logtarget " + target);
    if (sent.outcome != Outcome::kOk) return sent;
    const char* accepted = target == "tty" ? text::kLogTargetTty : text::kLogTargetRam;
    std::string line;
    size_t end = 0;
    bool refused = false;
    Wait wait = Await(
        [&] {
            if (FindLine(m_in, m_pos, accepted, &line, &end)) return Scan::kFound;
            refused = FindLine(m_in, m_pos, text::kLogTargetUnknown, &line, &end);
            return refused ? Scan::kCorrupt : Scan::kNotYet;
        },
        m_timing.answerUs);
    if (wait == Wait::kLineDown) return LineDown();
    if (wait == Wait::kTimedOut)
        return Fail(Outcome::kTimeout, "the TV did not answer the log target command");
    Consume(end);
    Say("< " + Printable(line));
    if (refused) return Fail(Outcome::kFailed, "the TV refused the target");
    Result result;
    result.answer = line;
    return result;
}

Result Session::WaitStart() {
    Say("(waiting for the TV's start marker)");
    AnswerBlock block;
    for (;;) {
        Wait wait = Await([&] { return FindAnswerBlock(m_in, m_pos, &block); }, m_timing.answerUs);
        if (wait == Wait::kLineDown) return LineDown();
        if (wait == Wait::kTimedOut)
            return Fail(Outcome::kTimeout, "no start marker within " + Seconds(m_timing.answerUs));
        Consume(block.end);
        if (block.status != "KSTART") continue;
        if (wait == Wait::kBad) return Fail(Outcome::kProtocol, "the start marker's checksum line is wrong");
        char text[64];
        snprintf(text, sizeof text, " (checksum 0x%x verified)", block.computed);
        Say("< KSTART" + std::string(text));
        Result result;
        result.answer = "KSTART";
        return result;
    }
}

Result Session::Stop() {
    // The stop byte ends the loop only as the last byte of a read outside
    // an unfinished frame.
    Result ready = Begin();
    if (ready.outcome != Outcome::kOk) return ready;
    Say("> 03 (stop)");
    if (!Send(std::string(1, static_cast<char>(kStopByte)))) return LineDown();
    // The TV echoes the stop byte in front of its closing line.
    Wait wait = Await([this] { return TakeText(text::kStopped); }, m_timing.ackUs);
    if (wait == Wait::kLineDown) return LineDown();
    if (wait != Wait::kGot) return Fail(Outcome::kTimeout, "the TV did not confirm the stop");
    Say(std::string("< ") + text::kStopped);
    Result result;
    result.answer = text::kStopped;
    return result;
}

}  // namespace zz::pc
