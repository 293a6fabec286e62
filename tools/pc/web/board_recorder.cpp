#include "board_recorder.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "web_db.h"
#include "web_json.h"

namespace zz::pc::web {

namespace {

// Ids of finished TVs below the highest seen by more than this are taken
// as settled: a later commit with a lower id than that is not expected.
constexpr int64_t kLateWindow = 200;
constexpr int64_t kReadBatch = 2000;
// A station is silent when its heartbeat has not changed for this many of
// its intervals (one late write is no silence), and at least this long.
constexpr int kSilentBeats = 3;
constexpr auto kSilentAtLeast = std::chrono::seconds(5);
// A station that writes no heartbeat row is judged by its tiles, as if it
// wrote one this often.
constexpr auto kNoHeartbeat = std::chrono::seconds(10);

const char kUpsertTile[] =
    "INSERT INTO board_tiles (station, fixture, tile, changed_at) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (station, fixture) DO UPDATE SET tile = excluded.tile, changed_at = excluded.changed_at";

std::string HeartbeatJson(const std::string& epoch, std::chrono::milliseconds heartbeat) {
    return "{\"epoch\":\"" + epoch + "\",\"heartbeatMs\":" + std::to_string(heartbeat.count()) + "}";
}

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SSZ"; -1 for any other text.
int64_t UtcSeconds(const std::string& text) {
    struct tm parts {};
    if (text.size() != 20 || text[19] != 'Z') return -1;
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    if (end == nullptr || *end != '\0') return -1;
    return static_cast<int64_t>(timegm(&parts));
}

}  // namespace

const char kHeartbeatFixture[] = "";

BoardRecorder::BoardRecorder(Board& board, std::string dbUrl, std::string station, size_t maxFinishes,
                             std::chrono::milliseconds retry, std::chrono::milliseconds heartbeat)
    : m_board(board),
      m_dbUrl(std::move(dbUrl)),
      m_station(std::move(station)),
      m_maxFinishes(maxFinishes),
      m_retry(retry),
      m_heartbeat(heartbeat) {
    m_thread = std::thread([this] { Run(); });
    m_handle = m_board.Subscribe([this](const BoardChange& change) { OnChange(change); });
}

BoardRecorder::~BoardRecorder() { Stop(); }

void BoardRecorder::OnChange(const BoardChange& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (change.kind == BoardChange::kTile) {
        m_tiles[{change.tile.station, change.tile.fixture}] = change.tile;
    } else {
        // With a limit of 3 and finishes 1, 2, 3 queued, a fourth leaves 2, 3, 4 and adds one to
        // the dropped count.
        if (m_finishes.size() >= m_maxFinishes) {
            m_finishes.pop_front();
            m_dropped++;
        }
        m_finishes.push_back(change.finish);
    }
    m_queuedSeq = change.seq;
    m_wake.notify_one();
}

bool BoardRecorder::Write(const std::map<std::pair<std::string, std::string>, Tile>& tiles,
                          const std::deque<Finish>& finishes) {
    std::string error;
    bool ok = inventory::Guarded(&error, [&] {
        if (!m_inventory) m_inventory = inventory::Inventory::Open(m_dbUrl, "station", &error);
        if (!m_inventory) return false;
        inventory::Db& db = m_inventory->Database();
        inventory::WriteTransaction transaction(&db);
        const std::string now = inventory::Inventory::NowUtc();
        if (!m_firstWritten) {
            // What an earlier run of this station left is not this run's:
            // the whole board takes its place, in the same transaction.
            db.Execute("DELETE FROM board_tiles WHERE station = $1", {m_station});
            for (const Tile& tile : m_board.Tiles())
                db.Execute(kUpsertTile, {tile.station, tile.fixture, TileJson(tile), now});
        }
        for (const auto& entry : tiles) {
            const Tile& tile = entry.second;
            db.Execute(kUpsertTile, {tile.station, tile.fixture, TileJson(tile), now});
        }
        db.Execute(kUpsertTile, {m_station, std::string(kHeartbeatFixture),
                                 HeartbeatJson(m_board.Epoch(), m_heartbeat), now});
        for (const Finish& finish : finishes)
            db.Execute(
                "INSERT INTO board_finishes (station, fixture, at, passed, finish) VALUES ($1, $2, $3, $4, "
                "$5)",
                {finish.station, finish.fixture, finish.at, int64_t{finish.passed}, FinishJson(finish)});
        transaction.Commit();
        m_firstWritten = true;
        return true;
    });
    if (!ok) {
        m_inventory.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (error != m_lastError)
            fprintf(stderr, "zuzuzizezaz-pc: the board is not written to the database: %s\n", error.c_str());
        m_lastError = error;
    }
    return ok;
}

void BoardRecorder::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The first write (the board as it is, the heartbeat) comes at once.
    auto beat = std::chrono::steady_clock::now();
    for (;;) {
        m_wake.wait_until(lock, beat, [this] { return m_stop || m_writtenSeq != m_queuedSeq; });
        if (m_writtenSeq == m_queuedSeq) {
            if (m_stop) return;  // stopped with nothing left
            if (std::chrono::steady_clock::now() < beat) continue;
        }
        auto tiles = std::move(m_tiles);
        auto finishes = std::move(m_finishes);
        m_tiles.clear();
        m_finishes.clear();
        uint64_t seq = m_queuedSeq;
        bool stopping = m_stop;
        lock.unlock();
        bool ok = Write(tiles, finishes);
        lock.lock();
        if (ok) {
            beat = std::chrono::steady_clock::now() + m_heartbeat;
            m_wroteOnce = true;
            m_writtenSeq = seq;
            if (m_lastError.size()) m_lastError.clear();
            m_written.notify_all();
            continue;
        }
        // Back into the queue, behind nothing newer: a tile changed since
        // keeps its newer state, finished TVs keep their order.
        for (auto& entry : tiles) m_tiles.emplace(entry.first, std::move(entry.second));
        for (auto it = finishes.rbegin(); it != finishes.rend(); ++it) {
            if (m_finishes.size() >= m_maxFinishes) {
                m_dropped++;
                continue;
            }
            m_finishes.push_front(*it);
        }
        if (stopping) return;
        m_wake.wait_for(lock, m_retry, [this] { return m_stop; });
        beat = std::chrono::steady_clock::now();
    }
}

