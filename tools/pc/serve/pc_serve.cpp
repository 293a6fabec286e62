#include "pc_serve.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "pc_transport.h"

namespace zz::pc {

namespace {

// What waiting for a TV came to.
enum class Waited { kStarted, kLineLost, kStopped };

// The line while a fixture waits for its TV: it counts what it read and
// keeps the last bytes, which it hands out again to the next reader after
// Restart. A wait that lasts all shift on a talkative console then starts
// a fresh session now and then, holding a bounded amount of the console,
// and a start block that was arriving at that moment is still found whole.
class WaitingLine : public Transport {
public:
    static constexpr size_t kTail = 4096;

    explicit WaitingLine(Transport* pLine) : m_pLine(pLine) {}
    bool Write(const uint8_t* pBytes, size_t n) override { return m_pLine->Write(pBytes, n); }
    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        long n = 0;
        if (!m_replay.empty()) {
            n = static_cast<long>(std::min(size, m_replay.size()));
            memcpy(pBuffer, m_replay.data(), static_cast<size_t>(n));
            m_replay.erase(0, static_cast<size_t>(n));
        } else {
            n = m_pLine->Read(pBuffer, size, timeoutUs);
            if (n <= 0) return n;
            m_taken += static_cast<size_t>(n);
        }
        m_tail.append(reinterpret_cast<const char*>(pBuffer), static_cast<size_t>(n));
        if (m_tail.size() > kTail) m_tail.erase(0, m_tail.size() - kTail);
        return n;
    }
    uint64_t NowUs() override { return m_pLine->NowUs(); }
    std::string Describe() const override { return m_pLine->Describe(); }

    // Bytes read from the line since the last Restart.
    size_t Taken() const { return m_taken; }
    void Restart() {
        m_replay = m_tail + m_replay;
        m_tail.clear();
        m_taken = 0;
    }

private:
    Transport* m_pLine;
    std::string m_tail, m_replay;
    size_t m_taken = 0;
};

// Waits for a start block on an open line, in slices so that a stop request
// is seen; a session of its own, with only this wait's time, made afresh
// once it has taken in `kFreshAfter` bytes of other console output.
Waited WaitForTv(Transport* pLine, const Timing& timing, uint64_t sliceUs, StopSignal* pStop) {
    constexpr size_t kFreshAfter = 64 * 1024;
    Timing slice = timing;
    slice.answerUs = sliceUs;
    WaitingLine line(pLine);
    std::unique_ptr<Session> session;
    while (!pStop->Requested()) {
        if (!session || line.Taken() >= kFreshAfter) {
            line.Restart();
            session = std::make_unique<Session>(&line, slice);
        }
        Result result = session->WaitStart();
        if (result.outcome == Outcome::kOk) return Waited::kStarted;
        if (result.outcome == Outcome::kLineLost || result.outcome == Outcome::kPortUnavailable)
            return Waited::kLineLost;
    }
    return Waited::kStopped;
}

// Which fixture holds each line open. A port's link or host may appear or
// change during the shift, after the station's first check: every open is
// checked again, and a fixture whose port reaches a line another fixture
// holds stays offline, naming that fixture, until the other lets it go.
class LineClaims {
public:
    explicit LineClaims(const std::vector<StationTv>& fixtures) : m_fixtures(fixtures) {}

    // Claims fixture `index`'s line; false with the reason when another
    // fixture holds it. A port that does not exist or resolve claims
    // nothing (`*pKnown` false): its open fails on its own.
    bool Claim(size_t index, bool* pKnown, std::string* pReason) {
        std::vector<std::string> ids;
        std::string ignored;
        *pKnown = PortIdentity(m_fixtures[index].port, &ids, &ignored);
        if (!*pKnown) return true;
        Lock lock(m_mutex);
        for (const std::string& id : ids) {
            auto held = m_owner.find(id);
            if (held != m_owner.end() && held->second != index) {
                const StationTv& other = m_fixtures[held->second];
                *pReason =
                    "the same line as fixture " + other.name + " (" + Printable(other.port) + "): " + id;
                return false;
            }
        }
        for (const std::string& id : ids) m_owner[id] = index;
        return true;
    }

