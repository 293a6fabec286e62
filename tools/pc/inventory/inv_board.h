// The live board of every station of a line, as the line's database keeps
// it (tables board_tiles and board_finishes): each tile's latest state and
// every TV a fixture finished. The store keeps the text its writer made of
// each (the web page's JSON) and reads nothing into it.
#ifndef ZUZUZIZEZAZ_INV_BOARD_H
#define ZUZUZIZEZAZ_INV_BOARD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "inventory.h"

namespace zz::pc::inventory {

struct BoardTileRow {
    std::string station, fixture;
    std::string text;
    std::string changedAt;  // read back: when its row was last written (UTC ISO 8601)
};

struct BoardFinishRow {
    int64_t id = 0;  // given by the store; read back in the order rows were added
    std::string station, fixture;
    std::string at;  // UTC ISO 8601
    bool passed = false;
    std::string text;
};

// Sets each tile's row (one a station and fixture), all stamped with one
// time, and adds the finished TVs, in one transaction; with `replacing`, the
// rows of that station go first (what an earlier run of it left). False
// with the reason.
bool WriteBoardRows(Inventory* pInventory, const std::string& replacing,
                    const std::vector<BoardTileRow>& tiles, const std::vector<BoardFinishRow>& finishes,
                    std::string* pError);

// Every tile, by station and fixture.
bool ReadBoardTiles(Inventory* pInventory, std::vector<BoardTileRow>* pTiles, std::string* pError);

// At most `limit` finished TVs with an id above `afterId` that finished at
// or after `since` (empty: ever), by id; each with its id and text.
bool ReadBoardFinishes(Inventory* pInventory, int64_t afterId, const std::string& since, int64_t limit,
                       std::vector<BoardFinishRow>* pFinishes, std::string* pError);

}  // namespace zz::pc::inventory

#endif
