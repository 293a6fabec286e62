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
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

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
    void OnChange(const BoardChange& change);
    void Run();
    bool Write(const std::map<std::pair<std::string, std::string>, Tile>& tiles,
               const std::deque<Finish>& finishes);

    Board& m_board;
    const std::string m_dbUrl, m_station;
    const size_t m_maxFinishes;
    const std::chrono::milliseconds m_retry, m_heartbeat;
    bool m_firstWritten = false;  // the writer thread's only
    int m_handle = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_written;
    std::map<std::pair<std::string, std::string>, Tile> m_tiles;
    std::deque<Finish> m_finishes;
    uint64_t m_queuedSeq = 0, m_writtenSeq = 0;
    uint64_t m_dropped = 0;
    bool m_wroteOnce = false;  // the board as it was at the start is written
    bool m_stop = false;
    std::string m_lastError;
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
    bool Poll(std::string* pError);
    void Start();
    void Stop();

private:
    Board& m_board;
    const std::string m_dbUrl;
    std::string m_since;  // the poller's only
    std::function<std::string()> m_sinceNow;
    const std::chrono::milliseconds m_interval;
    std::mutex m_pollMutex;
    std::unique_ptr<inventory::Inventory> m_inventory;
    std::map<std::pair<std::string, std::string>, std::string> m_tiles;  // as last set
    int64_t m_lastId = 0;
    std::set<int64_t> m_seen;  // ids near m_lastId: a row committed late with a lower id is still taken
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stop = false;
    std::thread m_thread;
    std::string m_lastError;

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
    mutable std::mutex m_healthMutex;  // never held across a read: Now() answers while a read hangs
    std::map<std::string, Heard> m_heard;
    std::chrono::steady_clock::time_point m_lastRead{};
    std::string m_lastReadUtc;
    bool m_everRead = false;
};

}  // namespace zz::pc::web

#endif
