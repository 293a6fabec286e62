// TV records on each database: a record keeps every field of a run, a
// rerun of a TV links to its earlier record, show finds records by what
// the TV was given, export filters by time and quotes CSV fields, and no
// byte of a key image reaches a record.
#include <algorithm>
#include <map>

#include "inv_records.h"
#include "inventory_fixture.h"
#include "records_measure.h"

namespace zz::test::inventory {
namespace {

using zz::pc::Result;
using zz::pc::RunIdentity;
using zz::pc::RunReport;
using zz::pc::StepReport;

// A step that ran with `answer`.
StepReport Ran(size_t line, const std::string& command, bool passed, const std::string& answer) {
    StepReport step;
    step.step.lineNumber = line;
    step.step.command = command;
    step.passed = passed;
    step.reason = passed ? "" : "failed: the TV answered failure";
    // A quarter of a second is exact in binary, so the duration can be compared after its trip
    // through the database without a rounding error from the literal.
    step.seconds = 0.25;
    step.result.answer = answer;
    return step;
}

// Builds a run of one passed and one failed step, so a record made from it counts as failed. The
// run id comes from the start time alone, so two runs with the same start share it, and the run
// ends when it starts unless a test sets `endedAt` afterwards.
RunReport ARun(const std::string& started, const std::vector<RunIdentity>& identities,
               const std::vector<std::string>& reported) {
    RunReport run;
    // The second answer holds a comma, double quotes and a line feed, the characters that force a
    // CSV field into quotes, so each export of such a run exercises the quoting.
    run.steps = {Ran(3, "write-key hc2 @inventory", true, "stored 512 bytes"),
                 Ran(4, "at 37,5", false, "volume 30, \"loud\"\nKER")};
    run.identities = identities;
    run.reported = reported;
    run.runId = "run-" + started;
    run.startedAt = started;
    run.endedAt = started;
    return run;
}

const RecordContext kContext{"station-7", "alice", "seq/provision.seq", std::string(64, 'a')};

// One RFC 4180 document: its rows, each a list of fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Parsing starts with one row of one empty field, so `rows.back().back()` exists from the
    // first character on.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The reference is taken anew for each character, because adding a field or a row below
        // may move the strings and leave an earlier reference dangling.
        std::string& field = rows.back().back();
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote and a single one ends the
            // quoting: "tv,""9""" is read as tv,"9" with its comma kept as data. This test must
            // come before the one for a single quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Only CR LF outside quotes ends a row. A lone CR or LF is kept as data, so an export
            // that ended its rows with LF alone would come out as too few rows.
            ++i;
            rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    // The CR LF after the last row has already opened another row with one empty field, which is
    // dropped here. An empty text therefore gives no rows at all.
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return rows;
}

// The helpers wrap the record calls for one database, named by the test parameter. Each makes its
// `Records` from the current `m_inventory`, so they keep working after a test replaces the
// connection. Their checks are not fatal: after a failure the test goes on with whatever id or
// list came back.
class RecordsTest : public InventoryTest {
protected:
    std::string Store(const RunReport& run, const std::string& fixture = "tv-3") {
        // The record is passed to Store by pointer and its id is read only after the call, so an
        // id that Store fills in reaches the test.
        TvRecord record = RecordFromRun(run, kContext, fixture, "/dev/ttyUSB3");
        std::string error;
        EXPECT_TRUE(Records(m_inventory.get()).Store(&record, &error)) << error;
        return record.id;
    }
    std::vector<TvRecord> Show(RecordQuery query) {
        std::vector<TvRecord> found;
        std::string error;
        EXPECT_TRUE(Records(m_inventory.get()).Show(query, &found, &error)) << error;
        return found;
    }
    // An empty `since` asks for all records. Several tests pick results by position and therefore
    // store their runs in order of start time.
    std::vector<TvRecord> Since(const std::string& since) {
        std::vector<TvRecord> found;
        std::string error;
        EXPECT_TRUE(Records(m_inventory.get()).Since(since, &found, &error)) << error;
        return found;
    }
};

TEST_P(RecordsTest, RecordKeepsEveryFieldOfTheRun) {
    RunReport run = ARun("2026-12-25T10:00:00Z",
                         {{"hc2", "0123456789abcdef", "consumed", "given"},
                          {"mac", "00:1A:2B:00:00:05", "consumed", "given"},
                          {"serial", "SN-0000000000042", "consumed", "already"}},
                         {"hc2r 13B436A779", "hc2s FEC09ABF8F", "SN : SN-0000000000042"});
    // The end is moved away from the start so that a record which mixed up the two times would
    // fail below.
    run.endedAt = "2026-12-25T10:01:30Z";
    const std::string id = Store(run);
    ASSERT_FALSE(id.empty());

    // Every way to find it finds the whole record.
    const RecordQuery queries[] = {{RecordQuery::kKey, "0123456789abcdef", 0},
                                   {RecordQuery::kMac, "00-1a-2b-00-00-05", 0},
                                   {RecordQuery::kSerial, "SN-0000000000042", 0},
                                   {RecordQuery::kLast, "", 1}};
    // The MAC query is written in lower case with hyphens while the run gave upper case with
    // colons, so the lookup has to match across both spellings.
    for (const RecordQuery& query : queries) {
        std::vector<TvRecord> found = Show(query);
        // This check is fatal because the next line takes the first element, which an empty result
        // does not have.
        ASSERT_EQ(found.size(), 1u) << query.value;
        const TvRecord& r = found[0];
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.previous, "");
        EXPECT_EQ(r.station, "station-7");
        EXPECT_EQ(r.fixture, "tv-3");
        EXPECT_EQ(r.port, "/dev/ttyUSB3");
        EXPECT_EQ(r.startedAt, "2026-12-25T10:00:00Z");
        EXPECT_EQ(r.endedAt, "2026-12-25T10:01:30Z");
        EXPECT_EQ(r.operatorName, "alice");
        EXPECT_EQ(r.sequence, "seq/provision.seq");
        EXPECT_EQ(r.sequenceSha256, kContext.sequenceSha256);
        EXPECT_EQ(r.toolVersion, ToolVersion());
        EXPECT_EQ(r.runId, "run-2026-12-25T10:00:00Z");
        // One failed step out of two is enough to make the whole record failed.
        EXPECT_EQ(r.result, "failed");
        ASSERT_EQ(r.steps.size(), 2u);
        EXPECT_EQ(r.steps[1].line, 4);
        EXPECT_EQ(r.steps[1].command, "at 37,5");
        // The outcome puts the step's reason in brackets after the verdict. The reason itself
        // begins with "failed:", hence the word appears twice; a passed step with no reason is
        // just "passed".
        EXPECT_EQ(r.steps[1].outcome, "failed (failed: the TV answered failure)");
        EXPECT_DOUBLE_EQ(r.steps[1].seconds, 0.25);
        EXPECT_EQ(r.steps[1].answer, "volume 30, \"loud\"\nKER");
        EXPECT_EQ(r.steps[0].outcome, "passed");
        ASSERT_EQ(r.identities.size(), 3u);
        EXPECT_EQ(r.identities[2].id, "SN-0000000000042");
        EXPECT_EQ(r.identities[2].role, "already");
        EXPECT_EQ(r.reported, run.reported);
    }
    // A key id is not a MAC, nor a serial a key.
    EXPECT_TRUE(Show({RecordQuery::kMac, "0123456789abcdef", 0}).empty());
    EXPECT_TRUE(Show({RecordQuery::kKey, "SN-0000000000042", 0}).empty());
}

