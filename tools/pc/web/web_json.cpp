/*
 * Turns tiles, finishes, health and the whole board into JSON text, and reads tiles and finishes
 * back from it. The writers build their objects through shared helpers, so a tile has the same
 * members alone, within the board and in a change of the stream, and Dump makes the text at the
 * end. The readers go the other way: Parse lets only an object through, Take checks the type of
 * each member, and the caller's struct is written once all of them have passed. No state is kept
 * between calls.
 */
#include "web_json.h"

#include <nlohmann/json.hpp>

namespace zz::pc::web {

namespace {

using json = nlohmann::json;

// The library's default handler throws at a byte that is not UTF-8; this one writes U+FFFD in its
// place. An indent of -1 keeps the text on one line, as a line break inside a string comes out
// escaped.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Matches against TileStateName itself, so the writer and the reader cannot disagree on a name. A
// state added to the enum has to join this list too, or TileFromJson refuses its tiles. Without a
// match `*pState` stays as it was.
bool ParseState(const std::string& name, TileState* pState) {
    for (TileState state : {TileState::kOffline, TileState::kWaiting, TileState::kRunning, TileState::kPass,
                            TileState::kFail}) {
        if (name == TileStateName(state)) {
            *pState = state;
            return true;
        }
    }
    return false;
}

// TileFromJson looks for these same keys. A key renamed on one side only raises no error there,
// since a missing member is allowed: the field silently keeps its default.
json TileObject(const Tile& t) {
    return json{{"station", t.station},
                {"fixture", t.fixture},
                {"port", t.port},
                {"state", TileStateName(t.state)},
                {"since", t.since},
                {"step", t.step},
                {"steps", t.steps},
                {"stepName", t.stepName},
                {"keyDone", t.keyDone},
                {"keyTotal", t.keyTotal},
                {"lastVerdict", t.lastVerdict},
                {"failedStep", t.failedStep},
                {"reason", t.reason},
                {"outcome", t.outcome},
                {"recordId", t.recordId},
                {"tvs", t.tvs},
                {"passed", t.passed},
                {"failed", t.failed},
                {"note", t.note}};
}

json FinishObject(const Finish& f) {
    return json{{"station", f.station}, {"fixture", f.fixture},   {"at", f.at},
                {"passed", f.passed},   {"firstRun", f.firstRun}, {"failedStep", f.failedStep},
                {"reason", f.reason},   {"outcome", f.outcome},   {"recordId", f.recordId},
                {"mac", f.mac},         {"serial", f.serial},     {"stationFault", f.stationFault}};
}

// With 20 first runs, 17 of them passed, the yield is 17.0 / 20 = 0.85. With no first run it is
// null, which a page can tell from a yield of 0.
json CountsObject(const ShiftCounts& c) {
    json counts{{"passed", c.passed},
                {"failed", c.failed},
                {"firstRuns", c.firstRuns},
                {"firstRunsPassed", c.firstRunsPassed},
                {"stationFailed", c.stationFailed}};
    // The share of TVs that passed at their first run; null before any.
    counts["firstPassYield"] =
        c.firstRuns ? json(static_cast<double>(c.firstRunsPassed) / c.firstRuns) : json();
    return counts;
}

// Reads `object[key]` into `*pOut` when it has the right type; a missing
// member leaves the default.
template <typename T>
bool Take(const json& object, const char* key, T* pOut) {
    auto it = object.find(key);
    // Text stored before a member existed can therefore still be read.
    if (it == object.end()) return true;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
    } else {
        // Numbers have to be whole and not negative: the parser marks 7 as unsigned, but not -1 or
        // 7.0, so those are refused.
        if (!it->is_number_unsigned()) return false;
    }
    *pOut = it->get<T>();
    return true;
}

json Parse(const std::string& text) {
    // Without exceptions, broken text gives a discarded value, which is not an object; it ends as
    // null, just like a valid array or number, and the readers need one test for all of them.
    json value = json::parse(text, nullptr, false);
    return value.is_object() ? value : json();
}

}  // namespace

std::string TileJson(const Tile& tile) { return Dump(TileObject(tile)); }
std::string FinishJson(const Finish& finish) { return Dump(FinishObject(finish)); }

