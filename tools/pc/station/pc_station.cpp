/*
 * Runs one command script on several TVs at the same time, each on a thread of its own, and shows
 * the results as plain lines, a live display or a final table. The TVs come from a station file or
 * from a list of ports, and both ways refuse repeated ports and leave the names in the list
 * unique. RunStation opens each line on the TV's thread and hands it to RunStationTv, which logs
 * the run and passes events on. One mutex serialises the listener calls, ticks included, so the
 * views keep their state without a lock of their own.
 */
#include "pc_station.h"

#include <ctype.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "pc_program.h"

namespace zz::pc {

namespace {

// The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'; }

// Bytes from 0x80 up pass, so UTF-8 text is not refused here; ParseStation checks its validity
// separately.
bool HasControlChar(const std::string& text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

// Splits a line into words at blanks, up to a word that starts a comment.
std::vector<std::string> StationWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // A '#' counts only at the start of a word: "tv1 port#2" gives the port "port#2", while
        // "tv1 port #2" gives "port".
        if (i >= line.size() || line[i] == '#') break;
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// A TV name made of a port: the file name of a device, the whole text of a
// network port, with every other character made '_'.
std::string NameOfPort(const std::string& port) {
    // "/dev/ttyUSB0" becomes "ttyUSB0". A text with a colon keeps all its parts, so "host:4000"
    // becomes "host_4000".
    std::string base = port;
    if (port.find(':') == std::string::npos) {
        size_t slash = port.rfind('/');
        if (slash != std::string::npos) base = port.substr(slash + 1);
    }
    std::string name;
    for (char c : base) {
        char d = IsNameChar(c) ? c : '_';
        // A run of replaced characters gives a single '_': "a::b" becomes "a_b".
        if (d == '_' && !name.empty() && name.back() == '_') continue;
        name += d;
    }
    while (!name.empty() && !isalnum(static_cast<unsigned char>(name[0]))) name.erase(0, 1);
    if (name.size() > kMaxTvNameChars) name.resize(kMaxTvNameChars);
    // A port without any letter or digit leaves nothing, and the fixed name keeps the result valid
    // for ValidTvName.
    return name.empty() ? "tv" : name;
}

// Text wider than the column is returned whole, never cut, so a long value shifts the rest of its
// row. `right` puts the blanks in front.
std::string Padded(const std::string& text, size_t width, bool right) {
    if (text.size() >= width) return text;
    std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

// `format` must take exactly one double. A result longer than 31 characters is cut by snprintf.
std::string Fixed(double value, const char* format) {
    char text[32];
    snprintf(text, sizeof text, format, value);
    return text;
}

size_t NameWidth(const std::vector<StationTv>& tvs, size_t least) {
    size_t width = least;
    for (const StationTv& tv : tvs) width = std::max(width, tv.name.size());
    return width;
}

}  // namespace

// Writes *pError only when it returns false. The empty name is refused first, which is what lets
// the next check read name[0].
bool ValidTvName(const std::string& name, std::string* pError) {
    if (name.empty() || name.size() > kMaxTvNameChars) {
        *pError = "a TV name has 1 to " + std::to_string(kMaxTvNameChars) + " characters";
        return false;
    }
    if (!isalnum(static_cast<unsigned char>(name[0]))) {
        *pError = "a TV name starts with a letter or digit: " + Printable(name);
        return false;
    }
    for (char c : name) {
        if (!IsNameChar(c)) {
            *pError = "a TV name has only letters, digits, '.', '_' and '-': " + Printable(name);
            return false;
        }
    }
    return true;
}

// Stops at the first bad line with its number in *pError; *pTvs then still holds the TVs read
// before it, so a caller must use the list only on true. A file with nothing but blanks and
// comments is an error too.
bool ParseStation(const std::string& content, std::vector<StationTv>* pTvs, std::string* pError) {
    pTvs->clear();
    std::vector<size_t> lineOf;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        // Steps over the newline. For a last line without one this goes past the end of the
        // content, which ends the loop.
        start = end + 1;
        // Blank and comment lines count as well, so the numbers match what an editor shows.
        ++lineNumber;
        std::string at = "line " + std::to_string(lineNumber) + ": ";
        std::vector<std::string> words = StationWords(line);
        if (words.empty()) continue;
        if (words.size() != 2) {
            *pError = at + "a TV is NAME PORT";
            return false;
        }
        std::string reason;
        if (!ValidTvName(words[0], &reason)) {
            *pError = at + reason;
            return false;
        }
        if (HasControlChar(words[1]) || !IsUtf8(words[1])) {
            *pError = at + "the port has a control character or is not UTF-8: " + Printable(words[1]);
            return false;
        }
        // Ports are compared as written. Two spellings of one device pass here and are left to
        // DistinctLines.
        for (size_t i = 0; i < pTvs->size(); ++i) {
            const StationTv& other = (*pTvs)[i];
            std::string earlier = " on line " + std::to_string(lineOf[i]);
            if (other.name == words[0]) {
                *pError = at + "TV " + words[0] + " is named already" + earlier;
                return false;
            }
            if (other.port == words[1]) {
                *pError = at + "port " + Printable(words[1]) + " is TV " + other.name + "'s" + earlier;
                return false;
            }
        }
        // Checked before the push, so exactly kMaxStationTvs entries are accepted and the next one
        // is refused.
        if (pTvs->size() == kMaxStationTvs) {
            *pError = at + "a station has at most " + std::to_string(kMaxStationTvs) + " TVs";
            return false;
        }
        pTvs->push_back({words[0], words[1], lineNumber});
        lineOf.push_back(lineNumber);
    }
    if (pTvs->empty()) {
        *pError = "no TV in the station file";
        return false;
    }
    return true;
}

// Builds the same list without a file, making the names from the ports. An empty port list gives
// an empty station and true, unlike an empty file in ParseStation.
bool StationFromPorts(const std::vector<std::string>& ports, std::vector<StationTv>* pTvs,
                      std::string* pError) {
    pTvs->clear();
    if (ports.size() > kMaxStationTvs) {
        *pError = "a station has at most " + std::to_string(kMaxStationTvs) + " TVs";
        return false;
    }
    std::set<std::string> names;
    std::set<std::string> seen;
    for (const std::string& port : ports) {
        if (!seen.insert(port).second) {
            *pError = "port " + Printable(port) + " is given twice";
            return false;
        }
        if (!IsUtf8(port)) {
            *pError = "port " + Printable(port) + " is not UTF-8";
            return false;
        }
        std::string base = NameOfPort(port);
        std::string name = base;
        // Different ports can give the same base name: "/dev/a/tty" and "/dev/b/tty" become "tty"
        // and "tty-2", and a third would be "tty-3". The base is shortened to make room for the
        // suffix, so the name stays within kMaxTvNameChars.
        for (unsigned n = 2; names.count(name) != 0; ++n) {
            std::string suffix = "-" + std::to_string(n);
            name = base.substr(0, kMaxTvNameChars - suffix.size()) + suffix;
        }
        names.insert(name);
        pTvs->push_back({name, port});
    }
    return true;
}

namespace {

std::string Entry(const StationTv& tv) {
    std::string entry = "TV " + tv.name + " (" + Printable(tv.port) + ")";
    return tv.line == 0 ? entry : "line " + std::to_string(tv.line) + ": " + entry;
}

}  // namespace

// Finds ports that are written differently but lead to the same line. A port whose identity can't
// be found is skipped, not refused, so true means only that no clash was seen.
bool DistinctLines(const std::vector<StationTv>& tvs, std::string* pError) {
    std::map<std::string, size_t> owner;  // identity of a line -> the first TV on it
    for (size_t i = 0; i < tvs.size(); ++i) {
        std::vector<std::string> ids;
        std::string ignored;
        if (!PortIdentity(tvs[i].port, &ids, &ignored)) continue;
        for (const std::string& id : ids) {
            auto found = owner.emplace(id, i);
            // emplace keeps the first owner of an identity. Comparing the index lets one port list
            // the same identity twice without clashing with itself.
            if (!found.second && found.first->second != i) {
                *pError =
                    Entry(tvs[i]) + " is the same line as " + Entry(tvs[found.first->second]) + ": " + id;
                return false;
            }
        }
    }
    return true;
}

// Relies on the numeric order of Outcome, where a higher value is worse; a new enumerator's place
// in that order decides what is reported here. No runs give kOk.
Outcome WorstOutcome(const std::vector<TvRun>& runs) {
    Outcome worst = Outcome::kOk;
    for (const TvRun& run : runs) {
        const Outcome outcome = run.report.RunOutcome();
        if (static_cast<int>(outcome) > static_cast<int>(worst)) worst = outcome;
    }
    return worst;
}

// Returns an empty text when no step failed; StationTable then ends the row after the counts.
std::string FirstFailure(const RunReport& report) {
    const StepReport* pStep = report.FirstFailed();
    if (pStep == nullptr) return std::string();
    return "line " + std::to_string(pStep->step.lineNumber) + ": " + Printable(pStep->step.command) + ": " +
           Printable(pStep->reason);
}

std::string StationTable(const std::vector<TvRun>& runs, double seconds, bool timed) {
    std::vector<StationTv> tvs;
    for (const TvRun& run : runs) tvs.push_back(run.tv);
    size_t width = NameWidth(tvs, 2);
    // The header's spacing is fixed text and has to match the padding of the rows below: 20 for
    // the result, 8, 8 and 9 for the counts and 10 for the time. Change both together.
    std::string table = Padded("TV", width, false) + "  RESULT                PASSED  FAILED  SKIPPED" +
                        (timed ? "      TIME" : "") + "  FIRST FAILURE\n";
    size_t passed = 0;
    for (const TvRun& run : runs) {
        const RunReport& r = run.report;
        const StepCounts counts = r.Counts();
        if (r.Passed()) ++passed;
        // An unverified step changes only the wording of a passing run, which still counts as
        // passed in the total below the table.
        std::string result = !r.Passed()             ? OutcomeName(r.RunOutcome())
                             : counts.unverified > 0 ? "pass, unverified"
                                                     : "pass";
        std::string row = Padded(run.tv.name, width, false) + "  " + Padded(result, 20, false) +
                          Padded(std::to_string(counts.passed), 8, true) +
                          Padded(std::to_string(counts.failed), 8, true) +
                          Padded(std::to_string(counts.skipped), 9, true);
        if (timed) row += Padded(Fixed(r.seconds, "%.2f s"), 10, true);
        std::string failure = FirstFailure(r);
        table += failure.empty() ? row + "\n" : row + "  " + failure + "\n";
    }
    table += Counted(runs.size(), "TV", "TVs") + ": " + std::to_string(passed) + " passed, " +
             std::to_string(runs.size() - passed) + " failed";
    table += timed ? " in " + Fixed(seconds, "%.2f s") + "\n" : "\n";
    return table;
}

// Runs the script on one TV and returns its report. A null pLine means that the line did not open:
// `error` and `unopened` then describe the failure and no session is made. pLog may be null, and
// startUs is the zero of the log's times, shared by the TVs of a station so that their logs can be
// compared.
RunReport RunStationTv(const StationTv& tv, size_t index, Transport* pLine, const std::string& error,
                       Outcome unopened, const std::vector<Step>& steps, const std::string& name,
                       const std::string& baseDir, const StationOptions& options, FILE* pLog,
                       uint64_t startUs, const TvRunHooks& hooks) {
    auto log = [&](const std::string& text) {
        if (pLog == nullptr) return;
        fprintf(pLog, "[%8.3f] %s\n", static_cast<double>(MonotonicUs() - startUs) / 1e6, text.c_str());
        fflush(pLog);
    };
    auto onEvent = [&](const Event& event) {
        if (hooks.onEvent) hooks.onEvent(event);
    };
    auto onStep = [&](const StepReport& step) {
        log(StepLine(step));
        if (hooks.onStep) hooks.onStep(step);
    };
    RunReport report;
    log("TV " + tv.name + " on " + Printable(tv.port) + ", sequence " + name);
    if (pLine == nullptr) {
        report =
            FailedAtStep(steps, name, 0, unopened, error, "the line to the TV did not open", onEvent, onStep);
    } else {
        log("line: " + pLine->Describe());
        if (!pLine->Settings().empty()) log("line: " + pLine->Settings());
        Session session(pLine, options.timing);
        session.SetVerify(options.verify);
        if (hooks.tvStarted) session.TvStarted();
        session.SetConsoleMode(options.console, [&](ConsoleMode found, const std::string& text) {
            if (options.logConsole) log(ConsoleFoundText(found, text));
        });
        // Transcript lines go into the log in either mode, notes and console text only with
        // logConsole. The event is passed on whatever was logged.
        auto logged = [&](const Event& event) {
            std::string text;
            EventLine kind = RenderEvent(event, &text);
            if (kind == EventLine::kTranscript) log("      " + text);
            // A note starts with a newline because the console text before it may have stopped in
            // the middle of a line.
            if (pLog != nullptr && options.logConsole) {
                // Console output as it came, with the notes on the line
                // (late answers skipped, line checks) among it.
                if (kind == EventLine::kNote) fprintf(pLog, "\n%s%s\n", kProgramLead, text.c_str());
                if (event.kind == EventKind::kConsole) fputs(Printable(event.text, true).c_str(), pLog);
                fflush(pLog);
            }
            onEvent(event);
        };
        // Declared after the session, so it is destroyed before it. Without a factory RunScript
        // gets a null provisioner.
        std::unique_ptr<Provisioner> provisioner;
        if (options.provisioner) provisioner = options.provisioner(tv);
        report = RunScript(&session, steps, name, baseDir, options.keepGoing, logged, onStep,
                           provisioner.get(), hooks.halt);
    }
    // Called before the summary is logged and the report returned, so what it changes in the
    // report shows in both. RunStation does not hold its mutex here: calls for different TVs can
    // overlap, and the callback must guard what it shares.
    if (options.onRunEnd) options.onRunEnd(index, &report);
    log(SummaryLine(report));
    return report;
}

// Calls body(i, true) on a thread for each index, or body(i, false) on the calling thread when no
// thread can be made, and returns after all have ended. Neither the caller nor a returning body
// may hold *pMutex, because it is locked here.
void OnThreads(size_t count, std::mutex* pMutex, const std::function<void(size_t, bool)>& body,
               const std::function<void()>& onTick) {
    std::condition_variable changed;
    // Set to the full count before the first thread starts, so a body that ends early can't bring
    // it to zero while others are still to be started.
    size_t running = count;
    auto run = [&](size_t i, bool started) {
        body(i, started);
        std::lock_guard<std::mutex> lock(*pMutex);
        --running;
        changed.notify_all();
    };
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back(run, i, true);
        } catch (const std::system_error&) {
            // Runs to its end before the next thread is started and before ticking begins, so a
            // body should return quickly when `started` is false.
            run(i, false);
        }
    }
    {
        std::unique_lock<std::mutex> lock(*pMutex);
        while (running > 0) {
            // Wakes when a body ends or after 200 ms, whichever is first, and ticks each time with
            // the mutex held. When the last body ends during a wait, one more tick follows before
            // the loop stops, which shows the final state.
            changed.wait_for(lock, std::chrono::milliseconds(200));
            if (onTick) onTick();
        }
    }
    // The threads use this function's locals by reference, so they must be joined before it
    // returns.
    for (std::thread& thread : threads) thread.join();
}