TEST_P(RecordsTest, RerunOfATvLinksToItsLatestRecord) {
    const std::string first = Store(ARun("2026-12-25T10:00:00Z", {}, {"hc2r 13B436A779", "hc2s FEC09ABF8F"}));
    // Another TV, which reported the same error text: not the same TV.
    const std::string other = Store(ARun("2026-12-25T10:05:00Z", {}, {"Error 0200", "wdv 7777"}));
    // This run shares its hc2s line with the first record and only the error text with the other
    // TV's later record. It must link to the first, so neither the newest record nor the shared
    // error text may decide.
    const std::string second = Store(ARun("2026-12-25T11:00:00Z", {}, {"hc2s FEC09ABF8F", "Error 0200"}));
    // The only line given here was reported by the first record and not by the second, yet the
    // expected link is the second. The match must lead on from the first record to the latest one
    // of the same TV.
    const std::string third = Store(ARun("2026-12-25T12:00:00Z", {}, {"hc2r 13B436A779"}));
    const std::string stranger = Store(ARun("2026-12-25T12:30:00Z", {}, {"Error 0200"}));
    std::vector<TvRecord> all = Since("");
    // The count is checked first because looking up an id that is absent from the map below also
    // gives an empty string, which would read as a record without a predecessor.
    ASSERT_EQ(all.size(), 5u);
    std::map<std::string, std::string> previous;
    for (const TvRecord& r : all) previous[r.id] = r.previous;
    EXPECT_EQ(previous[first], "");
    EXPECT_EQ(previous[other], "");
    EXPECT_EQ(previous[second], first);
    EXPECT_EQ(previous[third], second);
    EXPECT_EQ(previous[stranger], "");
}

