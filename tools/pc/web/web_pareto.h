// GET /api/pareto: the shift's failures by where they happened, highest
// first: a failed TV under its failed step, or under each value that step
// measured outside its limits. A station counts the TVs of its own board;
// a line's page counts the TV records of its database.
#ifndef ZUZUZIZEZAZ_WEB_PARETO_H
#define ZUZUZIZEZAZ_WEB_PARETO_H

#include <string>
#include <vector>

#include "inv_records.h"
#include "pc_board.h"

namespace zz::pc::web {

// The failed records (result "failed") of `records`, each under its first
// failed step and the values of that step outside their limits.
ParetoTally ParetoOfRecords(const std::vector<inventory::TvRecord>& records);

// {"failed": TVS, "causes": [{"step", "measurement" (null: none), "count"}]},
// highest count first.
std::string ParetoJson(const ParetoTally& tally);

}  // namespace zz::pc::web

#endif