// Returns one run for each TV, in the order of `tvs`. `logs` is either empty or has an entry for
// each TV. The listener may be null; otherwise it is called from the TVs' threads, under the
// mutex, and a slow listener holds up every TV that has something to report.
std::vector<TvRun> RunStation(const std::vector<StationTv>& tvs, const std::vector<Step>& steps,
                              const std::string& name, const std::string& baseDir,
                              const StationOptions& options, const LineOpener& open,
                              const std::vector<FILE*>& logs, StationListener* pListener) {
    // Sized before the threads start and never resized, so each thread can write its own element
    // without the lock.
    std::vector<TvRun> runs(tvs.size());
    std::mutex mutex;
    uint64_t startUs = MonotonicUs();
    // Listener calls, one at a time.
    auto tell = [&](const std::function<void(StationListener*)>& call) {
        if (pListener == nullptr) return;
        std::lock_guard<std::mutex> lock(mutex);
        call(pListener);
    };

    // `started` is false for a TV whose thread could not be made: it fails at once.
    auto runTv = [&](size_t i, bool started) {
        std::string error = "no thread could be started for this TV";
        Outcome unopened = Outcome::kPortUnavailable;
        // Opened on the TV's own thread, so a port that is slow to open does not delay the others.
        // The preset error and outcome serve the case where open is not called.
        std::unique_ptr<Transport> line = started ? open(tvs[i], &error, &unopened) : nullptr;
        TvRunHooks hooks;
        hooks.onEvent = [&](const Event& event) { tell([&](StationListener* p) { p->OnEvent(i, event); }); };
        hooks.onStep = [&](const StepReport& step) { tell([&](StationListener* p) { p->OnStep(i, step); }); };
        hooks.halt = options.halt;
        runs[i].tv = tvs[i];
        runs[i].report = RunStationTv(tvs[i], i, line.get(), error, unopened, steps, name, baseDir, options,
                                      logs.empty() ? nullptr : logs[i], startUs, hooks);
        tell([&](StationListener* p) { p->OnDone(i, runs[i].report); });
    };
    // Calls the listener directly, not through `tell`: OnThreads already holds the mutex during a
    // tick, and locking it again would deadlock.
    OnThreads(tvs.size(), &mutex, runTv, [&] {
        if (pListener != nullptr) pListener->OnTick();
    });
    return runs;
}