TEST_P(RecordsTest, ExportTakesRecordsSinceATimeAndQuotesCsvFields) {
    // This run starts one second before the day asked for and must be left out; the next starts
    // exactly at midnight and must be included, so the lower bound is inclusive.
    Store(ARun("2026-12-24T23:59:59Z", {}, {}));
    const std::string late = Store(ARun("2026-12-25T00:00:00Z", {}, {}), "tv,\"9\"");
    Store(ARun("2026-12-26T08:00:00Z", {}, {}));
    const std::string csv = RecordsCsv(Since("2026-12-25"));
    std::vector<std::vector<std::string>> rows = ParseCsv(csv);
    // A header and two records make three rows. The line feed inside each steps field must not add
    // a row.
    ASSERT_EQ(rows.size(), 3u) << csv;
    ASSERT_EQ(rows[0][0], "id");
    const std::vector<std::string>& head = rows[0];
    for (const std::vector<std::string>& row : rows) ASSERT_EQ(row.size(), head.size()) << csv;
    // Finds a column by its header name, so the checks do not depend on column order. A name that
    // is not in the header gives `head.size()`, one past the last field, so only existing names
    // may be passed.
    auto column = [&](const std::string& name) {
        return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    EXPECT_EQ(rows[1][column("id")], late);
    EXPECT_EQ(rows[1][column("fixture")], "tv,\"9\"");
    EXPECT_EQ(rows[1][column("started_at")], "2026-12-25T00:00:00Z");
    EXPECT_NE(rows[1][column("steps")].find("volume 30, \"loud\"\nKER"), std::string::npos)
        << rows[1][column("steps")];
    EXPECT_EQ(rows[2][column("started_at")], "2026-12-26T08:00:00Z");
    // One second after the last start nothing is left, and the helper still expects the call to
    // succeed: an empty result is not an error.
    EXPECT_EQ(Since("2026-12-26T08:00:01Z").size(), 0u);
}

// A run whose ADC read measured `yGain` and a version text.
RunReport AMeasuredRun(const std::string& started, int yGain) {
    RunReport run = ARun(started, {}, {});
    zz::pc::Expectation expected;
    std::string error;
    EXPECT_TRUE(
        zz::pc::ParseExpectation("Y_Gain={y_gain:dec in 120..135 counts}, ... RDRV : {red_drive:hex in "
                                 "70..8F} ... {sw:text matches ^V2}",
                                 &expected, &error))
        << error;
    StepReport step = Ran(7, "factory 40 00 00", true, "");
    const std::string answer = "Y_Gain=" + std::to_string(yGain) + ", \nRDRV : 7f\nV2.4.1";
    // With a gain of 136 the value lies outside 120..135, and the tests expect the measurement to
    // be kept with its verdict all the same.
    zz::pc::Measure(expected, answer, &step.measurements, &error);
    // The step is copied into the run here, so its measurements have to be filled in before this
    // line.
    run.steps.push_back(step);
    return run;
}

// Every value, its limits and verdict are kept; the CSV has a column a
// measurement; `records measurements` computes over them.
TEST_P(RecordsTest, MeasurementsAreKeptExportedAndSummarized) {
    const std::string first = Store(AMeasuredRun("2026-12-25T10:00:00Z", 126));
    const std::string second = Store(AMeasuredRun("2026-12-25T10:10:00Z", 128));
    const std::string third = Store(AMeasuredRun("2026-12-25T10:20:00Z", 136));
    Store(ARun("2026-12-25T10:30:00Z", {}, {}));  // a run that measured nothing
    std::vector<TvRecord> all = Since("");
    ASSERT_EQ(all.size(), 4u);
    // The measurements stand in the order in which the expectation names them: gain, red drive,
    // version text. The checks below index them by that order.
    ASSERT_EQ(all[2].measurements.size(), 3u);
    const zz::pc::Measurement& gain = all[2].measurements[0].value;
    // The measurement carries the step's line number in the sequence, 7, and not its position in
    // the run, where it is the third step.
    EXPECT_EQ(all[2].measurements[0].line, 7);
    EXPECT_EQ(gain.name, "y_gain");
    EXPECT_EQ(gain.value, "136");
    EXPECT_EQ(gain.low, "120");
    EXPECT_EQ(gain.high, "135");
    EXPECT_EQ(gain.unit, "counts");
    EXPECT_FALSE(gain.inLimits);
    // The TV printed 7f; the record holds it as 0x7F. Its limits are hexadecimal too, 70..8F or
    // 112..143, and 127 lies within them.
    EXPECT_EQ(all[2].measurements[1].value.value, "0x7F");
    EXPECT_TRUE(all[2].measurements[1].value.inLimits);
    EXPECT_EQ(all[2].measurements[2].value.pattern, "^V2");
    EXPECT_NE(RecordText(all[2]).find("line 7  y_gain 136 outside 120..135 counts"), std::string::npos)
        << RecordText(all[2]);
    EXPECT_NE(RecordsJson(all).find("\"in_limits\": false"), std::string::npos);

    const std::vector<std::vector<std::string>> rows = ParseCsv(RecordsCsv(all));
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::string>& head = rows[0];
    // The measurement columns come last, so the tail of the header is compared by itself, whatever
    // fixed columns precede it.
    const std::vector<std::string> tail(head.end() - 3, head.end());
    EXPECT_EQ(tail,
              std::vector<std::string>({"measurement.y_gain", "measurement.red_drive", "measurement.sw"}));
    for (const std::vector<std::string>& row : rows) ASSERT_EQ(row.size(), head.size());
    const size_t col = head.size() - 3;
    // Row 0 is the header, so row n belongs to record n - 1: row 3 is the third run with its gain
    // of 136.
    EXPECT_EQ(rows[1][col], "126");
    EXPECT_EQ(rows[3][col], "136");
    EXPECT_EQ(rows[3][col + 1], "0x7F");
    EXPECT_EQ(rows[3][col + 2], "V2.4.1");
    EXPECT_EQ(rows[4][col], "");  // not measured

    // 126, 128, 136: mean 130, s = sqrt((16 + 4 + 36) / 2) = sqrt(28) = 5.2915;
    // Cpk = min(135 - 130, 130 - 120) / (3 s) = 5 / 15.8745 = 0.31497.
    MeasurementSummary summary = SummarizeMeasurement(all, "y_gain");
    // Four records went in but only three measured the gain; the fourth is left out of the count
    // and does not enter the mean as 0.
    EXPECT_EQ(summary.stats.count, 3u);
    EXPECT_EQ(summary.stats.outside, 1u);
    EXPECT_DOUBLE_EQ(summary.stats.mean, 130);
    EXPECT_NEAR(summary.stats.stddev, 5.291503, 1e-6);
    EXPECT_DOUBLE_EQ(summary.stats.min, 126);
    EXPECT_DOUBLE_EQ(summary.stats.max, 136);
    EXPECT_NEAR(summary.stats.cpk, 0.314970, 1e-6);
    ASSERT_EQ(summary.values.size(), 3u);
    EXPECT_EQ(summary.values[0].record, first);
    EXPECT_EQ(summary.values[1].record, second);
    EXPECT_EQ(summary.values[2].record, third);
    EXPECT_EQ(MeasurementSummaryText(summary),
              "y_gain: 3 values, 1 outside 120..135 counts\n"
              "  mean 130  stddev 5.2915  min 126  max 136  Cpk 0.31497\n");
    // Since a time: the later two only.
    summary = SummarizeMeasurement(Since("2026-12-25T10:05:00Z"), "y_gain");
    // The runs of 10:10 and 10:20 remain, with 128 and 136, so the mean is 264 / 2 = 132.
    EXPECT_EQ(summary.stats.count, 2u);
    EXPECT_DOUBLE_EQ(summary.stats.mean, 132);
    // Hex values count as numbers; text values only by verdict.
    EXPECT_DOUBLE_EQ(SummarizeMeasurement(all, "red_drive").stats.mean, 127);
    summary = SummarizeMeasurement(all, "sw");
    EXPECT_EQ(MeasurementSummaryText(summary), "sw: 3 values, 0 not matching ^V2\n");
    EXPECT_EQ(MeasurementSummaryText(SummarizeMeasurement(all, "nothing")),
              "nothing: no record measured it\n");
}

// A database of the schema before measurements (version 3) with a record
// in it takes the measurements table on its next open; the old record stays.
TEST_P(RecordsTest, AnOlderSchemaGainsTheMeasurementsAndKeepsItsRecords) {
    const std::string old = Store(ARun("2026-12-25T09:00:00Z", {}, {}));
    zz::pc::inventory::Db& db = m_inventory->Database();
    db.Execute("DROP TABLE record_measurements");
    // The indexes go before the columns, since SQLite refuses to drop a column that an index still
    // uses.
    for (const char* index : {"tv_records_key", "tv_records_station"})
        db.Execute(std::string("DROP INDEX ") + index);
    for (const char* column : {"record_key", "outcome", "spooled_at", "station_fault"})
        db.Execute(std::string("ALTER TABLE tv_records DROP COLUMN ") + column);
    // The stored version must go back along with the tables and columns, because the next open has
    // to find a version 3 database and upgrade it.
    db.Execute("DELETE FROM schema_version WHERE version >= 4");
    ASSERT_EQ(m_inventory->StoredSchemaVersion(), 3);
    // The new connection is open before the assignment lets go of the old one. `db` belongs to the
    // old inventory and must not be used from here on.
    m_inventory = Connect();
    ASSERT_TRUE(m_inventory);
    EXPECT_EQ(m_inventory->StoredSchemaVersion(), Inventory::SchemaVersion());
    // Storing a measured run after the upgrade shows that the new table can be written, not merely
    // that the version number changed.
    Store(AMeasuredRun("2026-12-25T10:00:00Z", 128));
    std::vector<TvRecord> all = Since("");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, old);
    EXPECT_TRUE(all[0].measurements.empty());
    EXPECT_EQ(all[1].measurements.size(), 3u);
}

