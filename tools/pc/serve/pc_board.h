// The live state of a station as a supervisor sees it: one tile a
// fixture, the shift's counts, TVs per hour and the last failures. The
// serving loop writes it as its fixtures go through their TVs; the web page
// (and a terminal view) read snapshots of it and follow its changes. Every
// change gets the next sequence number, so a reader that missed some
// (a slow browser) knows it and reloads the whole state.
#ifndef ZUZUZIZEZAZ_PC_BOARD_H
#define ZUZUZIZEZAZ_PC_BOARD_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pc_locks.h"

namespace zz::pc {

enum class TileState { kOffline, kWaiting, kRunning, kPass, kFail };
const char* TileStateName(TileState state);  // "offline", "waiting", "running", "pass", "fail"

struct Tile {
    std::string station;
    std::string fixture;  // the station file's NAME
    std::string port;
    TileState state = TileState::kOffline;
    std::string since;  // UTC, ISO 8601 with Z: when the tile took this state
    // While running: step N (1-based) of M and the step's command line.
    size_t step = 0, steps = 0;
    std::string stepName;
    size_t keyDone = 0, keyTotal = 0;  // key transfer lines acknowledged, of the running step
    // The last verdict (pass or fail) of this fixture, kept while it waits
    // for the next TV.
    std::string lastVerdict;                  // "", "pass" or "fail"
    std::string failedStep, reason, outcome;  // of a fail: the step's command, why, the outcome's name
    std::string recordId;                     // of the last TV's record
    size_t tvs = 0, passed = 0, failed = 0;   // TVs this fixture finished in this shift
    std::string note;                         // offline: why (the port's error)
};

// A TV that has finished on a fixture.
struct Finish {
    std::string station, fixture;
    std::string at;  // UTC, ISO 8601 with Z
    bool passed = false;
    bool firstRun = true;  // no earlier record of this TV: counts for the first-pass yield
    // Failed for a reason not the TV's (a stock-out, the database, the
    // port or line, the TV restarted or swapped): counted apart, never in
    // the first-pass yield.
    bool stationFault = false;
    std::string failedStep, reason, outcome;
    // Of the failed step: the names of the values it measured outside
    // their limits (empty when it failed otherwise).
    std::vector<std::string> outOfLimits;
    std::string recordId;
    std::string mac, serial;
};

// The failures of a shift by where they happened, for a Pareto: each failed
// TV counts under its failed step (the step's command as the sequence has
// it), or, when the step failed on values outside their limits, once under
// each such value's name (with its step). Highest first.
struct ParetoCount {
    std::string step;
    std::string measurement;  // empty: the step failed otherwise
    size_t count = 0;
};
class ParetoTally {
public:
    void Add(const std::string& step, const std::vector<std::string>& outOfLimits);
    // Highest count first; equal counts by step, then measurement name.
    std::vector<ParetoCount> Ranked() const;
    size_t FailedTvs() const { return m_failedTvs; }

private:
    std::map<std::pair<std::string, std::string>, size_t> m_counts;
    size_t m_failedTvs = 0;
};

struct ShiftCounts {
    size_t passed = 0, failed = 0;
    size_t firstRuns = 0, firstRunsPassed = 0;  // first-pass yield = firstRunsPassed / firstRuns
    size_t stationFailed = 0;                   // of `failed`, those that were the station's fault
};

struct HourCount {
    std::string hour;  // "2026-12-26T07:00:00Z"
    size_t passed = 0, failed = 0;
};

// One change of the board, as the event stream carries it.
struct BoardChange {
    uint64_t seq = 0;
    // kEpoch: tiles went away (a station of a line started again); a
    // reader takes the whole board again.
    enum Kind { kTile, kFinish, kEpoch } kind = kTile;
    Tile tile;          // kTile: the tile as it is now
    Finish finish;      // kFinish: the TV that finished
    std::string epoch;  // kEpoch: the board's new epoch
};

class Board {
public:
    static constexpr size_t kLastFailures = 20;

    Board();

    // Replaces the tile of (station, fixture), or adds it.
    void SetTile(const Tile& tile);
    // Changes the tile of (station, fixture) where it is held, under the
    // board's lock; the change is published when `edit` returns true. False
    // when the board has no such tile.
    bool EditTile(const std::string& station, const std::string& fixture,
                  const std::function<bool(Tile&)>& edit);
    // Counts a finished TV (the caller also sets the tile's verdict).
    void AddFinish(const Finish& finish);
    // Takes away every tile of `station` and starts a new epoch.
    void RemoveStation(const std::string& station);
    // A new shift: the counts, hours and last failures start again (a new epoch).
    void ResetCounts();

    std::vector<Tile> Tiles() const;  // in the order they were first set
    ShiftCounts Counts() const;
    std::vector<HourCount> Hours() const;      // oldest first, hours without TVs left out
    std::vector<Finish> LastFailures() const;  // newest first, at most kLastFailures
    ParetoTally Pareto() const;                // the failed TVs since the counts started
    uint64_t Seq() const;                      // of the latest change; 0 before any
    // Differs for every board (a process started again has another) and
    // changes when tiles went away: a reader with an other epoch reloads,
    // whatever the sequence numbers say.
    std::string Epoch() const;

    // Called with every change, on the writer's thread, in the order of the
    // changes: the board's state is unlocked (a listener may read it), its
    // listeners' lock is held, so that Unsubscribe waits for a call under
    // way to end. A listener must not block (it queues and returns) nor
    // change the board or its listeners. Returns a handle for Unsubscribe.
    using Listener = std::function<void(const BoardChange&)>;
    int Subscribe(Listener listener);
    void Unsubscribe(int handle);

private:
    void Publish(const BoardChange& change) REQUIRES(m_listenersMutex);

    // Taken before m_mutex and held while listeners are called.
    Mutex m_listenersMutex ACQUIRED_BEFORE(m_mutex);
    std::map<int, Listener> m_listeners GUARDED_BY(m_listenersMutex);
    int m_nextHandle GUARDED_BY(m_listenersMutex) = 1;

    mutable Mutex m_mutex;
    std::vector<Tile> m_tiles GUARDED_BY(m_mutex);
    std::map<std::pair<std::string, std::string>, size_t> m_tileIndex GUARDED_BY(m_mutex);
    ShiftCounts m_counts GUARDED_BY(m_mutex);
    std::map<std::string, HourCount> m_hours GUARDED_BY(m_mutex);
    std::deque<Finish> m_failures GUARDED_BY(m_mutex);
    ParetoTally m_pareto GUARDED_BY(m_mutex);
    uint64_t m_seq GUARDED_BY(m_mutex) = 0;
    std::string m_epochBase GUARDED_BY(m_mutex);
    uint64_t m_generation GUARDED_BY(m_mutex) = 0;
};

// "2026-12-26T07:41:09Z" -> "2026-12-26T07:00:00Z"; empty when the time is not of that form.
std::string HourOf(const std::string& isoUtc);

}  // namespace zz::pc

#endif
