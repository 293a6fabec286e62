/*
 * Keeps a station board in memory (tiles, pass and fail counts, hourly counts, last failures, a
 * tally of failure causes) and tells listeners of its changes. A change is made under the
 * listeners' lock and then the board's, takes the next sequence number, and is handed out as a
 * copy once the board's lock is released. The getters need just the board's lock, so a listener
 * may call them while it is being told.
 */
#include "pc_board.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace zz::pc {

const char* TileStateName(TileState state) {
    switch (state) {
        case TileState::kOffline:
            return "offline";
        case TileState::kWaiting:
            return "waiting";
        case TileState::kRunning:
            return "running";
        case TileState::kPass:
            return "pass";
        case TileState::kFail:
            return "fail";
    }
    // Reached by a value that no case names; without a default label, a compiler can warn about a
    // state left out above.
    return "offline";
}

// The hour a time falls in: "2026-12-25T10:42:07Z" gives "2026-12-25T10:00:00Z". Only the length,
// the T and the Z are checked, and other text gives "", which AddFinish leaves out of the hourly
// counts.
std::string HourOf(const std::string& isoUtc) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (isoUtc.size() != 20 || isoUtc[10] != 'T' || isoUtc[19] != 'Z') return "";
    return isoUtc.substr(0, 13) + ":00:00Z";
}

Board::Board() {
    // Random enough that two runs of one station never share it.
    std::random_device device;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    char text[40];
    // Sixteen hex digits: a random number mixed with the process id, then the clock with its high
    // half folded into the low.
    snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(device() ^ static_cast<unsigned>(getpid())),
             static_cast<unsigned>(now ^ (now >> 32)));
    m_epochBase = text;
}

// Changes are published in the order of their sequence numbers: the
// listeners' lock is taken before the board's, and held until every
// listener has seen the change.
void Board::SetTile(const Tile& tile) {
    Lock publishing(m_listenersMutex);
    BoardChange change;
    {
        Lock lock(m_mutex);
        auto key = std::make_pair(tile.station, tile.fixture);
        auto it = m_tileIndex.find(key);
        if (it == m_tileIndex.end()) {
            // The size before the push is the position the new tile gets. A known tile is replaced
            // in place, so the order of tiles stays.
            m_tileIndex.emplace(key, m_tiles.size());
            m_tiles.push_back(tile);
        } else {
            m_tiles[it->second] = tile;
        }
        change.seq = ++m_seq;
        change.kind = BoardChange::kTile;
        change.tile = tile;
    }
    Publish(change);
}

bool Board::EditTile(const std::string& station, const std::string& fixture,
                     const std::function<bool(Tile&)>& edit) {
    Lock publishing(m_listenersMutex);
    BoardChange change;
    {
        Lock lock(m_mutex);
        auto it = m_tileIndex.find(std::make_pair(station, fixture));
        if (it == m_tileIndex.end()) return false;
        Tile& tile = m_tiles[it->second];
        // The callback works on the live tile under both locks. Returning false publishes nothing
        // but undoes nothing either, so it must then leave the tile unchanged; station and fixture
        // must stay as they are, since the index is keyed by them.
        if (!edit(tile)) return true;
        change.seq = ++m_seq;
        change.kind = BoardChange::kTile;
        change.tile = tile;
    }
    Publish(change);
    return true;
}

void Board::AddFinish(const Finish& finish) {
    Lock publishing(m_listenersMutex);
    BoardChange change;
    {
        Lock lock(m_mutex);
        (finish.passed ? m_counts.passed : m_counts.failed)++;
        // A station's fault counts as failed but stays out of the first-run figures. First runs
        // ending in a pass, a failure and a station fault give passed 1, failed 2, stationFailed
        // 1, firstRuns 2, firstRunsPassed 1.
        const bool stationFault = !finish.passed && finish.stationFault;
        if (stationFault) m_counts.stationFailed++;
        if (finish.firstRun && !stationFault) {
            m_counts.firstRuns++;
            if (finish.passed) m_counts.firstRunsPassed++;
        }
        std::string hour = HourOf(finish.at);
        if (!hour.empty()) {
            HourCount& count = m_hours[hour];
            count.hour = hour;
            (finish.passed ? count.passed : count.failed)++;
        }
        if (!finish.passed) {
            m_pareto.Add(finish.failedStep, finish.outOfLimits);
            m_failures.push_front(finish);
            if (m_failures.size() > kLastFailures) m_failures.pop_back();
        }
        change.seq = ++m_seq;
        change.kind = BoardChange::kFinish;
        change.finish = finish;
    }
    Publish(change);
}