// Lines of different TVs mix in the output, so each starts with its TV's name.
void PlainStationView::OnStep(size_t tv, const StepReport& step) {
    fprintf(m_pOut, "%s: %s\n", m_tvs[tv].name.c_str(), StepLine(step).c_str());
    fflush(m_pOut);
}

void PlainStationView::OnDone(size_t tv, const RunReport& run) {
    fprintf(m_pOut, "%s: %s\n", m_tvs[tv].name.c_str(), SummaryLine(run).c_str());
    fflush(m_pOut);
}

LiveStationView::LiveStationView(FILE* pOut, const std::vector<StationTv>& tvs,
                                 const std::vector<Step>& steps, size_t columns)
    : m_pOut(pOut),
      m_tvs(tvs),
      m_states(tvs.size()),
      m_columns(columns),
      m_nameWidth(NameWidth(tvs, 0)),
      m_startUs(MonotonicUs()) {
    // Made printable once here, because Line shows them again at each drawing.
    for (const Step& step : steps) m_commands.push_back(Printable(step.command));
}

// Only records the state; the drawing waits for OnTick, so a burst of events does not redraw the
// screen each time.
void LiveStationView::OnEvent(size_t tv, const Event& event) {
    State& state = m_states[tv];
    if (event.kind == EventKind::kKeyProgress) {
        state.keyDone = event.done;
        state.keyTotal = event.total;
    } else if (event.kind == EventKind::kStep) {
        state.done = event.done;
        // A finished step ends its key transfer as well; without the reset its line count would
        // stay beside the next command.
        state.keyDone = state.keyTotal = 0;
    }
}

