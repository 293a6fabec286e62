// The session's core: its events, the outcome of a command, and the checks
// of a request before anything is sent.
#include "pc_session.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>

#include "pc_session_parts.h"

namespace zz::pc {

namespace parts {

std::string Seconds(uint64_t us) {
    char text[32];
    snprintf(text, sizeof text, "%.1f s", static_cast<double>(us) / 1e6);
    return text;
}

uint64_t WireUs(size_t bytes, unsigned baud) {
    return baud == 0 ? 0 : static_cast<uint64_t>(bytes) * 10u * 1000000u / baud;
}

std::string Announcement(const std::string& fields) {
    long long type = strtoll(fields.c_str(), nullptr, 10);
    long long subtype = strtoll(fields.c_str() + fields.find(',') + 1, nullptr, 10);
    return text::kFlushCommand + std::to_string(type) + text::kFlushSubtype + std::to_string(subtype) + " ";
}

}  // namespace parts

namespace {

constexpr size_t kMaxAtParams = 16;

bool IsDecimal(const std::string& field, bool allowSign) {
    size_t i = allowSign && !field.empty() && (field[0] == '-' || field[0] == '+') ? 1 : 0;
    if (i >= field.size()) return false;
    for (; i < field.size(); ++i) {
        if (!isdigit(static_cast<unsigned char>(field[i]))) return false;
    }
    return true;
}

// Whether the decimal `field` lies within [low, high] (no overflow on the
// way, however many digits it has).
bool DecimalWithin(const std::string& field, long long low, long long high) {
    bool negative = field[0] == '-';
    size_t i = field[0] == '-' || field[0] == '+' ? 1 : 0;
    unsigned long long limit =
        negative ? static_cast<unsigned long long>(-(low + 1)) + 1u : static_cast<unsigned long long>(high);
    unsigned long long value = 0;
    for (; i < field.size(); ++i) {
        unsigned digit = static_cast<unsigned>(field[i] - '0');
        if (value > (limit - digit) / 10u) return false;
        value = value * 10u + digit;
    }
    return true;
}

}  // namespace

const std::vector<OutcomeRow>& Outcomes() {
    static const std::vector<OutcomeRow> kRows = {
        {Outcome::kOk, "ok"},
        {Outcome::kFailed, "failed"},
        {Outcome::kProtocol, "protocol error"},
        {Outcome::kTimeout, "timeout"},
        {Outcome::kLineLost, "line lost"},
        {Outcome::kOutOfLimits, "out of limits"},
        {Outcome::kUsage, "usage"},
        {Outcome::kInputMissing, "input missing"},
        {Outcome::kPortUnavailable, "port unavailable"},
        {Outcome::kDatabaseUnavailable, "database unavailable"},
        {Outcome::kStopped, "stopped"},
    };
    return kRows;
}

namespace {

const OutcomeRow* RowOf(Outcome outcome) {
    for (const OutcomeRow& row : Outcomes()) {
        if (row.outcome == outcome) return &row;
    }
    return nullptr;
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
    const OutcomeRow* pRow = RowOf(outcome);
    return pRow != nullptr ? pRow->name : "?";
}

AtFields CheckAtFields(const std::string& fields, std::string* pError) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = fields.find(',', start);
        parts.push_back(fields.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 2) {
        *pError = "a subtype is needed: TYPE,SUBTYPE[,P...]";
        return AtFields::kNoSubtype;
    }
    if (!IsDecimal(parts[0], true) || !IsDecimal(parts[1], true)) {
        *pError = "TYPE and SUBTYPE are decimal numbers";
        return AtFields::kMalformed;
    }
    // The TV keeps type and subtype as 32-bit signed numbers: a larger one
    // would wrap into another command.
    for (size_t i = 0; i < 2; ++i) {
        if (!DecimalWithin(parts[i], -2147483647LL - 1, 2147483647LL)) {
            *pError = std::string(i == 0 ? "TYPE" : "SUBTYPE") + " \"" + parts[i] +
                      "\" is outside -2147483648 to 2147483647";
            return AtFields::kMalformed;
        }
    }
    if (parts.size() - 2 > kMaxAtParams) {
        *pError = "at most " + std::to_string(kMaxAtParams) + " parameters";
        return AtFields::kMalformed;
    }
    for (size_t i = 2; i < parts.size(); ++i) {
        // The TV ends the parameters at the first field that does not start
        // with a digit, so a sign would silently drop the rest.
        if (!IsDecimal(parts[i], false)) {
            *pError = "parameter \"" + parts[i] + "\" is not an unsigned decimal number";
            return AtFields::kMalformed;
        }
        // It reads each one as a signed 64-bit number.
        if (!DecimalWithin(parts[i], 0, 9223372036854775807LL)) {
            *pError = "parameter \"" + parts[i] + "\" is above 9223372036854775807";
            return AtFields::kMalformed;
        }
    }
    return AtFields::kValid;
}

Session::Session(Transport* pTransport, Timing timing)
    : m_reader(pTransport),
      m_timing(timing),
      m_probe(parts::kProbeFirst + std::random_device()() % parts::kProbeSpan) {
    SetConsoleMode(ConsoleMode::kAuto);
}

Session::Session(Session&& other) noexcept
    : m_reader(std::move(other.m_reader)),
      m_timing(other.m_timing),
      m_verify(other.m_verify),
      m_lineClear(other.m_lineClear),
      m_started(other.m_started),
      m_restartNoted(other.m_restartNoted),
      m_reached(other.m_reached),
      m_probe(other.m_probe),
      m_onFound(std::move(other.m_onFound)),
      m_shield(std::move(other.m_shield)),
      m_event(std::move(other.m_event)) {
    Bind();
}

Session& Session::operator=(Session&& other) noexcept {
    m_reader = std::move(other.m_reader);
    m_timing = other.m_timing;
    m_verify = other.m_verify;
    m_lineClear = other.m_lineClear;
    m_started = other.m_started;
    m_restartNoted = other.m_restartNoted;
    m_reached = other.m_reached;
    m_probe = other.m_probe;
    m_onFound = std::move(other.m_onFound);
    m_shield = std::move(other.m_shield);
    m_event = std::move(other.m_event);
    Bind();
    return *this;
}

void Session::Bind() {
    m_reader.OnConsole([this](const char* pBytes, size_t n) {
        std::string shown = m_shield.Feed(pBytes, n);
        if (!shown.empty()) Emit(EventKind::kConsole, shown);
    });
    m_reader.OnFound([this](ConsoleMode found, const std::string& line) {
        Emit(EventKind::kLineState, ConsoleFoundText(found, line));
        if (m_onFound) m_onFound(found, line);
    });
    m_reader.OnAnsiRemoved([this](const std::vector<std::string>& removed) {
        std::string text = removed.size() == 1 ? "ANSI control sequence" : "ANSI control sequences";
        for (const std::string& sequence : removed) text += " \"" + Printable(sequence) + "\"";
        Emit(EventKind::kLineState,
             text + " taken out of the console text (a terminal's, not the TV's text)");
    });
}

void Session::SetConsoleMode(ConsoleMode mode, ConsoleDecoder::FoundListener onFound) {
    m_onFound = std::move(onFound);
    m_reader.SetDecoder(ConsoleDecoder(mode));
    Bind();
}

void Session::Emit(EventKind kind, const std::string& text, Outcome outcome, size_t done, size_t total,
                   Reason reason) {
    Event event;
    event.kind = kind;
    event.timeUs = m_reader.NowUs();
    event.text = text;
    event.outcome = outcome;
    event.reason = reason;
    event.done = done;
    event.total = total;
    if (m_event) m_event(event);
}

Result Session::Finish(Result result) {
    m_reader.EndCommand();
    // A start block that came at any moment of the command, behind its
    // answer too, ends it: whatever the TV said may be another TV's word.
    if (m_started && m_reader.StartPending() && result.reason != Reason::kTvRestarted) result = Restarted();
    m_reader.TakeStart();
    m_restartNoted = false;
    result.reached = m_reached;
    m_reached = Reached::kNothing;
    // After a timeout or a broken answer the line's state is unknown: the
    // next command checks it first.
    if (result.outcome == Outcome::kTimeout || result.outcome == Outcome::kProtocol ||
        result.outcome == Outcome::kLineLost || result.outcome == Outcome::kPortUnavailable)
        m_lineClear = false;
    Emit(EventKind::kVerdict, result.outcome == Outcome::kOk ? result.answer : result.error, result.outcome,
         0, 0, result.reason);
    return result;
}

Result Session::Restarted() {
    // Whether the command ran before the restart cannot be known. The start
    // block stays kept until the command ends: every wait after this one
    // ends at once.
    if (!m_restartNoted)
        Emit(EventKind::kLineState, "the TV restarted", Outcome::kProtocol, 0, 0, Reason::kTvRestarted);
    m_restartNoted = true;
    Result result = Fail(Outcome::kProtocol,
                         "the TV restarted (its start block came): its command port "
                         "started again, another TV or a power cycle");
    result.reason = Reason::kTvRestarted;
    return result;
}

void Session::TvStarted() {
    m_started = true;
    m_reader.ReportStarts();
}

Result Session::Fail(Outcome outcome, const std::string& error) {
    Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

Result Session::WaitFailed(WaitStatus status, Outcome onTimeout, const std::string& timeoutError,
                           const std::string& protocolError) {
    switch (status) {
        case WaitStatus::kLineLost: {
            // A port server that refused the port never gave the line.
            const std::string refusal = m_reader.transport().Refusal();
            if (!refusal.empty()) {
                Emit(EventKind::kLineState, refusal, Outcome::kPortUnavailable);
                return Fail(Outcome::kPortUnavailable, m_reader.transport().Describe() + ": " + refusal);
            }
            Emit(EventKind::kLineState, "line lost: " + m_reader.transport().Describe(), Outcome::kLineLost);
            return Fail(Outcome::kLineLost, "the line to the TV failed: " + m_reader.transport().Describe());
        }
        case WaitStatus::kRestarted:
            return Restarted();
        case WaitStatus::kProtocol:
            return Fail(Outcome::kProtocol, protocolError);
        case WaitStatus::kTimeout:
        case WaitStatus::kAnswer:
            break;
    }
    return Fail(onTimeout, timeoutError);
}

Result Session::SendTextCommand(const std::string& line, uint64_t budgetUs) {
    Result ready = Begin(budgetUs);
    if (ready.outcome != Outcome::kOk) return ready;
    Emit(EventKind::kRequest, Printable(line));
    Reach(Reached::kSent);
    if (!m_reader.Send(line + kLineEnd)) return WaitFailed(WaitStatus::kLineLost, Outcome::kLineLost, "", "");
    return Result();
}

Result Session::CheckLine() { return Finish(CheckLineExchange()); }
Result Session::At(const std::string& fields) { return Finish(AtExchange(fields)); }
Result Session::Factory(uint8_t cmd, uint8_t idx, const std::vector<uint8_t>& values) {
    return Finish(FactoryExchange(cmd, idx, values));
}
Result Session::WriteKey(const KeyKind& kind, const HexImage& image, KeyTransferStats* pStats) {
    return Finish(WriteKeyExchange(kind, image, pStats));
}
Result Session::SetMac(const std::string& mac) { return Finish(SetMacExchange(mac)); }
Result Session::Read(const KeyKind& kind) { return Finish(ReadExchange(kind)); }
Result Session::Delete(const KeyKind& kind) { return Finish(DeleteExchange(kind)); }
Result Session::LogLevel(int level) { return Finish(LogLevelExchange(level)); }
Result Session::LogTarget(const std::string& target) { return Finish(LogTargetExchange(target)); }
Result Session::WaitStart() { return Finish(WaitStartExchange()); }
Result Session::Stop() { return Finish(StopExchange()); }

}  // namespace zz::pc