    void Release(size_t index) {
        Lock lock(m_mutex);
        for (auto it = m_owner.begin(); it != m_owner.end();) {
            it = it->second == index ? m_owner.erase(it) : std::next(it);
        }
    }

private:
    const std::vector<StationTv>& m_fixtures;
    Mutex m_mutex;  // taken by a fixture's thread with no other lock held
    std::map<std::string, size_t> m_owner
        GUARDED_BY(m_mutex);  // identity of a line -> the fixture holding it
};

// One fixture's shift.
struct Fixture {
    size_t index;
    const StationTv& tv;
    const std::vector<Step>& steps;
    const std::string& name;
    const std::string& baseDir;
    const ServeOptions& options;
    const LineOpener& open;
    FILE* pLog;
    uint64_t startUs;
    StopSignal* pStop;
    LineClaims* pClaims;
    std::function<void(const std::function<void(ServeListener*)>&)> tell;
    std::function<void(const RunReport&)> done;

    bool Pause() { return options.pause ? options.pause(options.retryUs) : pStop->WaitFor(options.retryUs); }

    // Runs one TV on the open line; true when the TV restarted during the
    // run (its start block came: the next TV is switched on already).
    bool RunTv(Transport* pLine, RunReport* pReport) {
        bool restarted = false;
        bool firstRun = true;
        StationOptions station = options.station;
        station.onRunEnd = [&](size_t, RunReport* pRun) {
            if (options.record) firstRun = options.record(index, pRun);
        };
        TvRunHooks hooks;
        hooks.onEvent = [&](const Event& event) {
            if (event.reason == Reason::kTvRestarted) restarted = true;
            tell([&](ServeListener* p) { p->OnEvent(index, event); });
        };
        hooks.onStep = [&](const StepReport& step) {
            tell([&](ServeListener* p) { p->OnStep(index, step); });
        };
        hooks.halt.requested = [this] { return pStop->Requested(); };
        // A run starts behind the TV's start block.
        hooks.tvStarted = true;
        tell([&](ServeListener* p) { p->OnRunStart(index); });
        *pReport = RunStationTv(tv, index, pLine, "", Outcome::kOk, steps, name, baseDir, station, pLog,
                                startUs, hooks);
        tell([&](ServeListener* p) {
            p->OnDone(index, *pReport);
            p->OnVerdict(index, *pReport, firstRun);
        });
        done(*pReport);
        return restarted;
    }

    // Tells an offline fixture's reason once, not at every attempt.
    void Offline(const std::string& reason, std::string* pLast) {
        if (reason == *pLast) return;
        *pLast = reason;
        tell([&](ServeListener* p) { p->OnOffline(index, reason); });
    }

    // Opens the fixture's line once no other fixture holds it; null with
    // the reason otherwise.
    std::unique_ptr<Transport> OpenClaimed(std::string* pError) {
        bool known = false;
        if (!pClaims->Claim(index, &known, pError)) return nullptr;
        Outcome unopened = Outcome::kPortUnavailable;
        std::unique_ptr<Transport> line = open(tv, pError, &unopened);
        // A port that appeared between the check and the open is checked now.
        if (line && !known && !pClaims->Claim(index, &known, pError)) line.reset();
        if (!line) pClaims->Release(index);
        return line;
    }

    void Run() {
        struct Released {
            Fixture* p;
            ~Released() { p->pClaims->Release(p->index); }
        } released{this};
        size_t tvs = 0;
        std::string lastOffline;
        auto more = [&] { return !pStop->Requested() && (options.runs == 0 || tvs < options.runs); };
        while (more()) {
            std::string error;
            std::unique_ptr<Transport> line = OpenClaimed(&error);
            if (!line) {
                Offline(error, &lastOffline);
                if (Pause()) return;
                continue;
            }
            lastOffline.clear();
            bool started = false;  // a start block came already
            while (more()) {
                if (!started) {
                    tell([&](ServeListener* p) { p->OnWaiting(index); });
                    Waited waited = WaitForTv(line.get(), options.station.timing, options.waitSliceUs, pStop);
                    if (waited == Waited::kStopped) return;
                    if (waited == Waited::kLineLost) break;
                }
                RunReport report;
                started = RunTv(line.get(), &report);
                ++tvs;
                if (report.RunOutcome() == Outcome::kLineLost ||
                    report.RunOutcome() == Outcome::kPortUnavailable)
                    break;
            }
            if (!more()) return;
            // A port server that refused the port says why.
            Offline(line->Refusal().empty() ? "the line to the TV was lost"
                                            : line->Describe() + ": " + line->Refusal(),
                    &lastOffline);
            line.reset();
            pClaims->Release(index);
            if (Pause()) return;
        }
    }
};

}  // namespace

std::vector<size_t> LeaveOutOpeningWaitStart(std::vector<Step>* pSteps) {
    std::vector<size_t> lines;
    while (!pSteps->empty() && pSteps->front().args.size() == 1 && pSteps->front().args[0] == "wait-start") {
        lines.push_back(pSteps->front().lineNumber);
        pSteps->erase(pSteps->begin());
    }
    return lines;
}

