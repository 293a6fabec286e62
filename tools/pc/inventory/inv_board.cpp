/*
 * Keeps the line's board in two tables: one row for each fixture's tile, overwritten in place, and
 * a growing list of finished TVs. A writer sends both in one transaction, so a reader does not see
 * half an update. Readers take all tiles at once but follow the finishes by id, passing the last
 * id they saw.
 */
#include "inv_board.h"

#include <stdlib.h>

namespace zz::pc::inventory {

bool WriteBoardRows(Inventory* pInventory, const std::string& replacing,
                    const std::vector<BoardTileRow>& tiles, const std::vector<BoardFinishRow>& finishes,
                    std::string* pError) {
    return Guarded(pError, [&] {
        Db& db = pInventory->Database();
        // Rolls back in its destructor if a statement throws before Commit.
        WriteTransaction transaction(&db);
        const std::string now = Inventory::NowUtc();
        // Must precede the inserts, or it would delete the new tiles too. Finished TVs stay.
        if (!replacing.empty()) db.Execute("DELETE FROM board_tiles WHERE station = $1", {replacing});
        for (const BoardTileRow& tile : tiles) {
            // If a fixture comes twice in `tiles`, the later one wins.
            db.Execute(
                "INSERT INTO board_tiles (station, fixture, tile, changed_at) VALUES ($1, $2, $3, $4) "
                "ON CONFLICT (station, fixture) DO UPDATE SET tile = excluded.tile, changed_at = "
                "excluded.changed_at",
                {tile.station, tile.fixture, tile.text, now});
        }
        for (const BoardFinishRow& finish : finishes)
            db.Execute(
                "INSERT INTO board_finishes (station, fixture, at, passed, finish) VALUES ($1, $2, $3, $4, "
                "$5)",
                {finish.station, finish.fixture, finish.at, int64_t{finish.passed}, finish.text});
        transaction.Commit();
        return true;
    });
}

bool ReadBoardTiles(Inventory* pInventory, std::vector<BoardTileRow>* pTiles, std::string* pError) {
    // Query returns all rows or throws, so a failed read leaves the list empty.
    pTiles->clear();
    return Guarded(pError, [&] {
        for (const Row& row : pInventory->Database().Query(
                 "SELECT station, fixture, tile, changed_at FROM board_tiles ORDER BY station, fixture")) {
            if (row[0] && row[1] && row[2] && row[3]) pTiles->push_back({*row[0], *row[1], *row[2], *row[3]});
        }
        return true;
    });
}

bool ReadBoardFinishes(Inventory* pInventory, int64_t afterId, const std::string& since, int64_t limit,
                       std::vector<BoardFinishRow>* pFinishes, std::string* pError) {
    pFinishes->clear();
    return Guarded(pError, [&] {
        // With ids 41, 43 and 44, afterId 40 and limit 2 give 41 and 43; the next call passes 43.
        // Times compare as text, which suits ISO 8601 in one form.
        for (const Row& row : pInventory->Database().Query(
                 "SELECT id, finish FROM board_finishes WHERE id > $1 AND at >= $2 ORDER BY id LIMIT $3",
                 {afterId, since, limit})) {
            if (!row[0] || !row[1]) continue;
            BoardFinishRow finish;
            finish.id = strtoll(row[0]->c_str(), nullptr, 10);
            finish.text = *row[1];
            pFinishes->push_back(std::move(finish));
        }
        return true;
    });
}

}  // namespace zz::pc::inventory