TEST_P(RecordsTest, NoKeyByteReachesARecord) {
    std::vector<std::vector<uint8_t>> images = {RandomImage(11), RandomImage(12)};
    std::string folder = Folder("keys");
    WriteImage("keys/a.bin", images[0]);
    WriteImage("keys/b.bin", images[1]);
    ImportResult imported;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2", {folder}, "licensor", m_vault, &imported, &errors))
        << Joined(errors);
    // A run whose transcript holds an image's HEX lines, as a verbose
    // write-key shows them; its record keeps only the answers.
    std::string hexLines;
    for (uint8_t byte : images[0]) {
        // Two hexadecimal digits and the terminating zero.
        char digits[3];
        snprintf(digits, sizeof digits, "%02X", byte);
        hexLines += digits;
    }
    RunReport run = ARun("2026-12-25T10:00:00Z", {{"hc2", imported.files[0].id, "consumed", "given"}},
                         {"hc2r 13B436A779"});
    run.steps[0].transcript = "> " + hexLines;
    Store(run);
    std::vector<TvRecord> all = Since("");
    // All three output forms are searched together. `at(0)` throws when no record came back, so
    // the test cannot pass on an empty list.
    const std::string exports = RecordsJson(all) + RecordsCsv(all) + RecordText(all.at(0));
    for (const std::vector<uint8_t>& image : images) EXPECT_EQ(CountWindows(image, exports), 0);
    if (IsSqlite()) {
        // The SQLite file is searched as a whole, so the inventory is closed before it is read.
        // `m_inventory` is null afterwards and nothing below may use it.
        m_inventory.reset();
        for (const std::vector<uint8_t>& image : images)
            EXPECT_EQ(CountWindows(image, ReadAll(m_dir + "/inventory.db")), 0);
    }
}