namespace {

json HealthObject(const Health& health) {
    // Made an array at once, so that an empty list is written as [] and not as null. BoardJson
    // does the same with its lists.
    json silent = json::array();
    for (const auto& station : health.silent)
        silent.push_back({{"station", station.first}, {"since", station.second}});
    json database{{"ok", health.database}};
    // A healthy database has "ok" alone; "since" and "reason" are there only when "ok" is false,
    // so a client tests "ok" first.
    if (!health.database) {
        database["since"] = health.databaseSince;
        database["reason"] = health.databaseReason;
    }
    return json{{"database", database}, {"silent", silent}};
}

}  // namespace

std::string HealthJson(const Health& health) { return Dump(HealthObject(health)); }

std::string BoardJson(const Board& board, const Health& health) {
    // The sequence number is read first: a change that lands while the
    // rest is read is then seen again on the stream, never missed.
    uint64_t seq = board.Seq();
    // Say seq was read as 41 and change 42 lands now: the tiles below may already hold it, and the
    // stream still sends 42 after 41. The page must bear meeting a change twice.
    std::string epoch = board.Epoch();
    json tiles = json::array(), hours = json::array(), failures = json::array();
    for (const Tile& tile : board.Tiles()) tiles.push_back(TileObject(tile));
    for (const HourCount& hour : board.Hours())
        hours.push_back({{"hour", hour.hour}, {"passed", hour.passed}, {"failed", hour.failed}});
    for (const Finish& finish : board.LastFailures()) failures.push_back(FinishObject(finish));
    return Dump(json{{"seq", seq},
                     {"epoch", epoch},
                     {"health", HealthObject(health)},
                     {"tiles", tiles},
                     {"counts", CountsObject(board.Counts())},
                     {"hours", hours},
                     {"lastFailures", failures}});
}

std::string ChangeJson(const BoardChange& change, double atMs) {
    if (change.kind == BoardChange::kTile)
        return Dump(
            json{{"seq", change.seq}, {"atMs", atMs}, {"type", "tile"}, {"tile", TileObject(change.tile)}});
    if (change.kind == BoardChange::kEpoch)
        return Dump(json{{"seq", change.seq}, {"atMs", atMs}, {"type", "epoch"}, {"epoch", change.epoch}});
    // Any kind other than a tile or an epoch is written as a finish, so a new kind needs its own
    // branch above this line.
    return Dump(json{
        {"seq", change.seq}, {"atMs", atMs}, {"type", "finish"}, {"finish", FinishObject(change.finish)}});
}

bool TileFromJson(const std::string& text, Tile* pTile) {
    json o = Parse(text);
    if (o.is_null()) return false;
    // Filled aside and copied only on success: a bad member halfway leaves the caller's tile
    // untouched.
    Tile t;
    std::string state;
    // The chain stops at the first member that fails. The state is the one member without a
    // default: when it is missing, the empty name still goes to ParseState, which accepts only
    // what TileStateName gives.
    bool ok = Take(o, "station", &t.station) && Take(o, "fixture", &t.fixture) && Take(o, "port", &t.port) &&
              Take(o, "state", &state) && ParseState(state, &t.state) && Take(o, "since", &t.since) &&
              Take(o, "step", &t.step) && Take(o, "steps", &t.steps) && Take(o, "stepName", &t.stepName) &&
              Take(o, "keyDone", &t.keyDone) && Take(o, "keyTotal", &t.keyTotal) &&
              Take(o, "lastVerdict", &t.lastVerdict) && Take(o, "failedStep", &t.failedStep) &&
              Take(o, "reason", &t.reason) && Take(o, "outcome", &t.outcome) &&
              Take(o, "recordId", &t.recordId) && Take(o, "tvs", &t.tvs) && Take(o, "passed", &t.passed) &&
              Take(o, "failed", &t.failed) && Take(o, "note", &t.note);
    if (ok) *pTile = t;
    return ok;
}

// Works as TileFromJson does, but demands no member: an empty object gives a default Finish and
// true. Members it does not know are ignored.
bool FinishFromJson(const std::string& text, Finish* pFinish) {
    json o = Parse(text);
    if (o.is_null()) return false;
    Finish f;
    bool ok = Take(o, "station", &f.station) && Take(o, "fixture", &f.fixture) && Take(o, "at", &f.at) &&
              Take(o, "passed", &f.passed) && Take(o, "firstRun", &f.firstRun) &&
              Take(o, "failedStep", &f.failedStep) && Take(o, "reason", &f.reason) &&
              Take(o, "outcome", &f.outcome) && Take(o, "recordId", &f.recordId) && Take(o, "mac", &f.mac) &&
              Take(o, "serial", &f.serial) && Take(o, "stationFault", &f.stationFault);
    if (ok) *pFinish = f;
    return ok;
}

}  // namespace zz::pc::web