bool BoardRecorder::Flush(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    uint64_t target = m_queuedSeq;
    return m_written.wait_for(lock, wait, [&] { return m_wroteOnce && m_writtenSeq >= target; });
}

void BoardRecorder::Stop() {
    // Unsubscribing comes first, so that the writer's last round is not chasing new changes. A
    // second call finds no handle and no joinable thread and does nothing more.
    if (m_handle) m_board.Unsubscribe(m_handle);
    m_handle = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

uint64_t BoardRecorder::Dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

std::string BoardRecorder::LastError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

BoardFollower::BoardFollower(Board& board, std::string dbUrl, std::string since,
                             std::chrono::milliseconds interval)
    : m_board(board), m_dbUrl(std::move(dbUrl)), m_since(std::move(since)), m_interval(interval) {}

BoardFollower::~BoardFollower() { Stop(); }

bool BoardFollower::Poll(std::string* pError) {
    std::lock_guard<std::mutex> lock(m_pollMutex);
    if (m_sinceNow) {
        std::string since = m_sinceNow();
        if (since != m_since) {
            // A new shift: its counts from its own finished TVs only.
            m_since = since;
            m_board.ResetCounts();
            m_lastId = 0;
            m_seen.clear();
        }
    }
    std::vector<inventory::Row> tiles, finishes;
    bool ok = inventory::Guarded(pError, [&] {
        if (!m_inventory) m_inventory = inventory::Inventory::Open(m_dbUrl, "serve-web", pError);
        if (!m_inventory) return false;
        inventory::Db& db = m_inventory->Database();
        tiles =
            db.Query("SELECT station, fixture, tile, changed_at FROM board_tiles ORDER BY station, fixture");
        finishes =
            db.Query("SELECT id, finish FROM board_finishes WHERE id > $1 AND at >= $2 ORDER BY id LIMIT $3",
                     {std::max<int64_t>(0, m_lastId - kLateWindow), m_since, kReadBatch});
        return true;
    });
    if (!ok) {
        m_inventory.reset();
        return false;
    }
    const auto now = m_clock();
    const int64_t nowUtc = static_cast<int64_t>(time(nullptr));
    // Per station: its heartbeat (epoch, interval, when) or, without one,
    // the newest of its tiles' changes; and the fixtures it has rows for.
    struct Seen {
        bool beats = false;
        std::string epoch, last;
        std::chrono::milliseconds interval{kNoHeartbeat};
        std::set<std::string> fixtures;
    };
    std::map<std::string, Seen> stations;
    for (const inventory::Row& row : tiles) {
        if (!row[0] || !row[1] || !row[2] || !row[3]) continue;
        Seen& seen = stations[*row[0]];
        if (*row[1] == kHeartbeatFixture) {
            nlohmann::json beat = nlohmann::json::parse(*row[2], nullptr, false);
            seen.beats = true;
            seen.last = *row[3];
            if (beat.is_object() && beat.value("epoch", nlohmann::json()).is_string())
                seen.epoch = beat["epoch"].get<std::string>();
            if (beat.is_object() && beat.value("heartbeatMs", nlohmann::json()).is_number_unsigned())
                seen.interval = std::chrono::milliseconds(beat["heartbeatMs"].get<uint64_t>());
            continue;
        }
        seen.fixtures.insert(*row[1]);
        if (!seen.beats && *row[3] > seen.last) seen.last = *row[3];
    }
    {
        std::lock_guard<std::mutex> health(m_healthMutex);
        for (auto& entry : stations) {
            const std::string& station = entry.first;
            const Seen& seen = entry.second;
            // Tiles this page holds that the rows no longer have (a run
            // that started again took them away), or another epoch: the
            // station's tiles are set anew.
            bool gone = false;
            for (const auto& known : m_tiles)
                if (known.first.first == station && !seen.fixtures.count(known.first.second)) gone = true;
            auto heard = m_heard.find(station);
            if (gone || (heard != m_heard.end() && heard->second.epoch != seen.epoch)) {
                m_board.RemoveStation(station);
                for (auto it = m_tiles.begin(); it != m_tiles.end();)
                    it = it->first.first == station ? m_tiles.erase(it) : std::next(it);
            }
            Heard& h = m_heard[station];
            if (heard == m_heard.end()) {
                // First seen: as old as its own clock says, never older
                // than the station's silence allows to tell at once.
                int64_t at = UtcSeconds(seen.last);
                int64_t age = at < 0 ? 0 : std::max<int64_t>(0, nowUtc - at);
                h.changed = now - std::chrono::seconds(age);
            } else if (seen.last != h.last || seen.epoch != h.epoch) {
                h.changed = now;
            }
            h.epoch = seen.epoch;
            h.last = seen.last;
            h.silentAfter = std::max<std::chrono::milliseconds>(seen.interval * kSilentBeats, kSilentAtLeast);
        }
        for (auto it = m_heard.begin(); it != m_heard.end();)
            it = stations.count(it->first) ? std::next(it) : m_heard.erase(it);
        m_lastRead = now;
        m_lastReadUtc = inventory::Inventory::NowUtc();
        m_everRead = true;
    }
    for (const inventory::Row& row : tiles) {
        if (!row[0] || !row[1] || !row[2] || *row[1] == kHeartbeatFixture) continue;
        std::string& known = m_tiles[{*row[0], *row[1]}];
        Tile tile;
        if (known == *row[2] || !TileFromJson(*row[2], &tile)) continue;
        known = *row[2];
        // The row's key names the tile, whatever its text says.
        tile.station = *row[0];
        tile.fixture = *row[1];
        m_board.SetTile(tile);
    }
    for (const inventory::Row& row : finishes) {
        if (!row[0] || !row[1]) continue;
        int64_t id = strtoll(row[0]->c_str(), nullptr, 10);
        if (!m_seen.insert(id).second) continue;
        m_lastId = std::max(m_lastId, id);
        Finish finish;
        if (FinishFromJson(*row[1], &finish)) m_board.AddFinish(finish);
    }
    while (!m_seen.empty() && *m_seen.begin() <= m_lastId - kLateWindow) m_seen.erase(m_seen.begin());
    return true;
}

Health BoardFollower::Now() const {
    const auto now = m_clock();
    Health health;
    std::lock_guard<std::mutex> lock(m_healthMutex);
    // The database is judged as a station is: a read that has not come
    // back (a frozen server) counts as much as one that failed.
    const auto readAfter = std::max<std::chrono::milliseconds>(m_interval * kSilentBeats, kSilentAtLeast);
    if (!m_everRead || now - m_lastRead > readAfter) {
        health.database = false;
        health.databaseSince = m_lastReadUtc;
        health.databaseReason = kDatabaseUnavailable;
    }
    // Rows not read cannot tell a silent station: the database is the news.
    if (!health.database) return health;
    for (const auto& entry : m_heard)
        if (now - entry.second.changed > entry.second.silentAfter)
            health.silent.emplace_back(entry.first, entry.second.last);
    return health;
}

void BoardFollower::Start() {
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_stopMutex);
        while (!m_stop) {
            // Released during the poll so that Stop can set its flag meanwhile; its join still
            // waits for that poll to end.
            lock.unlock();
            std::string error;
            if (!Poll(&error) && error != m_lastError)
                fprintf(stderr, "zuzuzizezaz-pc: the line's board cannot be read: %s\n", error.c_str());
            m_lastError = error;
            lock.lock();
            m_stopWake.wait_for(lock, m_interval, [this] { return m_stop; });
        }
    });
}

void BoardFollower::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
        m_stopWake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace zz::pc::web