// The Widevine and Netflix readers print sixteen bytes of the image as
// characters: a record keeps a digest of such a line, by which a rerun is
// still found, and never the characters.
TEST_P(RecordsTest, ReaderLinesThatAreImageBytesAreKeptAsDigests) {
    const std::string wdv = "wdv KQ7ZP2M9XW4TB8RA", nfx = "nfx JH3LN6VC1SD5FG0Y";
    RunReport run = ARun("2026-12-25T10:00:00Z", {}, {wdv, nfx});
    // The reader lines also stand in a step's answer, so the digest has to replace them there as
    // well as in the reported lines.
    run.steps[1].result.answer = wdv + "\n" + nfx;
    const std::string first = Store(run);
    const std::string rerun = Store(ARun("2026-12-25T11:00:00Z", {}, {wdv}));
    // Only the last character differs from the first run's line. The record must stay unlinked, so
    // the digest has to cover the line to its end.
    const std::string other = Store(ARun("2026-12-25T12:00:00Z", {}, {"wdv KQ7ZP2M9XW4TB8RB"}));
    std::vector<TvRecord> all = Since("");
    ASSERT_EQ(all.size(), 3u);
    const std::string exports = RecordsJson(all) + RecordsCsv(all) + RecordText(all.at(0));
    for (const std::string& line : {wdv, nfx}) {
        // The first four characters are the reader's name and a space, which may stay; the sixteen
        // after them must not appear in any export.
        EXPECT_EQ(exports.find(line.substr(4)), std::string::npos) << line;
    }
    EXPECT_NE(exports.find("wdv sha256:"), std::string::npos) << exports;
    std::map<std::string, std::string> previous;
    for (const TvRecord& r : all) previous[r.id] = r.previous;
    EXPECT_EQ(previous[rerun], first);
    EXPECT_EQ(previous[other], "");
}

