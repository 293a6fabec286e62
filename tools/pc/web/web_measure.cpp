/*
 * Works out how the values of each numeric measurement are spread over a set of TV records, and
 * writes that as JSON. MeasurementsJson collects the names, summarizes the records for each one,
 * sorts the values into bins and hands the same values to MeasurementWarning. The order of the
 * records matters, because the warning takes the last values for the latest.
 * ParseMeasurementsQuery stands apart and checks the parameters of the request.
 */
#include "web_measure.h"

#include <math.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "inventory.h"
#include "pc_measure.h"
#include "records_measure.h"

namespace zz::pc::web {

namespace {

using json = nlohmann::json;

// JSON has no NaN or infinity, so such a statistic goes out as null, as does one that could not be
// worked out.
json Finite(bool have, double value) { return have && std::isfinite(value) ? json(value) : json(nullptr); }

}  // namespace

std::string MeasurementWarning(const std::vector<double>& values, double low, double high, double cpkWarn) {
    const MeasureStats stats = Statistics(values, true, low, high, 0);
    char text[160];
    // Cpk is judged first, and its warning hides a drift of the mean: one text at most comes back.
    if (stats.haveCpk && stats.cpk < cpkWarn) {
        snprintf(text, sizeof text, "Cpk %.2f is below %.2f", stats.cpk, cpkWarn);
        return text;
    }
    // 40 values give the last 10, 8 values give the last 5. Fewer than 5 values are too few to
    // judge a drift, and limits without a span would divide by zero below.
    const size_t recent = std::max<size_t>(5, values.size() / 4);
    if (values.size() < recent || high <= low) return std::string();
    double sum = 0;
    for (size_t i = values.size() - recent; i < values.size(); ++i) sum += values[i];
    const double mean = sum / static_cast<double>(recent);
    // With limits 10 and 20 and a recent mean of 18 this is (18 - 15) / 5 = 0.6, reported as 60%
    // of the way to the upper limit. A mean of 12.5 gives exactly -0.5 and does not warn yet.
    const double toward = (mean - (low + high) / 2) / ((high - low) / 2);  // -1 at LO, 1 at HI
    if (fabs(toward) <= 0.5) return std::string();
    snprintf(text, sizeof text, "the mean of the last %zu values, %.6g, is %.0f%% of the way to %s", recent,
             mean, fabs(toward) * 100, toward > 0 ? "the upper limit" : "the lower limit");
    return text;
}

std::string MeasurementsJson(const std::vector<inventory::TvRecord>& records, double cpkWarn) {
    // A name is listed once, if at least one record holds it as something other than text.
    std::vector<std::string> names;
    for (const inventory::TvRecord& record : records)
        for (const inventory::RecordMeasurement& m : record.measurements)
            if (m.value.kind != "text" && std::find(names.begin(), names.end(), m.value.name) == names.end())
                names.push_back(m.value.name);
    std::sort(names.begin(), names.end());
    json list = json::array();
    for (const std::string& name : names) {
        const inventory::MeasurementSummary summary = inventory::SummarizeMeasurement(records, name);
        if (summary.kind == "text") continue;  // the latest values are text: no distribution
        const MeasureStats& st = summary.stats;
        std::vector<double> values;
        for (const auto& v : summary.values) values.push_back(MeasuredNumber(summary.kind, v.value));
        const double low = st.low, high = st.high;
        // Equal limits have no span to divide; a width of 1 avoids a division by zero, and a value
        // right on them falls in bin 1.
        const double width = high > low ? (high - low) / kLimitBins : 1;
        std::vector<size_t> counts(kLimitBins + 2, 0);
        // With limits 10 and 20 the width is 1: 9.2 goes to bin 0, 13.5 to bin 4, 25 to bin 11.
        // The value 20 would come to 11 as well, and the minimum keeps it in bin 10, inside the
        // limits. Bin i starts at "from" + i * "width", though the outer two hold everything
        // beyond.
        for (double v : values) {
            // Bin 0 below LO, 1..kLimitBins the limits' span (HI in the last), kLimitBins + 1 above HI.
            size_t bin = v < low ? 0
                         : v > high
                             ? kLimitBins + 1
                             : std::min<size_t>(kLimitBins, 1 + static_cast<size_t>((v - low) / width));
            ++counts[bin];
        }
        const std::string warning = MeasurementWarning(values, low, high, cpkWarn);
        list.push_back({{"name", name},
                        {"unit", summary.unit},
                        {"low", summary.low},
                        {"high", summary.high},
                        {"count", st.count},
                        {"outside", st.outside},
                        {"mean", Finite(true, st.mean)},
                        {"stddev", Finite(true, st.stddev)},
                        {"min", Finite(true, st.min)},
                        {"max", Finite(true, st.max)},
                        {"cpk", Finite(st.haveCpk, st.cpk)},
                        {"bins", {{"from", low - width}, {"width", width}, {"counts", counts}}},
                        {"warning", warning.empty() ? json(nullptr) : json(warning)}});
    }
    return json{{"cpk_warning", cpkWarn}, {"measurements", list}}.dump(-1, ' ', false,
                                                                       json::error_handler_t::replace);
}

bool ParseMeasurementsQuery(const std::multimap<std::string, std::string>& params, std::string* pSince,
                            std::string* pReason) {
    // Cleared first, so that true with an empty `*pSince` means no time was asked for. After false
    // its content must not be used: a good since may have been stored before another parameter was
    // refused.
    pSince->clear();
    for (const auto& param : params) {
        // The multimap keeps repeated parameters, so a second since is seen here and refused
        // rather than one of the two being picked.
        if (param.first != "since" || params.count("since") > 1) {
            *pReason = "the measurements take one parameter at most: since (a UTC date or time)";
            return false;
        }
        if (!inventory::IsUtcTime(param.second)) {
            *pReason = "since takes a UTC date or time: 2026-12-25 or 2026-12-25T10:00:00Z";
            return false;
        }
        *pSince = param.second;
    }
    return true;
}

}  // namespace zz::pc::web
