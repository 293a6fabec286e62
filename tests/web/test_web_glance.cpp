// What the line page shows at a glance: the failure Pareto, counted from a
// station's board and from the TV records alike, and the CSV fields of the
// records' export, which a spreadsheet must never take as a formula.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "inv_records.h"
#include "pc_board.h"
#include "web_pareto.h"

namespace {

using zz::pc::Board;
using zz::pc::Finish;
using zz::pc::ParetoCount;
using zz::pc::inventory::CsvField;
using zz::pc::inventory::RecordMeasurement;
using zz::pc::inventory::RecordStep;
using zz::pc::inventory::TvRecord;
using zz::pc::web::ParetoJson;
using zz::pc::web::ParetoOfRecords;

// A failure as a record and the board both see it: the step's line and
// command, and the values it measured with whether each was in its limits.
struct Failure {
    int64_t line;
    std::string command;
    std::vector<std::pair<std::string, bool>> values;
};

const std::vector<Failure>& Steps() {
    static const std::vector<Failure> steps = {
        {1, "factory 03 00 00 => M mode enable", {}},
        {2, "set-mac @inventory", {}},
        {3, "factory 24 01 00 => RDRV : {red_drive:hex in 70..8F}", {{"red_drive", false}}},
        {4,
         "factory 40 00 00 => ADC {y_gain:dec in 120..135} ... {pb_gain:dec in 120..135}",
         {{"y_gain", false}, {"pb_gain", true}}},
        {4,
         "factory 40 00 00 => ADC {y_gain:dec in 120..135} ... {pb_gain:dec in 120..135}",
         {{"y_gain", false}, {"pb_gain", false}}},
        {5, "at 12,3 => {sw_version:text matches ^V2\\.4\\.}", {{"sw_version", false}}},
    };
    return steps;
}

// The record of a TV that passed the steps before `failed` and failed at it.
TvRecord FailedRecord(const Failure& failed) {
    TvRecord record;
    record.result = "failed";
    for (int64_t line = 1; line < failed.line; ++line) {
        record.steps.push_back({line, "step " + std::to_string(line), "passed", 0.1, "OK"});
        // A value an earlier step measured in its limits counts for nothing.
        RecordMeasurement m;
        m.line = line;
        m.value.name = "earlier";
        m.value.inLimits = true;
        record.measurements.push_back(m);
    }
    record.steps.push_back({failed.line, failed.command, "failed (why)", 0.1, "answer"});
    for (const auto& [name, in] : failed.values) {
        RecordMeasurement m;
        m.line = failed.line;
        m.value.name = name;
        m.value.inLimits = in;
        record.measurements.push_back(m);
    }
    // The steps after the failed one did not run.
    record.steps.push_back({failed.line + 1, "never", "skipped", 0, ""});
    return record;
}

Finish FailedFinish(const Failure& failed) {
    Finish finish;
    finish.failedStep = failed.command;
    for (const auto& [name, in] : failed.values)
        if (!in) finish.outOfLimits.push_back(name);
    return finish;
}

std::vector<std::tuple<std::string, std::string, size_t>> Flat(const std::vector<ParetoCount>& ranked) {
    std::vector<std::tuple<std::string, std::string, size_t>> flat;
    for (const ParetoCount& c : ranked) flat.emplace_back(c.step, c.measurement, c.count);
    return flat;
}

TEST(WebPareto, EachFailedTvCountsUnderItsStepOrEachValueOutsideItsLimits) {
    const std::vector<Failure>& s = Steps();
    std::vector<TvRecord> records;
    for (size_t i : {2, 0, 3, 4, 2, 1, 5, 2, 0}) records.push_back(FailedRecord(s[i]));
    TvRecord passed;
    passed.result = "passed";
    passed.steps.push_back({1, s[0].command, "passed", 0.1, "OK"});
    records.push_back(passed);
    // A record reconciled from the inventory ran no step of its own.
    TvRecord reconciled = FailedRecord(s[1]);
    reconciled.result = "reconciled";
    records.push_back(reconciled);
    // A failed record without a failed step (the run broke off before any).
    TvRecord none;
    none.result = "failed";
    records.push_back(none);
    // With --keep-going a later step failed too, on a value outside its
    // limits: the TV counts under its first failed step only.
    TvRecord onward = FailedRecord(s[0]);
    onward.steps.back() = {2, s[2].command, "failed (red_drive 0x9F outside 0x70..0x8F)", 0.1, "RDRV : 9F"};
    RecordMeasurement later;
    later.line = 2;
    later.value.name = "red_drive";
    later.value.inLimits = false;
    onward.measurements.push_back(later);
    records.push_back(onward);

    const zz::pc::ParetoTally tally = ParetoOfRecords(records);
    EXPECT_EQ(tally.FailedTvs(), 11u);
    using Row = std::tuple<std::string, std::string, size_t>;
    // M mode 3 and red_drive 3 (by step), y_gain 2 (its two TVs); then the ones, by step
    // and name: "" (no step), the version, the ADC step's pb_gain, set-mac.
    EXPECT_EQ(Flat(tally.Ranked()), (std::vector<Row>{{s[0].command, "", 3},
                                                      {s[2].command, "red_drive", 3},
                                                      {s[3].command, "y_gain", 2},
                                                      {"", "", 1},
                                                      {s[5].command, "sw_version", 1},
                                                      {s[3].command, "pb_gain", 1},
                                                      {s[1].command, "", 1}}));
    // The JSON keeps that order, with null for a step that measured nothing.
    const nlohmann::json body = nlohmann::json::parse(ParetoJson(tally));
    EXPECT_EQ(body["failed"], 11);
    ASSERT_EQ(body["causes"].size(), 7u);
    EXPECT_TRUE(body["causes"][0]["measurement"].is_null());
    EXPECT_EQ(body["causes"][0]["step"], s[0].command);
    EXPECT_EQ(body["causes"][1]["measurement"], "red_drive");
    EXPECT_EQ(body["causes"][1]["count"], 3);
}

// Generated failures counted by a station's board and from the records are
// one Pareto, and both are the count a plain model gives.
TEST(WebPareto, TheBoardAndTheRecordsCountAlikeOnGeneratedShifts) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int shift = 0; shift < 50; ++shift) {
        Board board;
        std::vector<TvRecord> records;
        std::map<std::pair<std::string, std::string>, size_t> model;
        const size_t tvs = random() % 40;
        std::string shown;
        for (size_t i = 0; i < tvs; ++i) {
            const Failure& failed = Steps()[random() % Steps().size()];
            board.AddFinish(FailedFinish(failed));
            records.push_back(FailedRecord(failed));
            bool measured = false;
            for (const auto& [name, in] : failed.values) {
                if (in) continue;
                ++model[{failed.command, name}];
                measured = true;
            }
            if (!measured) ++model[{failed.command, ""}];
            shown += std::to_string(failed.line) + " ";
        }
        SCOPED_TRACE("failed lines: " + shown);
        // A passed TV is no failure of the board's either.
        Finish passed;
        passed.passed = true;
        passed.failedStep = "none";
        board.AddFinish(passed);
        const auto fromBoard = board.Pareto().Ranked();
        ASSERT_EQ(Flat(fromBoard), Flat(ParetoOfRecords(records).Ranked()));
        ASSERT_EQ(board.Pareto().FailedTvs(), tvs);
        size_t total = 0;
        for (size_t i = 0; i < fromBoard.size(); ++i) {
            ASSERT_EQ(fromBoard[i].count, (model[{fromBoard[i].step, fromBoard[i].measurement}]));
            if (i > 0) {
                ASSERT_GE(fromBoard[i - 1].count, fromBoard[i].count);
            }
            total += fromBoard[i].count;
        }
        size_t modelTotal = 0;
        for (const auto& entry : model) modelTotal += entry.second;
        ASSERT_EQ(total, modelTotal);
        // A new shift starts the Pareto again.
        board.ResetCounts();
        ASSERT_TRUE(board.Pareto().Ranked().empty());
        ASSERT_EQ(board.Pareto().FailedTvs(), 0u);
    }
}

TEST(WebCsv, HostileFieldsStayTextAndOneField) {
    struct Case {
        std::string field, written;
    } cases[] = {
        // Formulas a spreadsheet would run: a quote makes each text.
        {"=HYPERLINK(\"http://x/\",\"y\")", "\"'=HYPERLINK(\"\"http://x/\"\",\"\"y\"\")\""},
        {"=1+1", "'=1+1"},
        {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"-", "'-"},
        {"+", "'+"},
        {"-1.", "'-1."},
        {"--1", "'--1"},
        {"=", "'="},
        // Plain numbers (a measured value) stay numbers.
        {"-3.5", "-3.5"},
        {"+12", "+12"},
        {"-0", "-0"},
        {"128", "128"},
        // A formula character later in the field is harmless.
        {"a=1", "a=1"},
        {" =1", " =1"},
        // Quotes, separators and line ends stay in the one field.
        {"tv,\"9\"", "\"tv,\"\"9\"\"\""},
        {"line 1\nline 2", "\"line 1\nline 2\""},
        {"=a,b", "\"'=a,b\""},
        {"", ""},
        {std::string("\0=1", 3), std::string("\0=1", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.field), c.written) << "field: " << c.field;
}

}  // namespace
