// The statistics of one measurement over the TV records: how a line's TVs
// measure against the limits, for `records measurements`.
#ifndef ZUZUZIZEZAZ_RECORDS_MEASURE_H
#define ZUZUZIZEZAZ_RECORDS_MEASURE_H

#include <string>
#include <vector>

#include "inv_records.h"
#include "pc_measure.h"

namespace zz::pc::inventory {

struct MeasurementSummary {
    std::string name;
    std::string kind;       // of the latest value; empty: no record measured it
    std::string low, high;  // the latest value's limits, as shown
    std::string unit, pattern;
    MeasureStats stats;  // of the numeric values (every value's count and verdict for text)
    // Each value, oldest first: its record, when it started, as shown, its verdict.
    struct Value {
        std::string record, startedAt, value;
        bool inLimits = false;
    };
    std::vector<Value> values;
};

// The values of measurement `name` the records (oldest first) hold.
MeasurementSummary SummarizeMeasurement(const std::vector<TvRecord>& records, const std::string& name);

// "y_gain: 8 values, 2 outside 120..135 counts\n  mean ...  Cpk 0.39\n".
std::string MeasurementSummaryText(const MeasurementSummary& summary);
std::string MeasurementSummaryJson(const MeasurementSummary& summary);

}  // namespace zz::pc::inventory

#endif
