// The records a station keeps while its database is away: kept whole and in
// order, a line cut by a kill costs only itself, each is stored once and in
// order when the database answers; and a station started again counts its
// shift's TVs from their records.
#include <sys/stat.h>

#include <fstream>

#include "inv_records.h"
#include "inventory_fixture.h"
#include "pc_board.h"
#include "record_spool.h"

namespace zz::test::inventory {
namespace {

using zz::pc::RunReport;
using zz::pc::StepReport;

const RecordContext kStation{"station-9", "bob", "seq/line.seq", std::string(64, 'b')};

// A run that started at `started`, failed at its second step when not
// `passed`, its TV reporting `reported`.
RunReport ARun(const std::string& started, bool passed, const std::vector<std::string>& reported) {
    RunReport run;
    for (int line : {2, 3}) {
        StepReport step;
        step.step.lineNumber = static_cast<size_t>(line);
        step.step.command = line == 2 ? "set-mac @inventory" : "at 37,5";
        step.passed = passed || line == 2;
        step.reason = step.passed ? "" : "the TV answered failure";
        step.result.answer = line == 2 ? "MAC 00:1A:2B:00:00:01" : "volume 30\nKER";
        run.steps.push_back(step);
    }
    run.identities = {{"mac", "00:1A:2B:00:00:01", "consumed", "given"}};
    run.reported = reported;
    run.startedAt = started;
    run.endedAt = started;
    run.runId = "r-" + started;
    return run;
}

// The record of such a run on `fixture`, of a TV of its own.
TvRecord ARecord(const std::string& fixture, const std::string& started, bool passed = true) {
    return RecordFromRun(ARun(started, passed, {"hc2r " + fixture + "-" + started}), kStation, fixture,
                         "/dev/tty" + fixture);
}

class RecordSpoolTest : public InventoryTest {
protected:
    std::string SpoolFile() { return m_dir + "/records-station-9.spool"; }
    std::vector<TvRecord> Stored() {
        std::vector<TvRecord> all;
        std::string error;
        EXPECT_TRUE(Records(m_inventory.get()).Since("", &all, &error)) << error;
        return all;
    }
    std::vector<TvRecord> Kept(RecordSpool& spool, std::vector<std::string>* pNotes) {
        std::vector<TvRecord> kept;
        std::string error;
        EXPECT_TRUE(spool.Read(&kept, pNotes, &error)) << error;
        return kept;
    }
    // The database refuses every record (its steps' table is away) until Back().
    void Away() { m_inventory->Database().Execute("ALTER TABLE record_steps RENAME TO record_steps_away"); }
    void Back() { m_inventory->Database().Execute("ALTER TABLE record_steps_away RENAME TO record_steps"); }
};

TEST_P(RecordSpoolTest, KeepsRecordsWholeInOrderForItsOwnerOnly) {
    RecordSpool spool(SpoolPath(m_dir, "station-9"));
    ASSERT_EQ(spool.Path(), SpoolFile());
    std::vector<TvRecord> written = {
        RecordFromRun(ARun("2026-12-25T10:00:00Z", true, {"wdv KQ7ZP2M9XW4TB8RA"}), kStation, "f1", "p1"),
        ARecord("f2", "2026-12-25T10:00:01Z", false)};
    written[1].spooledAt = "2026-12-25T10:00:09Z";
    std::string error;
    for (const TvRecord& record : written) ASSERT_TRUE(spool.Append(record, &error)) << error;
    struct stat st;
    ASSERT_EQ(stat(SpoolFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> notes;
    std::vector<TvRecord> kept = Kept(spool, &notes);
    EXPECT_TRUE(notes.empty());
    ASSERT_EQ(kept.size(), 2u);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(RecordLine(kept[i]), RecordLine(written[i])) << i;
    EXPECT_EQ(kept[1].steps[1].outcome, "failed (the TV answered failure)");
    EXPECT_EQ(kept[1].spooledAt, "2026-12-25T10:00:09Z");
    EXPECT_FALSE(kept[0].key.empty());
    EXPECT_NE(kept[0].key, kept[1].key);
    // The reader's line of image bytes is kept only as its digest.
    EXPECT_EQ(ReadAll(SpoolFile()).find("KQ7ZP2M9XW4TB8RA"), std::string::npos);
    // A station's name is no path.
    EXPECT_EQ(SpoolPath("/d", "../a b"), "/d/records-..%2Fa%20b.spool");
}

TEST_P(RecordSpoolTest, ACutLastLineLosesOnlyItself) {
    RecordSpool spool(SpoolFile());
    std::string error;
    ASSERT_TRUE(spool.Append(ARecord("f1", "2026-12-25T10:00:00Z"), &error)) << error;
    const std::string whole = RecordLine(ARecord("f2", "2026-12-25T10:00:01Z"));
    // Killed while writing the second line: half of it is on the disk.
    std::ofstream(SpoolFile(), std::ios::app) << whole.substr(0, whole.size() / 2);
    std::vector<std::string> notes;
    std::vector<TvRecord> kept = Kept(spool, &notes);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].fixture, "f1");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("last line was cut short"), std::string::npos) << notes[0];
    // The next record is a line of its own, not glued to the cut one.
    ASSERT_TRUE(spool.Append(ARecord("f3", "2026-12-25T10:00:02Z"), &error)) << error;
    notes.clear();
    kept = Kept(spool, &notes);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].fixture, "f3");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(":2: no record"), std::string::npos) << notes[0];
    // Stored: both whole records, and the spool is gone.
    ASSERT_TRUE(StoreSpooled(m_inventory.get(), &spool, &error)) << error;
    std::vector<TvRecord> stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].fixture, "f1");
    EXPECT_EQ(stored[1].fixture, "f3");
    struct stat st;
    EXPECT_NE(stat(SpoolFile().c_str(), &st), 0);
}