void Board::ResetCounts() {
    Lock publishing(m_listenersMutex);
    BoardChange change;
    {
        Lock lock(m_mutex);
        m_counts = ShiftCounts();
        m_hours.clear();
        m_failures.clear();
        m_pareto = ParetoTally();
        m_generation++;
        change.seq = ++m_seq;
        change.kind = BoardChange::kEpoch;
        // Put together here because Epoch() takes the lock this block already holds. The sequence
        // number goes on rising across epochs.
        change.epoch = m_epochBase + "." + std::to_string(m_generation);
    }
    Publish(change);
}

void Board::RemoveStation(const std::string& station) {
    Lock publishing(m_listenersMutex);
    BoardChange change;
    {
        Lock lock(m_mutex);
        std::vector<Tile> kept;
        m_tileIndex.clear();
        for (Tile& tile : m_tiles) {
            if (tile.station == station) continue;
            // Positions shift when tiles go, so the index is rebuilt: removing A from A, B, A
            // moves B from 1 to 0. The key is copied before the tile is moved from.
            m_tileIndex.emplace(std::make_pair(tile.station, tile.fixture), kept.size());
            kept.push_back(std::move(tile));
        }
        m_tiles.swap(kept);
        m_generation++;
        change.seq = ++m_seq;
        change.kind = BoardChange::kEpoch;
        change.epoch = m_epochBase + "." + std::to_string(m_generation);
    }
    Publish(change);
}

// The caller holds the listeners' lock, so a slow listener holds up every other change.
void Board::Publish(const BoardChange& change) {
    for (auto& entry : m_listeners) entry.second(change);
}

std::vector<Tile> Board::Tiles() const {
    Lock lock(m_mutex);
    return m_tiles;
}

ShiftCounts Board::Counts() const {
    Lock lock(m_mutex);
    return m_counts;
}

std::vector<HourCount> Board::Hours() const {
    Lock lock(m_mutex);
    std::vector<HourCount> hours;
    for (const auto& entry : m_hours) hours.push_back(entry.second);  // the map keeps them oldest first
    return hours;
}

std::vector<Finish> Board::LastFailures() const {
    Lock lock(m_mutex);
    return std::vector<Finish>(m_failures.begin(), m_failures.end());
}

ParetoTally Board::Pareto() const {
    Lock lock(m_mutex);
    return m_pareto;
}

// One failed TV adds one for each name given, so the counts can sum to more than the failed TVs;
// without names, the step is counted under an empty one.
void ParetoTally::Add(const std::string& step, const std::vector<std::string>& outOfLimits) {
    ++m_failedTvs;
    if (outOfLimits.empty()) ++m_counts[{step, std::string()}];
    for (const std::string& name : outOfLimits) ++m_counts[{step, name}];
}

std::vector<ParetoCount> ParetoTally::Ranked() const {
    std::vector<ParetoCount> ranked;
    for (const auto& entry : m_counts)
        ranked.push_back({entry.first.first, entry.first.second, entry.second});
    // The map gives step and name order; a stable sort keeps it among equal counts.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const ParetoCount& a, const ParetoCount& b) { return a.count > b.count; });
    return ranked;
}

// Each getter locks for itself, so changes can fall between two calls. State read after Seq() is
// at least as new as that number.
uint64_t Board::Seq() const {
    Lock lock(m_mutex);
    return m_seq;
}

std::string Board::Epoch() const {
    Lock lock(m_mutex);
    return m_epochBase + "." + std::to_string(m_generation);
}

int Board::Subscribe(Listener listener) {
    Lock lock(m_listenersMutex);
    int handle = m_nextHandle++;
    m_listeners.emplace(handle, std::move(listener));
    return handle;
}

// Waits for a publish under way on another thread, so after it returns the listener is not called
// again.
void Board::Unsubscribe(int handle) {
    Lock lock(m_listenersMutex);
    m_listeners.erase(handle);
}

}  // namespace zz::pc
