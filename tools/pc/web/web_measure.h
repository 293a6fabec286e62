// GET /api/measurements: per measurement of the TV records its values'
// distribution over the shift (a histogram over its limits), its statistics
// and a warning when Cpk falls below a threshold or the recent mean drifts
// toward a limit; for the page's charts.
#ifndef ZUZUZIZEZAZ_WEB_MEASURE_H
#define ZUZUZIZEZAZ_WEB_MEASURE_H

#include <map>
#include <string>
#include <vector>

#include "inv_records.h"

namespace zz::pc::web {

// The histogram's bins: the span between the limits in kLimitBins, one more
// bin each side for the values beyond them.
constexpr size_t kLimitBins = 10;

// Why a numeric measurement's values warn, empty when they do not: Cpk
// below `cpkWarn`, or the mean of the latest quarter of the values (at
// least 5) more than half the way from the limits' middle to a limit.
std::string MeasurementWarning(const std::vector<double>& values, double low, double high, double cpkWarn);

// The JSON of every numeric measurement the records (oldest first) hold:
// {"cpk_warning": 1.33, "measurements": [{"name", "unit", "low", "high",
// "count", "outside", "mean", "stddev", "min", "max", "cpk", "bins":
// {"from", "width", "counts": [...]}, "warning"}]}, by name.
std::string MeasurementsJson(const std::vector<inventory::TvRecord>& records, double cpkWarn);

// The parameters of GET /api/measurements: none, or since (a UTC date or
// time); false with the reason for anything else.
bool ParseMeasurementsQuery(const std::multimap<std::string, std::string>& params, std::string* pSince,
                            std::string* pReason);

}  // namespace zz::pc::web

#endif
