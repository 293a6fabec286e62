// The board as JSON, for the page and for the database of a line: a tile,
// a finished TV, the whole board, one change of the event stream.
#ifndef ZUZUZIZEZAZ_WEB_JSON_H
#define ZUZUZIZEZAZ_WEB_JSON_H

#include <string>

#include "pc_board.h"

namespace zz::pc::web {

// Text that is not UTF-8 is replaced, never refused: a fixture name or a
// TV's answer can hold any byte.
std::string TileJson(const Tile& tile);
std::string FinishJson(const Finish& finish);
// The tiles, the shift's counts with the first-pass yield, TVs per hour,
// the last failures and the board's sequence number.
std::string BoardJson(const Board& board);
// One event of the stream: {"seq":N,"type":"tile","tile":{...}} or
// {"seq":N,"type":"finish","finish":{...}}, with "atMs", the wall-clock
// time of the change in milliseconds since 1970 (what a client measures the
// stream's delay against).
std::string ChangeJson(const BoardChange& change, double atMs);

// Back from TileJson / FinishJson (a line's database keeps them so); false
// for text that is not such an object.
bool TileFromJson(const std::string& text, Tile* pTile);
bool FinishFromJson(const std::string& text, Finish* pFinish);

}  // namespace zz::pc::web

#endif