ServeSummary Serve(const std::vector<StationTv>& fixtures, const std::vector<Step>& steps,
                   const std::string& name, const std::string& baseDir, const ServeOptions& options,
                   const LineOpener& open, const std::vector<FILE*>& logs, StopSignal* pStop,
                   ServeListener* pListener) {
    std::mutex mutex;
    ServeSummary summary;
    LineClaims claims(fixtures);
    const uint64_t startUs = MonotonicUs();
    auto tell = [&](const std::function<void(ServeListener*)>& call) {
        if (pListener == nullptr) return;
        std::lock_guard<std::mutex> lock(mutex);
        call(pListener);
    };
    auto done = [&](const RunReport& report) {
        std::lock_guard<std::mutex> lock(mutex);
        ++summary.tvs;
        if (report.Passed()) ++summary.passed;
        const Outcome outcome = report.RunOutcome();
        if (static_cast<int>(outcome) > static_cast<int>(summary.worst)) summary.worst = outcome;
    };
    auto serveFixture = [&](size_t i, bool started) {
        if (!started) {
            tell([&](ServeListener* p) { p->OnOffline(i, "no thread could be started for this fixture"); });
            return;
        }
        Fixture fixture{
            i,       fixtures[i], steps,   name, baseDir, options, open, logs.empty() ? nullptr : logs[i],
            startUs, pStop,       &claims, tell, done};
        fixture.Run();
    };
    OnThreads(fixtures.size(), &mutex, serveFixture, [&] {
        if (pListener != nullptr) pListener->OnTick();
    });
    return summary;
}

BoardKeeper::BoardKeeper(Board* pBoard, const std::string& station, const std::vector<StationTv>& fixtures,
                         const std::vector<Step>& steps)
    : m_pBoard(pBoard), m_station(station) {
    for (const Step& step : steps) m_commands.push_back(Printable(step.command));
    for (const StationTv& tv : fixtures) {
        Tile tile;
        tile.station = station;
        tile.fixture = tv.name;
        tile.port = tv.port;
        tile.since = UtcNow();
        tile.note = "not opened yet";
        tile.steps = steps.size();
        m_fixtures.push_back(tv.name);
        m_pBoard->SetTile(tile);
    }
}

void BoardKeeper::Edit(size_t fixture, const std::function<bool(Tile&)>& edit) {
    m_pBoard->EditTile(m_station, m_fixtures.at(fixture), edit);
}

void BoardKeeper::Enter(Tile* pTile, TileState state) {
    if (pTile->state != state) pTile->since = UtcNow();
    pTile->state = state;
}

void BoardKeeper::OnOffline(size_t fixture, const std::string& reason) {
    Edit(fixture, [&](Tile& tile) {
        tile.note = reason;
        Enter(&tile, TileState::kOffline);
        return true;
    });
}

void BoardKeeper::OnWaiting(size_t fixture) {
    Edit(fixture, [&](Tile& tile) {
        tile.note.clear();
        tile.step = 0;
        tile.stepName.clear();
        tile.keyDone = tile.keyTotal = 0;
        Enter(&tile, TileState::kWaiting);
        return true;
    });
}

void BoardKeeper::OnRunStart(size_t fixture) {
    Edit(fixture, [&](Tile& tile) {
        tile.note.clear();
        tile.step = m_commands.empty() ? 0 : 1;
        tile.stepName = m_commands.empty() ? "" : m_commands[0];
        tile.keyDone = tile.keyTotal = 0;
        Enter(&tile, TileState::kRunning);
        return true;
    });
}

void BoardKeeper::OnEvent(size_t fixture, const Event& event) {
    if (event.kind != EventKind::kKeyProgress && event.kind != EventKind::kStep) return;
    Edit(fixture, [&](Tile& tile) {
        if (tile.state != TileState::kRunning) return false;
        if (event.kind == EventKind::kKeyProgress) {
            // A transfer reports every acknowledged HEX line (257 for 8 KiB);
            // the tile moves in twentieths of it and at its end, which a
            // screen shows as well with a tenth of the changes for every
            // view to take.
            constexpr size_t kSteps = 20;
            const bool moved = event.total == 0 || tile.keyTotal != event.total ||
                               event.done == event.total ||
                               event.done * kSteps / event.total != tile.keyDone * kSteps / tile.keyTotal;
            tile.keyDone = event.done;
            tile.keyTotal = event.total;
            return moved;
        }
        // `done` steps have run: the next one is running now.
        if (event.done >= m_commands.size()) return false;
        tile.step = event.done + 1;
        tile.stepName = m_commands[event.done];
        tile.keyDone = tile.keyTotal = 0;
        return true;
    });
}

