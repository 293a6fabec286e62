// A station that runs all shift: every fixture of the station file, on its
// own thread, over and over: open the line (a port that is missing or drops
// makes the fixture offline, retried a little later without holding the
// others), wait for a TV's start block (the TV was switched on), run the
// sequence on it as a station run does for one TV, report the verdict, and
// wait for the next start block, the next TV. A TV that restarts during its
// run fails, and its start block starts the next run at once.
//
// A stop request lets every running TV finish the step it is in; the rest
// of its steps are not run, and its run is recorded as it is.
#ifndef ZUZUZIZEZAZ_PC_SERVE_H
#define ZUZUZIZEZAZ_PC_SERVE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pc_board.h"
#include "pc_station.h"
#include "pc_stop.h"

namespace zz::pc {

// What a serving station reports as it goes, one call at a time (never two
// at once), from the fixtures' threads.
class ServeListener : public StationListener {
public:
    // The fixture's port did not open or its line went away (`reason`).
    virtual void OnOffline(size_t /*fixture*/, const std::string& /*reason*/) {}
    // The line is open; no TV is running on it.
    virtual void OnWaiting(size_t /*fixture*/) {}
    // A TV was switched on: its run starts.
    virtual void OnRunStart(size_t /*fixture*/) {}
    // A TV's run ended (after OnDone); `firstRun` when no earlier record of
    // this TV exists.
    virtual void OnVerdict(size_t /*fixture*/, const RunReport& /*run*/, bool /*firstRun*/) {}
};

struct ServeOptions {
    // How each TV runs (timing, keep going, read-back, console, provisioner).
    StationOptions station;
    size_t runs = 0;                // TVs per fixture, then the fixture ends; 0: no end
    uint64_t retryUs = 2000000;     // between attempts to open an offline fixture's port
    uint64_t waitSliceUs = 200000;  // a stop request ends the wait for a start block within this
    // Stores the TV's record once its run has ended (on the fixture's
    // thread) and says whether the TV has no earlier record; empty: none
    // stored, every TV is a first run.
    std::function<bool(size_t fixture, RunReport*)> record;
    // Waits between attempts to open an offline port; returns true when the
    // station is to stop. Empty: the stop signal's wait of retryUs.
    std::function<bool(uint64_t us)> pause;
};

// What the fixtures did in all.
struct ServeSummary {
    size_t tvs = 0, passed = 0;
    Outcome worst = Outcome::kOk;  // the worst outcome of a TV's run
};

// Every TV's run starts with the start block its fixture waited for: a
// sequence that opens with wait-start (as one written for run does) has
// that step done already, and waiting again would wait for a second one.
// Takes the opening wait-start steps out of `*pSteps`; the line numbers of
// those taken out.
std::vector<size_t> LeaveOutOpeningWaitStart(std::vector<Step>* pSteps);

// Serves every fixture until each has run `options.runs` TVs or the stop
// is requested. `logs` is empty or holds an open file per fixture.
ServeSummary Serve(const std::vector<StationTv>& fixtures, const std::vector<Step>& steps,
                   const std::string& name, const std::string& baseDir, const ServeOptions& options,
                   const LineOpener& open, const std::vector<FILE*>& logs, StopSignal* pStop,
                   ServeListener* pListener);

// Whether a failed run was the station's fault, not the TV's: the TV's
// verdict is a failed check, a broken answer or one that did not come;
// anything else (no identity in stock, the database, the port or its line,
// the TV restarted under the run) is the station's. False for a pass.
bool StationFault(const RunReport& run);

// Keeps a board true to a serving station: a tile a fixture, and a finish
// for every TV.
class BoardKeeper : public ServeListener {
public:
    BoardKeeper(Board* pBoard, const std::string& station, const std::vector<StationTv>& fixtures,
                const std::vector<Step>& steps);
    void OnOffline(size_t fixture, const std::string& reason) override;
    void OnWaiting(size_t fixture) override;
    void OnRunStart(size_t fixture) override;
    void OnEvent(size_t fixture, const Event& event) override;
    void OnStep(size_t fixture, const StepReport& step) override;
    void OnVerdict(size_t fixture, const RunReport& run, bool firstRun) override;

    // Counts a TV that finished before this start (its record says so) on
    // its fixture's tile and the board; one of another fixture only on the
    // board.
    void CountEarlier(const Finish& finish);
    // The start of the shift now (UTC ISO 8601), asked at every verdict:
    // when it moves, the counts start again.
    void SetShiftStart(std::function<std::string()> shiftStart);

private:
    // Changes a fixture's tile where the board holds it (published when
    // `edit` returns true): the board's tile is the only one.
    void Edit(size_t fixture, const std::function<bool(Tile&)>& edit);
    // Sets a fixture's state, with the time it changed.
    static void Enter(Tile* pTile, TileState state);
    Board* m_pBoard;
    std::string m_station;
    std::vector<std::string> m_fixtures;  // their names, in the order of the tiles
    std::vector<std::string> m_commands;  // of the steps, in order
    std::function<std::string()> m_shiftStart;
    std::string m_shift;  // the start of the shift counted now
};

// Sends every call to each listener in turn; the serving calls go to those
// that are serve listeners.
class ServeListeners : public ServeListener {
public:
    explicit ServeListeners(std::vector<StationListener*> listeners);
    void OnEvent(size_t tv, const Event& event) override;
    void OnStep(size_t tv, const StepReport& step) override;
    void OnDone(size_t tv, const RunReport& run) override;
    void OnTick() override;
    void OnOffline(size_t fixture, const std::string& reason) override;
    void OnWaiting(size_t fixture) override;
    void OnRunStart(size_t fixture) override;
    void OnVerdict(size_t fixture, const RunReport& run, bool firstRun) override;

private:
    std::vector<StationListener*> m_all;
    std::vector<ServeListener*> m_serving;
};

// "TVs today: 12 (11 passed, 1 failed), first-pass yield 91.7%".
std::string ShiftLine(const ShiftCounts& counts);
// A fixture's line on the terminal: name, state (with step N/M, its command
// and key lines while running), the last verdict; at most `columns` - 1
// characters (0: no limit).
std::string FixtureLine(const Tile& tile, size_t nameWidth, size_t columns);

// The board on a terminal: one line a fixture and the shift's line, drawn
// again in place at every tick. Without a terminal (`live` false): a plain
// line for every change of a fixture's state and the shift's line after
// each TV.
class ServeTerminalView : public ServeListener {
public:
    ServeTerminalView(FILE* pOut, const Board* pBoard, bool live, size_t columns);
    void OnTick() override;
    void OnOffline(size_t fixture, const std::string& reason) override;
    void OnWaiting(size_t fixture) override;
    void OnVerdict(size_t fixture, const RunReport& run, bool firstRun) override;

private:
    void Plain(size_t fixture, const std::string& text);
    FILE* m_pOut;
    const Board* m_pBoard;
    bool m_live;
    size_t m_columns;
    size_t m_drawn = 0;  // lines drawn last time
};

}  // namespace zz::pc

#endif
