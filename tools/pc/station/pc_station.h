// A station: several TVs, each on a line of its own, running the same
// production sequence at once. Every TV has its own thread, line and
// session, so a TV that hangs or whose line drops costs only its own
// timeouts; the others never wait for it.
//
// Station file, one TV a line:
//   # a comment (so are empty lines and anything after a word starting with #)
//   NAME PORT
// NAME is 1 to 32 letters, digits, '.', '_' or '-', starting with a letter
// or digit (it names the TV's log file and JUnit suite); PORT is any port the
// client opens (device, pseudo-terminal, tcp:HOST:PORT). Names and ports are
// unique.
#ifndef ZUZUZIZEZAZ_PC_STATION_H
#define ZUZUZIZEZAZ_PC_STATION_H

#include <stddef.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pc_script.h"
#include "pc_session.h"
#include "pc_transport.h"

namespace zz::pc {

struct StationTv {
    std::string name;
    std::string port;
    size_t line = 0;  // of the station file; 0 for a TV given by --port
};

constexpr size_t kMaxStationTvs = 256;
constexpr size_t kMaxTvNameChars = 32;

bool ValidTvName(const std::string& name, std::string* pError);

// Reads a station file; false with the line and reason of the first error.
bool ParseStation(const std::string& content, std::vector<StationTv>* pTvs, std::string* pError);

// The TVs of ports given one by one, each named by its port ("/dev/ttyUSB0"
// is "ttyUSB0", "tcp:lab:4001" is "tcp_lab_4001"); a name taken already gets
// "-2", "-3", ... Fails on a repeated port or too many ports.
bool StationFromPorts(const std::vector<std::string>& ports, std::vector<StationTv>* pTvs,
                      std::string* pError);

// Refuses two TVs on one line: the same device reached by two names (a
// link to it, say), or one network port written two ways (a host name and
// its address); the reason names both entries. A port that does not exist
// or resolve is left to fail on its own when it is opened.
bool DistinctLines(const std::vector<StationTv>& tvs, std::string* pError);

// One TV's run.
struct TvRun {
    StationTv tv;
    RunReport report;
};

// The worst outcome of all runs: the highest exit status.
Outcome WorstOutcome(const std::vector<TvRun>& runs);

// "line 12: factory 03 00 00: timeout: no acknowledge within 1.0 s", or
// empty when every step passed.
std::string FirstFailure(const RunReport& report);

// The table printed at the end: TV, result, steps passed, failed and
// skipped, time and the first failure, one row a TV; then a line of totals
// for a station run that took `seconds`. Not `timed`, the times are left
// out (the same results give the same bytes).
std::string StationTable(const std::vector<TvRun>& runs, double seconds, bool timed = true);

// What a station run reports as it goes. The calls come from the TVs'
// threads and the runner's, one at a time (never two at once).
class StationListener {
public:
    virtual ~StationListener() = default;
    // Every event of a TV's session, and a kStep event for each of its steps that ran.
    virtual void OnEvent(size_t /*tv*/, const Event& /*event*/) {}
    // Each step of a TV when it has run or was skipped.
    virtual void OnStep(size_t /*tv*/, const StepReport& /*step*/) {}
    virtual void OnDone(size_t /*tv*/, const RunReport& /*run*/) {}
    // About five times a second while TVs are running, and once at the end.
    virtual void OnTick() {}
};

struct StationOptions {
    Timing timing;
    bool keepGoing = false;
    bool verify = true;       // write-key and delete read back what they did
    bool logConsole = false;  // also log everything each TV's console sends (and what auto mode found)
    ConsoleMode console = ConsoleMode::kAuto;
    // Called on the TV's thread when its run has ended, before it is
    // reported done (the TV records store the run and set its record id).
    std::function<void(size_t tv, RunReport*)> onRunEnd;
    // Makes the provisioner of a TV's run (for sequences that take
    // identities from an inventory); empty: none.
    std::function<std::unique_ptr<Provisioner>(const StationTv&)> provisioner;
    // May end every TV's run early (RunStation's runs).
    RunHalt halt;
};

// Opens a TV's line; null with a reason when it cannot, and the outcome
// that is (kPortUnavailable unless the opener says otherwise, kUsage for
// a malformed port).
using LineOpener =
    std::function<std::unique_ptr<Transport>(const StationTv&, std::string* pError, Outcome* pOutcome)>;

// What one TV's run reports as it goes, on the TV's thread (each may be empty).
struct TvRunHooks {
    std::function<void(const Event&)> onEvent;      // every event, and a kStep event for each step that ran
    std::function<void(const StepReport&)> onStep;  // each step when it has run or was skipped
    RunHalt halt;                                   // may end the run early
    bool tvStarted = false;  // the TV's start block was seen: any start block in the run is a restart
};

// One TV's run of the steps, as a station runs every TV: its log lines in
// `pLog` (may be null, times from `startUs`), a session on `pLine` set up as
// the options say, the TV's provisioner, then the options' onRunEnd (with
// `index`) and the summary line. A null `pLine` is a line that did not open:
// the first step fails with `unopened` and `error`, the rest are skipped.
RunReport RunStationTv(const StationTv& tv, size_t index, Transport* pLine, const std::string& error,
                       Outcome unopened, const std::vector<Step>& steps, const std::string& name,
                       const std::string& baseDir, const StationOptions& options, FILE* pLog,
                       uint64_t startUs, const TvRunHooks& hooks);

// Runs body(i, true) for every i below `count`, each on a thread of its own
// (body(i, false) on the caller's thread when no thread can be made), and
// calls `onTick` with `*pMutex` held about five times a second until all
// have ended, and once at the end.
void OnThreads(size_t count, std::mutex* pMutex, const std::function<void(size_t, bool)>& body,
               const std::function<void()>& onTick);

// Runs the steps on every TV at once and returns the runs in the TVs'
// order. `logs` is empty or holds an open file per TV for its log (the
// caller closes them). A TV whose line does not open fails its first step
// with the opener's outcome and skips the rest (a TV whose thread cannot
// be started, with port unavailable).
std::vector<TvRun> RunStation(const std::vector<StationTv>& tvs, const std::vector<Step>& steps,
                              const std::string& name, const std::string& baseDir,
                              const StationOptions& options, const LineOpener& open,
                              const std::vector<FILE*>& logs, StationListener* pListener);

// Progress as plain lines "NAME: PASS  3  factory 03 00 00 ...", for logs and pipes.
class PlainStationView : public StationListener {
public:
    PlainStationView(FILE* pOut, const std::vector<StationTv>& tvs) : m_pOut(pOut), m_tvs(tvs) {}
    void OnStep(size_t tv, const StepReport& step) override;
    void OnDone(size_t tv, const RunReport& run) override;

private:
    FILE* m_pOut;
    std::vector<StationTv> m_tvs;
};

// Progress on a terminal: one line a TV, drawn again in place.
class LiveStationView : public StationListener {
public:
    LiveStationView(FILE* pOut, const std::vector<StationTv>& tvs, const std::vector<Step>& steps,
                    size_t columns);
    void OnEvent(size_t tv, const Event& event) override;
    void OnStep(size_t tv, const StepReport& step) override;
    void OnDone(size_t tv, const RunReport& run) override;
    void OnTick() override;

    // The line of one TV as drawn now, at most `columns` - 1 characters.
    std::string Line(size_t tv, uint64_t nowUs) const;

private:
    struct State {
        size_t done = 0;      // steps that ran
        std::string failure;  // the first failure
        size_t keyDone = 0, keyTotal = 0;
        bool finished = false;
        bool passed = false;  // the run's verdict, once finished
        double seconds = 0;
    };
    void Draw();

    FILE* m_pOut;
    std::vector<StationTv> m_tvs;
    std::vector<State> m_states;
    std::vector<std::string> m_commands;  // of the steps, in order
    size_t m_columns;
    size_t m_nameWidth = 0;
    uint64_t m_startUs;
    size_t m_drawn = 0;  // lines drawn last time
};

// Draws `lines` on a terminal over the `*pDrawn` lines drawn last time
// (each cleared first), and sets `*pDrawn` to their number.
void DrawInPlace(FILE* pOut, const std::vector<std::string>& lines, size_t* pDrawn);

}  // namespace zz::pc

#endif
