/*
 * Sorts failed TVs by cause: ParetoOfRecords picks the failed step and its values outside the
 * limits from each failed record and adds them to a ParetoTally, which ParetoJson writes out in
 * the order the tally ranks them.
 */
#include "web_pareto.h"

#include <nlohmann/json.hpp>

namespace zz::pc::web {

ParetoTally ParetoOfRecords(const std::vector<inventory::TvRecord>& records) {
    ParetoTally tally;
    for (const inventory::TvRecord& record : records) {
        if (record.result != "failed") continue;
        // A run stops at its first failed step; the board names the same one.
        const inventory::RecordStep* pFailed = nullptr;
        for (const inventory::RecordStep& step : record.steps) {
            // Only the start is compared, so an outcome with more text after "failed" counts too;
            // a shorter one simply does not match.
            if (step.outcome.compare(0, 6, "failed") == 0) {
                pFailed = &step;
                break;
            }
        }
        std::vector<std::string> outside;
        if (pFailed != nullptr)
            for (const inventory::RecordMeasurement& m : record.measurements)
                if (m.line == pFailed->line && !m.value.inLimits) outside.push_back(m.value.name);
        // A failed record in which no step failed is still added, under an empty step name and
        // without measurements, rather than dropped.
        tally.Add(pFailed != nullptr ? pFailed->command : std::string(), outside);
    }
    return tally;
}

std::string ParetoJson(const ParetoTally& tally) {
    using json = nlohmann::json;
    json causes = json::array();
    for (const ParetoCount& c : tally.Ranked())
        causes.push_back({{"step", c.step},
                          {"measurement", c.measurement.empty() ? json(nullptr) : json(c.measurement)},
                          {"count", c.count}});
    return json{{"failed", tally.FailedTvs()}, {"causes", causes}}.dump(-1, ' ', false,
                                                                        json::error_handler_t::replace);
}

}  // namespace zz::pc::web
