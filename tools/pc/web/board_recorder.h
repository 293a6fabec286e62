// A station's board in the line's database, and back: BoardRecorder writes
// every tile's latest state and every finished TV of a station's board;
// BoardFollower reads the rows of all stations into a board of its own, for
// a page of the whole line that depends on no single station.
#ifndef ZUZUZIZEZAZ_BOARD_RECORDER_H
#define ZUZUZIZEZAZ_BOARD_RECORDER_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "inv_board.h"
#include "inventory.h"
#include "pc_board.h"
#include "web_json.h"

namespace zz::pc::web {

// A station's heartbeat is a row of its own among its tiles, with this
// fixture name (no station file names a fixture so): the tile text holds
// the board's epoch and how often the row is written, changed_at when it
// was last written.
extern const char kHeartbeatFixture[];

// Writes from a thread of its own: the board's writer only queues. Tile
// changes collapse to the latest of each tile; finished TVs queue up to
// `maxFinishes` (past it the oldest are dropped and counted), so a slow or
// absent database never blocks the station nor grows its memory. A failed
// write is tried again after `retry`. The first write of a run takes away
// the rows an earlier run of `station` left (its fixtures may have been
// renamed) and writes the whole board; every `heartbeat` the station's
// heartbeat row is written again, whether anything changed or not.
class BoardRecorder {
public:
    BoardRecorder(Board& board, std::string dbUrl, std::string station, size_t maxFinishes = 10000,
                  std::chrono::milliseconds retry = std::chrono::seconds(2),
                  std::chrono::milliseconds heartbeat = std::chrono::seconds(2));
    ~BoardRecorder();
    BoardRecorder(const BoardRecorder&) = delete;
    BoardRecorder& operator=(const BoardRecorder&) = delete;

    // Writes what is still queued (one try) and ends the thread.
    void Stop();
    // Waits until the board as it was at the start and everything queued
    // so far is written; false after `wait`.
    bool Flush(std::chrono::milliseconds wait);
    uint64_t Dropped() const;
    std::string LastError() const;

private:
    void OnChange(const BoardChange& change) EXCLUDES(m_mutex);
    void Run() EXCLUDES(m_mutex);
    // On the writer thread, with m_mutex not held: the database may be slow.
    bool Write(const std::map<std::pair<std::string, std::string>, Tile>& tiles,
               const std::deque<Finish>& finishes) EXCLUDES(m_mutex);

    Board& m_board;
    const std::string m_dbUrl, m_station;
    const size_t m_maxFinishes;
    const std::chrono::milliseconds m_retry, m_heartbeat;
    bool m_firstWritten = false;  // the writer thread's only
    int m_handle = 0;
    // The queue's lock: taken after the board's listeners' lock (the board
    // calls OnChange with it held), never held across a database call.
    mutable Mutex m_mutex;
    std::condition_variable m_wake, m_written;
    std::map<std::pair<std::string, std::string>, Tile> m_tiles GUARDED_BY(m_mutex);
    std::deque<Finish> m_finishes GUARDED_BY(m_mutex);
    uint64_t m_queuedSeq GUARDED_BY(m_mutex) = 0;
    uint64_t m_writtenSeq GUARDED_BY(m_mutex) = 0;
    uint64_t m_dropped GUARDED_BY(m_mutex) = 0;
    bool m_wroteOnce GUARDED_BY(m_mutex) = false;  // the board as it was at the start is written
    bool m_stop GUARDED_BY(m_mutex) = false;
    std::string m_lastError GUARDED_BY(m_mutex);
    std::unique_ptr<inventory::Inventory> m_inventory;  // the writer thread's only
    std::thread m_thread;
};

// Reads the rows every `interval`: tiles that changed are set on `board`,
// TVs finished since `since` (UTC ISO 8601; empty: all) are added once each.
// A station whose heartbeat row comes with another epoch started again: its
// tiles are taken away and set anew (a new epoch of the board). A station
// whose heartbeat has not changed for a few of its intervals (or that has
// none and no tile changed as long) is silent; the database is unavailable
// when no read has succeeded for as long.
class BoardFollower {
public:
    BoardFollower(Board& board, std::string dbUrl, std::string since,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(250));

    // Where the counts start, asked at every read (a shift's start); when
    // it moves the board's counts start again from the new time. Before Start().
    void SetSince(std::function<std::string()> since) { m_sinceNow = std::move(since); }

    // What the board read cannot vouch for, now.
    Health Now() const;
    // For tests: the monotonic clock silence is judged by.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> clock) {
        m_clock = std::move(clock);
    }
    ~BoardFollower();
    BoardFollower(const BoardFollower&) = delete;
    BoardFollower& operator=(const BoardFollower&) = delete;

    // One read now, on the caller's thread (the follower's thread does the
    // same every interval); false with the reason.
    bool Poll(std::string* pError) EXCLUDES(m_pollMutex);
    void Start();
    void Stop();

private:
    Board& m_board;
    const std::string m_dbUrl;
    std::string m_since;  // the poller's only
    std::function<std::string()> m_sinceNow;
    const std::chrono::milliseconds m_interval;
    // One poll at a time: the caller's first and the thread's. Held across
    // the database's calls and the board's changes; the health lock and
    // the board's locks are taken after it.
    Mutex m_pollMutex ACQUIRED_BEFORE(m_healthMutex);
    std::unique_ptr<inventory::Inventory> m_inventory GUARDED_BY(m_pollMutex);
    std::map<std::pair<std::string, std::string>, std::string> m_tiles
        GUARDED_BY(m_pollMutex);  // as last set
    int64_t m_lastId GUARDED_BY(m_pollMutex) = 0;
    // Ids near m_lastId: a row committed late with a lower id is still taken.
    std::set<int64_t> m_seen GUARDED_BY(m_pollMutex);
    Mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stop GUARDED_BY(m_stopMutex) = false;
    std::thread m_thread;
    std::string m_lastError;  // the thread's only

    // Judged by this clock, not by the stations' (theirs may differ).
    std::function<std::chrono::steady_clock::time_point()> m_clock = [] {
        return std::chrono::steady_clock::now();
    };
    struct Heard {
        std::string epoch;
        std::string last;  // the newest changed_at seen (UTC)
        std::chrono::steady_clock::time_point changed;
        std::chrono::milliseconds silentAfter{0};
    };
    // Never held across a read: Now() answers while a read hangs.
    mutable Mutex m_healthMutex;
    std::map<std::string, Heard> m_heard GUARDED_BY(m_healthMutex);
    std::chrono::steady_clock::time_point m_lastRead GUARDED_BY(m_healthMutex);
    std::string m_lastReadUtc GUARDED_BY(m_healthMutex);
    bool m_everRead GUARDED_BY(m_healthMutex) = false;
};

}  // namespace zz::pc::web

#endif