TEST_P(RecordSpoolTest, ARecordStoredAgainIsStoredOnce) {
    TvRecord record = ARecord("f1", "2026-12-25T10:00:00Z");
    TvRecord again = record;
    std::string error;
    bool already = true;
    ASSERT_TRUE(Records(m_inventory.get()).Store(&record, &error, &already)) << error;
    EXPECT_FALSE(already);
    ASSERT_TRUE(Records(m_inventory.get()).Store(&again, &error, &already)) << error;
    EXPECT_TRUE(already);
    EXPECT_EQ(again.id, record.id);
    // Another run at the same fixture and time is another record.
    TvRecord other = ARecord("f1", "2026-12-25T10:00:00Z");
    ASSERT_TRUE(Records(m_inventory.get()).Store(&other, &error, &already)) << error;
    EXPECT_FALSE(already);
    EXPECT_EQ(Stored().size(), 2u);

    // A spool replayed after a kill between storing it and emptying it.
    RecordSpool spool(SpoolFile());
    ASSERT_TRUE(spool.Append(record, &error)) << error;
    ASSERT_TRUE(spool.Append(ARecord("f2", "2026-12-25T10:00:05Z"), &error)) << error;
    const std::string copy = ReadAll(SpoolFile());
    for (int replay = 0; replay < 2; ++replay) {
        std::ofstream(SpoolFile()) << copy;
        ASSERT_TRUE(StoreSpooled(m_inventory.get(), &spool, &error)) << error;
    }
    EXPECT_EQ(Stored().size(), 3u);
}

// While the database refuses, the spool keeps every record, a new one
// behind the older ones; once it answers, the next record stores them all
// first, in the order of their runs, each showing when it was spooled.
TEST_P(RecordSpoolTest, SpooledRecordsAreStoredInOrderBeforeTheNext) {
    RecordSpool spool(SpoolFile());
    RecordContext context = kStation;
    RunReport first = ARun("2026-12-25T10:00:00Z", true, {}), second = ARun("2026-12-25T10:00:01Z", true, {}),
              third = ARun("2026-12-25T10:00:02Z", true, {});
    Away();
    StoreRunRecord(m_inventory.get(), context, "f1", "p1", &first, nullptr, &spool);
    StoreRunRecord(m_inventory.get(), context, "f2", "p2", &second, nullptr, &spool);
    EXPECT_TRUE(first.recordId.empty());
    EXPECT_TRUE(second.recordId.empty());
    std::vector<std::string> notes;
    std::vector<TvRecord> kept = Kept(spool, &notes);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].fixture, "f1");
    EXPECT_EQ(kept[1].fixture, "f2");
    EXPECT_FALSE(kept[1].spooledAt.empty());
    std::string error;
    EXPECT_FALSE(StoreSpooled(m_inventory.get(), &spool, &error));
    EXPECT_EQ(Kept(spool, &notes).size(), 2u);
    Back();
    StoreRunRecord(m_inventory.get(), context, "f3", "p3", &third, nullptr, &spool);
    EXPECT_FALSE(third.recordId.empty());
    std::vector<TvRecord> stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    const char* const order[] = {"f1", "f2", "f3"};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(stored[i].fixture, order[i]) << i;
    EXPECT_EQ(stored[0].spooledAt, kept[0].spooledAt);
    EXPECT_FALSE(stored[0].spooledAt.empty());
    EXPECT_TRUE(stored[2].spooledAt.empty());
    EXPECT_NE(RecordText(stored[1]).find("spooled: " + kept[1].spooledAt), std::string::npos);
    EXPECT_TRUE(Kept(spool, &notes).empty());
}

