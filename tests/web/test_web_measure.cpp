// The page's measurement data: each numeric measurement's histogram over its
// limits, its statistics and its warnings, and the query's parameters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "web_measure.h"

namespace {

using zz::pc::inventory::RecordMeasurement;
using zz::pc::inventory::TvRecord;

// Writes one numeric measurement per pair, all with the limits 120 to 130 that the histogram test
// expects. The value is kept as text, as a record holds it; "%g" keeps six significant digits,
// enough for numbers like 120.5.
TvRecord Measured(const std::string& id, const std::vector<std::pair<std::string, double>>& values) {
    TvRecord record;
    record.id = id;
    for (const auto& [name, number] : values) {
        RecordMeasurement m;
        m.value.name = name;
        m.value.kind = "dec";
        char text[32];
        snprintf(text, sizeof text, "%g", number);
        m.value.value = text;
        m.value.low = "120";
        m.value.high = "130";
        m.value.unit = "counts";
        // Both limits belong to the range, so 120 and 130 are inside and, of the values used
        // below, just 119 and 131 are outside.
        m.value.inLimits = number >= 120 && number <= 130;
        record.measurements.push_back(m);
    }
    return record;
}

TEST(WebMeasure, HistogramOverTheLimitsWithValuesBeyondThem) {
    // Bins of 1 count from 120: below 120, [120,121), ..., [129,130], above 130.
    std::vector<TvRecord> records;
    int id = 0;
    // With bins starting at 119 and 1 wide, 119 falls in bin 0, 120 and 120.5 in bin 1, 125 in bin
    // 6, 129.9 and 130 in bin 10, and 131 in bin 11. The value 130 shares the bin of 129.9 because
    // the last bin within the limits is closed at its upper end.
    for (double v : {119.0, 120.0, 120.5, 125.0, 129.9, 130.0, 131.0})
        records.push_back(Measured(std::to_string(++id), {{"y_gain", v}}));
    // A record with a text value, added by hand because Measured writes "dec" values only. It must
    // not add a second entry to the page.
    records.push_back(Measured("t", {}));
    records.back().measurements.push_back({1, {}});
    records.back().measurements.back().value.name = "sw";
    records.back().measurements.back().value.kind = "text";
    const nlohmann::json page = nlohmann::json::parse(zz::pc::web::MeasurementsJson(records, 1.33));
    EXPECT_EQ(page["cpk_warning"], 1.33);
    ASSERT_EQ(page["measurements"].size(), 1u) << "text values have no distribution";
    const nlohmann::json& m = page["measurements"][0];
    EXPECT_EQ(m["name"], "y_gain");
    EXPECT_EQ(m["low"], "120");
    EXPECT_EQ(m["count"], 7);
    EXPECT_EQ(m["outside"], 2);
    EXPECT_DOUBLE_EQ(m["bins"]["from"].get<double>(), 119);
    EXPECT_DOUBLE_EQ(m["bins"]["width"].get<double>(), 1);
    const std::vector<int> counts = m["bins"]["counts"];
    EXPECT_EQ(counts, std::vector<int>({1, 2, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}));
    // The mean is 125.06 and s is about 5.26, so Cpk is about 4.94 / 15.8 = 0.31, far below 1.33.
    EXPECT_FALSE(m["warning"].is_null()) << "a spread this wide has a low Cpk";
}

TEST(WebMeasure, WarningsForALowCpkAndADriftingMean) {
    using zz::pc::web::MeasurementWarning;
    // Centred, narrow: s = 0.5345 (124.5 .. 125.5), Cpk = 5 / 1.6 = 3.1: none.
    EXPECT_EQ(MeasurementWarning({124.5, 125, 125.5, 125, 124.5, 125, 125.5, 125}, 120, 130, 1.33), "");
    // Mean 125, squares 16: s = sqrt(16 / 7) = 1.5119, Cpk = 5 / 4.5356 = 1.10.
    EXPECT_EQ(MeasurementWarning({123, 125, 127, 123, 125, 127, 125, 125}, 120, 130, 1.33),
              "Cpk 1.10 is below 1.33");
    // The last five (a quarter, at least five) average 128.54: (128.54 - 125) / 5
    // = 71% of the way to the upper limit; Cpk is not what warns here.
    const std::vector<double> drift = {125, 125.1, 125, 125.1, 125, 125.1, 125,   125.1, 125,   125.1,
                                       125, 125.1, 125, 125.1, 125, 128.5, 128.6, 128.5, 128.6, 128.5};
    // The Cpk limit is lowered to 0.1 because these values have a Cpk of about 0.88, which would
    // warn against 1.33 and hide what is tested here.
    EXPECT_NE(MeasurementWarning(drift, 120, 130, 0.1).find("is 71% of the way to the upper limit"),
              std::string::npos)
        << MeasurementWarning(drift, 120, 130, 0.1);
    EXPECT_EQ(MeasurementWarning({125, 125.1}, 120, 130, 1.33), "") << "fewer than five: no drift to tell";
}

TEST(WebMeasure, QueryTakesOnlyASince) {
    std::string since, reason;
    EXPECT_TRUE(zz::pc::web::ParseMeasurementsQuery({}, &since, &reason));
    EXPECT_EQ(since, "");
    EXPECT_TRUE(zz::pc::web::ParseMeasurementsQuery({{"since", "2026-12-25T06:00:00Z"}}, &since, &reason));
    EXPECT_EQ(since, "2026-12-25T06:00:00Z");
    // In turn: a value that is no time, a parameter that is not known, the same parameter twice,
    // and a valid date with text after it. A multimap is needed for the third, since a map would
    // keep just one of the two.
    for (const std::multimap<std::string, std::string>& bad :
         std::vector<std::multimap<std::string, std::string>>{
             {{"since", "yesterday"}},
             {{"last", "5"}},
             {{"since", "2026-12-25"}, {"since", "2026-12-26"}},
             {{"since", "2026-12-25'; DROP TABLE x"}}})
        EXPECT_FALSE(zz::pc::web::ParseMeasurementsQuery(bad, &since, &reason)) << bad.begin()->second;
}

}  // namespace