void BoardKeeper::OnStep(size_t, const StepReport&) {}

bool StationFault(const RunReport& run) {
    if (run.Passed()) return false;
    for (const StepReport& step : run.steps)
        if (step.result.reason == Reason::kTvRestarted) return true;
    switch (run.RunOutcome()) {
        case Outcome::kOk:
        case Outcome::kFailed:
        case Outcome::kOutOfLimits:  // the TV measured a value outside its limits
        case Outcome::kProtocol:
        case Outcome::kTimeout:
            return false;
        default:
            return true;
    }
}

void BoardKeeper::CountEarlier(const Finish& finish) {
    for (size_t fixture = 0; fixture < m_fixtures.size(); ++fixture) {
        if (m_fixtures[fixture] != finish.fixture) continue;
        Edit(fixture, [&](Tile& tile) {
            ++tile.tvs;
            ++(finish.passed ? tile.passed : tile.failed);
            return true;
        });
        break;
    }
    m_pBoard->AddFinish(finish);
}

void BoardKeeper::SetShiftStart(std::function<std::string()> shiftStart) {
    m_shiftStart = std::move(shiftStart);
    m_shift = m_shiftStart ? m_shiftStart() : std::string();
}

void BoardKeeper::OnVerdict(size_t fixture, const RunReport& run, bool firstRun) {
    if (m_shiftStart) {
        const std::string shift = m_shiftStart();
        if (shift != m_shift) {
            // A new shift: its counts from its own TVs only.
            m_shift = shift;
            m_pBoard->ResetCounts();
            for (size_t each = 0; each < m_fixtures.size(); ++each)
                Edit(each, [](Tile& tile) {
                    tile.tvs = tile.passed = tile.failed = 0;
                    return true;
                });
        }
    }
    const bool passed = run.Passed();
    Finish finish;
    finish.station = m_station;
    finish.fixture = m_fixtures.at(fixture);
    finish.at = run.endedAt.empty() ? UtcNow() : run.endedAt;
    finish.passed = passed;
    finish.firstRun = firstRun;
    finish.recordId = run.recordId;
    finish.outcome = OutcomeName(run.RunOutcome());
    if (const StepReport* pFailed = run.FirstFailed()) {
        finish.failedStep = Printable(pFailed->step.command);
        finish.reason = Printable(pFailed->reason);
        for (const Measurement& value : pFailed->measurements)
            if (!value.inLimits) finish.outOfLimits.push_back(value.name);
    }
    for (const RunIdentity& identity : run.identities) {
        if (identity.kind == "mac") finish.mac = identity.id;
        if (identity.kind == "serial") finish.serial = identity.id;
    }
    finish.stationFault = StationFault(run);
    m_pBoard->AddFinish(finish);
    Edit(fixture, [&](Tile& tile) {
        tile.failedStep = finish.failedStep;
        tile.reason = finish.reason;
        tile.outcome = finish.outcome;
        tile.lastVerdict = passed ? "pass" : "fail";
        tile.recordId = run.recordId;
        ++tile.tvs;
        ++(passed ? tile.passed : tile.failed);
        tile.keyDone = tile.keyTotal = 0;
        Enter(&tile, passed ? TileState::kPass : TileState::kFail);
        return true;
    });
}

ServeListeners::ServeListeners(std::vector<StationListener*> listeners) : m_all(std::move(listeners)) {
    for (StationListener* pListener : m_all) {
        if (auto* pServing = dynamic_cast<ServeListener*>(pListener)) m_serving.push_back(pServing);
    }
}

void ServeListeners::OnEvent(size_t tv, const Event& event) {
    for (StationListener* p : m_all) p->OnEvent(tv, event);
}
void ServeListeners::OnStep(size_t tv, const StepReport& step) {
    for (StationListener* p : m_all) p->OnStep(tv, step);
}
void ServeListeners::OnDone(size_t tv, const RunReport& run) {
    for (StationListener* p : m_all) p->OnDone(tv, run);
}
void ServeListeners::OnTick() {
    for (StationListener* p : m_all) p->OnTick();
}
void ServeListeners::OnOffline(size_t fixture, const std::string& reason) {
    for (ServeListener* p : m_serving) p->OnOffline(fixture, reason);
}
void ServeListeners::OnWaiting(size_t fixture) {
    for (ServeListener* p : m_serving) p->OnWaiting(fixture);
}
void ServeListeners::OnRunStart(size_t fixture) {
    for (ServeListener* p : m_serving) p->OnRunStart(fixture);
}
void ServeListeners::OnVerdict(size_t fixture, const RunReport& run, bool firstRun) {
    for (ServeListener* p : m_serving) p->OnVerdict(fixture, run, firstRun);
}

