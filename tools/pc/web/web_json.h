// The board as JSON, for the page and for the database of a line: a tile,
// a finished TV, the whole board, one change of the event stream.
#ifndef ZUZUZIZEZAZ_WEB_JSON_H
#define ZUZUZIZEZAZ_WEB_JSON_H

#include <string>
#include <utility>
#include <vector>

#include "pc_board.h"

namespace zz::pc::web {

// Text that is not UTF-8 is replaced, never refused: a fixture name or a
// TV's answer can hold any byte.
std::string TileJson(const Tile& tile);
std::string FinishJson(const Finish& finish);
// What a page cannot vouch for: the database its board is read from (a
// line's page) and the stations whose heartbeat stopped. A station's own
// page holds its board itself and is always healthy.
struct Health {
    bool database = true;
    std::string databaseSince;   // when not: the last good read (UTC ISO 8601, empty: none)
    std::string databaseReason;  // when not: why, without any connection detail
    // Station and its last heartbeat (UTC ISO 8601): "not reporting since".
    std::vector<std::pair<std::string, std::string>> silent;
};
std::string HealthJson(const Health& health);

// The tiles, the shift's counts with the first-pass yield, TVs per hour,
// the last failures, the board's sequence number and epoch, and its health.
std::string BoardJson(const Board& board, const Health& health = Health());
// One event of the stream: {"seq":N,"type":"tile","tile":{...}} or
// {"seq":N,"type":"finish","finish":{...}} or {"seq":N,"type":"epoch",
// "epoch":"..."} (tiles went away: the page reloads), with "atMs", the wall-clock
// time of the change in milliseconds since 1970 (what a client measures the
// stream's delay against).
std::string ChangeJson(const BoardChange& change, double atMs);

// Back from TileJson / FinishJson (a line's database keeps them so); false
// for text that is not such an object.
bool TileFromJson(const std::string& text, Tile* pTile);
bool FinishFromJson(const std::string& text, Finish* pFinish);

}  // namespace zz::pc::web

#endif