void LiveStationView::OnStep(size_t tv, const StepReport& step) {
    State& state = m_states[tv];
    // The first failure, shown while the run goes on.
    if (step.Failed() && state.failure.empty())
        state.failure = "line " + std::to_string(step.step.lineNumber) + ": " + Printable(step.reason);
}

void LiveStationView::OnDone(size_t tv, const RunReport& run) {
    m_states[tv].finished = true;
    m_states[tv].passed = run.Passed();
    m_states[tv].seconds = run.seconds;
}

void LiveStationView::OnTick() { Draw(); }

// Builds one TV's row. state.done must not exceed the number of steps, or the unsigned kBar -
// filled would wrap.
std::string LiveStationView::Line(size_t tv, uint64_t nowUs) const {
    const State& state = m_states[tv];
    const size_t kBar = 12;
    size_t steps = m_commands.size();
    // Multiplied before dividing and rounded down: 5 of 8 steps fill 60 / 8 = 7 of the 12 places,
    // and the bar is full only when all steps are done. A script without steps shows a full bar.
    size_t filled = steps == 0 ? kBar : state.done * kBar / steps;
    std::string line = Padded(m_tvs[tv].name, m_nameWidth, false) + "  [" + std::string(filled, '#') +
                       std::string(kBar - filled, '-') + "] " +
                       Padded(std::to_string(state.done) + "/" + std::to_string(steps), 7, true) + "  ";
    // A finished TV shows the time from its report; a running one counts from the making of this
    // view.
    double seconds = state.finished ? state.seconds : static_cast<double>(nowUs - m_startUs) / 1e6;
    std::string time = Fixed(seconds, "%6.1f s");
    if (state.finished) {
        line += (state.passed ? "PASS  " : "FAIL  ") + time;
        if (!state.failure.empty()) line += "  " + state.failure;
    } else {
        line += "run   " + time;
        // `done` counts finished steps, so it is also the index of the one now running. Between
        // the last step and OnDone there is none to show.
        if (state.done < steps) line += "  " + m_commands[state.done];
        if (state.keyTotal > 0) {
            line += "  " + std::to_string(state.keyDone) + "/" + std::to_string(state.keyTotal) + " lines";
        }
        if (!state.failure.empty()) line += "  (" + state.failure + ")";
    }
    // One column is left free so that the row can't wrap: DrawInPlace counts one screen row for
    // each line and would move up too little. A width of 0 or 1 leaves the row uncut.
    if (m_columns > 1 && line.size() > m_columns - 1) line.resize(m_columns - 1);
    return line;
}

void LiveStationView::Draw() {
    // One clock reading for all rows, so the running TVs' times agree within a picture.
    uint64_t now = MonotonicUs();
    std::vector<std::string> lines;
    for (size_t tv = 0; tv < m_tvs.size(); ++tv) lines.push_back(Line(tv, now));
    DrawInPlace(m_pOut, lines, &m_drawn);
}

// *pDrawn carries the number of rows from one call to the next and must be 0 before the first.
// Nothing else may print to the terminal between calls, since the cursor is expected right below
// the last row.
void DrawInPlace(FILE* pOut, const std::vector<std::string>& lines, size_t* pDrawn) {
    std::string screen;
    // Back to the first line drawn last time, then every line cleared and drawn again.
    if (*pDrawn > 0) screen += "\033[" + std::to_string(*pDrawn) + "A";
    // Erasing the whole row first keeps the end of a longer earlier text from showing behind a
    // shorter one.
    for (const std::string& line : lines) screen += "\r\033[2K" + line + "\n";
    // The picture goes out as one string, so the cursor moves and the new rows stay together.
    fputs(screen.c_str(), pOut);
    fflush(pOut);
    *pDrawn = lines.size();
}

}  // namespace zz::pc