std::string ShiftLine(const ShiftCounts& counts) {
    char line[160];
    size_t tvs = counts.passed + counts.failed;
    int n = snprintf(line, sizeof line, "TVs today: %zu (%zu passed, %zu failed)", tvs, counts.passed,
                     counts.failed);
    if (counts.firstRuns > 0 && n > 0 && static_cast<size_t>(n) < sizeof line) {
        snprintf(line + n, sizeof line - static_cast<size_t>(n), ", first-pass yield %.1f%%",
                 100.0 * static_cast<double>(counts.firstRunsPassed) / static_cast<double>(counts.firstRuns));
    }
    return line;
}

std::string FixtureLine(const Tile& tile, size_t nameWidth, size_t columns) {
    std::string line = tile.fixture;
    if (line.size() < nameWidth) line.append(nameWidth - line.size(), ' ');
    std::string state = TileStateName(tile.state);
    for (char& c : state) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    state.resize(8, ' ');
    line += "  " + state;
    switch (tile.state) {
        case TileState::kOffline:
            line += tile.note;
            break;
        case TileState::kRunning:
            line +=
                "step " + std::to_string(tile.step) + "/" + std::to_string(tile.steps) + "  " + tile.stepName;
            if (tile.keyTotal > 0)
                line += "  " + std::to_string(tile.keyDone) + "/" + std::to_string(tile.keyTotal) + " lines";
            break;
        case TileState::kFail:
            line += tile.outcome + ": " + tile.failedStep + ": " + tile.reason;
            break;
        case TileState::kPass:
        case TileState::kWaiting:
            break;
    }
    if (tile.state != TileState::kPass && tile.state != TileState::kFail && !tile.lastVerdict.empty())
        line += (tile.state == TileState::kWaiting ? "last: " : "  (last: ") + tile.lastVerdict +
                (tile.state == TileState::kWaiting ? "" : ")");
    line += "  [" + std::to_string(tile.passed) + " passed, " + std::to_string(tile.failed) + " failed]";
    if (columns > 1 && line.size() > columns - 1) line.resize(columns - 1);
    return line;
}

ServeTerminalView::ServeTerminalView(FILE* pOut, const Board* pBoard, bool live, size_t columns)
    : m_pOut(pOut), m_pBoard(pBoard), m_live(live), m_columns(columns) {}

void ServeTerminalView::OnTick() {
    if (!m_live) return;
    std::vector<Tile> tiles = m_pBoard->Tiles();
    size_t width = 0;
    for (const Tile& tile : tiles) width = std::max(width, tile.fixture.size());
    std::vector<std::string> lines;
    for (const Tile& tile : tiles) lines.push_back(FixtureLine(tile, width, m_columns));
    lines.push_back(ShiftLine(m_pBoard->Counts()));
    // A line wider than the terminal would wrap and spoil the next drawing.
    if (m_columns > 1 && lines.back().size() > m_columns - 1) lines.back().resize(m_columns - 1);
    DrawInPlace(m_pOut, lines, &m_drawn);
}

void ServeTerminalView::Plain(size_t fixture, const std::string& text) {
    if (m_live) return;
    std::vector<Tile> tiles = m_pBoard->Tiles();
    if (fixture >= tiles.size()) return;
    fprintf(m_pOut, "%s: %s\n", tiles[fixture].fixture.c_str(), text.c_str());
    fflush(m_pOut);
}

void ServeTerminalView::OnOffline(size_t fixture, const std::string& reason) {
    Plain(fixture, "offline: " + reason);
}

void ServeTerminalView::OnWaiting(size_t fixture) { Plain(fixture, "waiting for a TV"); }

void ServeTerminalView::OnVerdict(size_t fixture, const RunReport& run, bool) {
    Plain(fixture, std::string(run.Passed() ? "PASS" : "FAIL") +
                       (run.recordId.empty() ? "" : ", record " + run.recordId));
    if (!m_live) {
        fprintf(m_pOut, "%s\n", ShiftLine(m_pBoard->Counts()).c_str());
        fflush(m_pOut);
    }
}

}  // namespace zz::pc
