#include "board_recorder.h"

#include <stdio.h>

#include "pc_program.h"
#include "web_json.h"

namespace zz::pc::web {

namespace {

// Ids of finished TVs below the highest seen by more than this are taken
// as settled: a later commit with a lower id than that is not expected.
constexpr int64_t kLateWindow = 200;
constexpr int64_t kReadBatch = 2000;

}  // namespace

BoardRecorder::BoardRecorder(Board& board, std::string dbUrl, size_t maxFinishes,
                             std::chrono::milliseconds retry)
    : m_board(board), m_dbUrl(std::move(dbUrl)), m_maxFinishes(maxFinishes), m_retry(retry) {
    m_thread = std::thread([this] { Run(); });
    m_handle = m_board.Subscribe([this](const BoardChange& change) { OnChange(change); });
}

BoardRecorder::~BoardRecorder() { Stop(); }

void BoardRecorder::OnChange(const BoardChange& change) {
    Lock lock(m_mutex);
    if (change.kind == BoardChange::kTile) {
        m_tiles[{change.tile.station, change.tile.fixture}] = change.tile;
    } else {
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
    std::vector<inventory::BoardTileRow> tileRows;
    for (const auto& entry : tiles)
        tileRows.push_back({entry.second.station, entry.second.fixture, TileJson(entry.second)});
    std::vector<inventory::BoardFinishRow> finishRows;
    for (const Finish& finish : finishes)
        finishRows.push_back(
            {0, finish.station, finish.fixture, finish.at, finish.passed, FinishJson(finish)});
    std::string error;
    bool ok = inventory::Guarded(&error, [&] {
        if (!m_inventory) m_inventory = inventory::Inventory::Open(m_dbUrl, "station", &error);
        return m_inventory && inventory::WriteBoardRows(m_inventory.get(), tileRows, finishRows, &error);
    });
    if (!ok) {
        m_inventory.reset();
        Lock lock(m_mutex);
        if (error != m_lastError) Complain("the board is not written to the database: " + error);
        m_lastError = error;
    }
    return ok;
}

void BoardRecorder::Run() {
    Lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock.Native(),
                    [this]() REQUIRES(m_mutex) { return m_stop || m_writtenSeq != m_queuedSeq; });
        if (m_writtenSeq == m_queuedSeq) return;  // stopped with nothing left
        auto tiles = std::move(m_tiles);
        auto finishes = std::move(m_finishes);
        m_tiles.clear();
        m_finishes.clear();
        uint64_t seq = m_queuedSeq;
        bool stopping = m_stop;
        lock.Unlock();
        bool ok = Write(tiles, finishes);
        lock.Relock();
        if (ok) {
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
        m_wake.wait_for(lock.Native(), m_retry, [this]() REQUIRES(m_mutex) { return m_stop; });
    }
}

bool BoardRecorder::Flush(std::chrono::milliseconds wait) {
    Lock lock(m_mutex);
    uint64_t target = m_queuedSeq;
    return m_written.wait_for(lock.Native(), wait,
                              [&]() REQUIRES(m_mutex) { return m_writtenSeq >= target; });
}

void BoardRecorder::Stop() {
    if (m_handle) m_board.Unsubscribe(m_handle);
    m_handle = 0;
    {
        Lock lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

uint64_t BoardRecorder::Dropped() const {
    Lock lock(m_mutex);
    return m_dropped;
}

std::string BoardRecorder::LastError() const {
    Lock lock(m_mutex);
    return m_lastError;
}

BoardFollower::BoardFollower(Board& board, std::string dbUrl, std::string since,
                             std::chrono::milliseconds interval)
    : m_board(board), m_dbUrl(std::move(dbUrl)), m_since(std::move(since)), m_interval(interval) {}

BoardFollower::~BoardFollower() { Stop(); }

bool BoardFollower::Poll(std::string* pError) {
    Lock lock(m_pollMutex);
    std::vector<inventory::BoardTileRow> tiles;
    std::vector<inventory::BoardFinishRow> finishes;
    if (!m_inventory) {
        std::unique_ptr<inventory::Inventory> opened;
        inventory::Guarded(pError, [&] {
            opened = inventory::Inventory::Open(m_dbUrl, "serve-web", pError);
            return opened != nullptr;
        });
        m_inventory = std::move(opened);
    }
    bool ok = m_inventory && inventory::ReadBoardTiles(m_inventory.get(), &tiles, pError) &&
              inventory::ReadBoardFinishes(m_inventory.get(), std::max<int64_t>(0, m_lastId - kLateWindow),
                                           m_since, kReadBatch, &finishes, pError);
    if (!ok) {
        m_inventory.reset();
        return false;
    }
    for (const inventory::BoardTileRow& row : tiles) {
        std::string& known = m_tiles[{row.station, row.fixture}];
        Tile tile;
        if (known == row.text || !TileFromJson(row.text, &tile)) continue;
        known = row.text;
        // The row's key names the tile, whatever its text says.
        tile.station = row.station;
        tile.fixture = row.fixture;
        m_board.SetTile(tile);
    }
    for (const inventory::BoardFinishRow& row : finishes) {
        if (!m_seen.insert(row.id).second) continue;
        m_lastId = std::max(m_lastId, row.id);
        Finish finish;
        if (FinishFromJson(row.text, &finish)) m_board.AddFinish(finish);
    }
    while (!m_seen.empty() && *m_seen.begin() <= m_lastId - kLateWindow) m_seen.erase(m_seen.begin());
    return true;
}

void BoardFollower::Start() {
    m_thread = std::thread([this] {
        Lock lock(m_stopMutex);
        while (!m_stop) {
            lock.Unlock();
            std::string error;
            if (!Poll(&error) && error != m_lastError) Complain("the line's board cannot be read: " + error);
            m_lastError = error;
            lock.Relock();
            m_stopWake.wait_for(lock.Native(), m_interval, [this]() REQUIRES(m_stopMutex) { return m_stop; });
        }
    });
}

void BoardFollower::Stop() {
    {
        Lock lock(m_stopMutex);
        m_stop = true;
        m_stopWake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace zz::pc::web
