/*
 * Gathers the values of one named measurement from a list of records and shows them as text or as
 * JSON. SummarizeMeasurement goes through the list once, and the two output functions only read
 * the summary it returns. Kind, limits, unit and pattern are overwritten at each match, so the
 * last match speaks for them all; the list must come oldest first for that to be the latest.
 */
#include "records_measure.h"

#include <math.h>
#include <stdio.h>

#include <nlohmann/json.hpp>

#include "pc_identity.h"

namespace zz::pc::inventory {

namespace {

using json = nlohmann::json;

// Six significant digits: 123.456789 becomes "123.457".
std::string Number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%.6g", value);
    return text;
}

json NumberOrNull(bool have, double value) { return have ? json(value) : json(nullptr); }

}  // namespace

MeasurementSummary SummarizeMeasurement(const std::vector<TvRecord>& records, const std::string& name) {
    MeasurementSummary summary;
    summary.name = name;
    std::vector<double> numbers;
    size_t outside = 0;
    for (const TvRecord& record : records) {
        for (const RecordMeasurement& m : record.measurements) {
            const Measurement& v = m.value;
            if (v.name != name) continue;
            summary.kind = v.kind;
            summary.low = v.low;
            summary.high = v.high;
            summary.unit = v.unit;
            summary.pattern = v.pattern;
            // The verdict is the one recorded with the value. Values are not judged again by the
            // latest limits, so one that held to older, wider limits still counts as inside.
            summary.values.push_back({record.id, record.startedAt, v.value, v.inLimits});
            if (!v.inLimits) ++outside;
            if (v.kind != "text") numbers.push_back(MeasuredNumber(v.kind, v.value));
        }
    }
    // False when nothing matched as well as for text; the limits are then passed as 0 instead of
    // being read as numbers.
    const bool numeric = !summary.kind.empty() && summary.kind != "text";
    summary.stats = Statistics(numbers, numeric, numeric ? MeasuredNumber(summary.kind, summary.low) : 0,
                               numeric ? MeasuredNumber(summary.kind, summary.high) : 0, outside);
    // Text values never enter `numbers`, so the count comes from `values`: three text values give
    // 3.
    summary.stats.count = summary.values.size();
    return summary;
}

std::string MeasurementSummaryText(const MeasurementSummary& s) {
    const std::string name = Printable(s.name);
    if (s.values.empty()) return name + ": no record measured it\n";
    std::string limits = s.kind == "text" ? "matching " + s.pattern : s.low + ".." + s.high;
    if (!s.unit.empty()) limits += " " + s.unit;
    std::string out = name + ": " + std::to_string(s.stats.count) +
                      (s.stats.count == 1 ? " value, " : " values, ") + std::to_string(s.stats.outside) +
                      (s.kind == "text" ? " not " : " outside ") + Printable(limits) + "\n";
    // Text has a pattern but no mean or spread, so the second line is for numbers only.
    if (s.kind == "text") return out;
    const MeasureStats& st = s.stats;
    out += "  mean " + Number(st.mean) + "  stddev " + Number(st.stddev) + "  min " + Number(st.min) +
           "  max " + Number(st.max) + "  Cpk " + (st.haveCpk ? Number(st.cpk) : std::string("-")) + "\n";
    return out;
}

std::string MeasurementSummaryJson(const MeasurementSummary& s) {
    const MeasureStats& st = s.stats;
    // With no value, or with text, the statistics are written as null, so a reader does not take a
    // 0 for a measured one.
    const bool numeric = !s.values.empty() && s.kind != "text";
    json values = json::array();
    for (const MeasurementSummary::Value& v : s.values)
        values.push_back({{"record", v.record},
                          {"started_at", v.startedAt},
                          {"value", v.value},
                          {"in_limits", v.inLimits}});
    json out = {{"name", s.name},
                {"kind", s.kind.empty() ? json(nullptr) : json(s.kind)},
                {"count", st.count},
                {"outside", st.outside},
                {"mean", NumberOrNull(numeric, st.mean)},
                {"stddev", NumberOrNull(numeric, st.stddev)},
                {"min", NumberOrNull(numeric, st.min)},
                {"max", NumberOrNull(numeric, st.max)},
                {"cpk", NumberOrNull(st.haveCpk, st.cpk)},
                {"values", values}};
    if (s.kind == "text") {
        out["pattern"] = s.pattern;
    } else if (numeric) {
        // The limits stay strings, as recorded, while the mean and the other statistics are JSON
        // numbers.
        out["low"] = s.low;
        out["high"] = s.high;
        out["unit"] = s.unit;
    }
    // Bytes that are not UTF-8 are replaced, where the library would otherwise throw.
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace zz::pc::inventory