TEST_P(RecordsTest, LicenceReportNamesTheTvOfTheRecord) {
    std::string folder = Folder("keys");
    WriteImage("keys/a.bin", RandomImage(21));
    WriteImage("keys/b.bin", RandomImage(22));
    ImportResult imported;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2", {folder}, "licensor", m_vault, &imported, &errors))
        << Joined(errors);
    std::string error;
    Identity a, b;
    ASSERT_EQ(m_inventory->Reserve("hc2", {"station-7", "tv-3", "/dev/ttyUSB3", "r1", ""}, &a, &error),
              ReserveResult::kReserved);
    ASSERT_EQ(m_inventory->Reserve("hc2", {"station-8", "tv-4", "/dev/ttyUSB4", "r2", ""}, &b, &error),
              ReserveResult::kReserved);
    ASSERT_TRUE(m_inventory->MarkConsumed(a.id, &error)) << error;
    ASSERT_TRUE(m_inventory->MarkConsumed(b.id, &error)) << error;
    // Only a's TV has a record; a record naming b in doubt does not count.
    RunReport run = ARun("2026-12-25T10:00:00Z", {{"hc2", a.id, "consumed", "given"}}, {});
    // The record's fixture differs from the reserved "tv-3", so the report shows below whether it
    // names the TV from the record or from the reservation.
    const std::string recordA = Store(run, "tv-3b");
    // The inventory holds b as consumed, but this record gives it as in doubt. The report must
    // therefore keep b's reserved fixture and never show "elsewhere".
    Store(ARun("2026-12-25T10:00:00Z", {{"hc2", b.id, "in_doubt", "given"}}, {}), "elsewhere");
    std::vector<BatchReport> batches;
    ASSERT_TRUE(m_inventory->Report("hc2", "", &batches, &error)) << error;
    // The records are attached to batches that Report has already filled, so the order of the two
    // calls matters.
    ASSERT_TRUE(AttachRecords(m_inventory.get(), &batches, &error)) << error;
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].consumed.size(), 2u);
    // The order of the consumed images is not presumed, so each is recognised by its id. `records`
    // runs parallel to `consumed`: entry i names the record of image i, or is empty.
    for (size_t i = 0; i < 2; ++i) {
        const Identity& image = batches[0].consumed[i];
        if (image.id == a.id) {
            EXPECT_EQ(batches[0].records[i], recordA);
            EXPECT_EQ(image.reservation.fixture, "tv-3b");
        } else {
            EXPECT_EQ(batches[0].records[i], "");
            EXPECT_EQ(image.reservation.fixture, "tv-4");
        }
    }
}

// Runs each test once per database. The parameter doubles as the test name's suffix, so it may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Databases, RecordsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.param; });

}  // namespace
}  // namespace zz::test::inventory