// A station started again in its shift: its counts, each fixture's and the
// first-pass yield (a rerun and the station's own failure left out) come
// back from the records of the shift; other stations' and the last
// shift's records are not its own.
TEST_P(RecordSpoolTest, TheShiftsCountsComeBackFromTheRecords) {
    std::string error;
    auto store = [&](TvRecord record) {
        ASSERT_TRUE(Records(m_inventory.get()).Store(&record, &error)) << error;
    };
    store(ARecord("f1", "2026-12-25T05:59:59Z"));  // the last shift's
    store(ARecord("f1", "2026-12-25T06:00:00Z"));
    store(ARecord("f2", "2026-12-25T06:10:00Z", false));
    TvRecord stock = ARecord("f2", "2026-12-25T06:20:00Z", false);
    stock.stationFault = true;
    store(stock);
    TvRecord rerun = ARecord("f1", "2026-12-25T06:30:00Z");
    rerun.reported = {"hc2r f1-2026-12-25T05:59:59Z"};  // the TV of the last shift's record, again
    store(rerun);
    TvRecord elsewhere = ARecord("f1", "2026-12-25T06:40:00Z");
    elsewhere.station = "station-10";
    store(elsewhere);

    zz::pc::Board board;
    std::vector<zz::pc::StationTv> fixtures = {{"f1", "/dev/ttyf1"}, {"f2", "/dev/ttyf2"}};
    zz::pc::BoardKeeper keeper(&board, "station-9", fixtures, {});
    ASSERT_TRUE(CountEarlierRecords(m_inventory.get(), "station-9", "2026-12-25T06:00:00Z", &keeper, &error))
        << error;
    const zz::pc::ShiftCounts counts = board.Counts();
    EXPECT_EQ(counts.passed, 2u);
    EXPECT_EQ(counts.failed, 2u);
    EXPECT_EQ(counts.stationFailed, 1u);
    EXPECT_EQ(counts.firstRuns, 2u);  // not the rerun, not the stock-out
    EXPECT_EQ(counts.firstRunsPassed, 1u);
    std::vector<zz::pc::Tile> tiles = board.Tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].passed, 2u);
    EXPECT_EQ(tiles[1].failed, 2u);
    std::vector<zz::pc::ParetoCount> pareto = board.Pareto().Ranked();
    ASSERT_EQ(pareto.size(), 1u);
    EXPECT_EQ(pareto[0].step, "at 37,5");
    EXPECT_EQ(pareto[0].count, 2u);
    ASSERT_FALSE(board.LastFailures().empty());
    EXPECT_EQ(board.LastFailures()[0].reason, "the TV answered failure");
    EXPECT_EQ(board.LastFailures()[0].mac, "00:1A:2B:00:00:01");

    // The next shift starts from none.
    std::string shift = "2026-12-25T06:00:00Z";
    keeper.SetShiftStart([&shift] { return shift; });
    shift = "2026-12-25T14:00:00Z";
    RunReport run;
    keeper.OnVerdict(0, run, true);
    EXPECT_EQ(board.Counts().passed + board.Counts().failed, 1u);
    EXPECT_EQ(board.Tiles()[1].tvs, 0u);
}

INSTANTIATE_TEST_SUITE_P(Databases, RecordSpoolTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.param; });

}  // namespace
}  // namespace zz::test::inventory
