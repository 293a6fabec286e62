// The station's board: counts, hours and last failures follow the TVs that
// finished, and changes reach listeners in the order of their numbers.
#include <gtest/gtest.h>

#include <thread>

#include "pc_board.h"
#include "pc_serve.h"

namespace zz::pc {
namespace {

// Builds finished-TV records, feeds them to a Board and checks what it derives from them: shift
// counts, counts per hour, the latest failures and the numbered changes sent to subscribers. Done
// fills a record from a few arguments and leaves the station-fault flag alone, so the yield test
// sets that itself from StationFault. Tiles are a separate input through SetTile, but they draw on
// the same sequence of change numbers as finishes. The last test covers HourOf, which turns a
// finish time into the hour it is counted under.
Finish Done(const std::string& fixture, const std::string& at, bool passed, bool firstRun) {
    Finish finish;
    finish.station = "s1";
    finish.fixture = fixture;
    finish.at = at;
    finish.passed = passed;
    finish.firstRun = firstRun;
    finish.failedStep = passed ? "" : "at 37,5";
    return finish;
}

TEST(Board, CountsHoursAndFailuresFollowFinishedTvs) {
    Board board;
    board.AddFinish(Done("f1", "2026-12-26T07:10:00Z", true, true));
    board.AddFinish(Done("f2", "2026-12-26T07:59:59Z", false, true));
    board.AddFinish(Done("f2", "2026-12-26T08:00:00Z", true, false));  // the rerun of f2's TV
    // Added last but with the earliest time, so that order of arrival and order of time differ in
    // the checks below.
    board.AddFinish(Done("f3", "2026-12-26T06:30:00Z", false, false));

    ShiftCounts counts = board.Counts();
    EXPECT_EQ(counts.passed, 2u);
    EXPECT_EQ(counts.failed, 2u);
    // Reruns stay out of the yield: only the first two finishes are first runs, and one of them
    // passed.
    EXPECT_EQ(counts.firstRuns, 2u);
    EXPECT_EQ(counts.firstRunsPassed, 1u);

    std::vector<HourCount> hours = board.Hours();
    // Hours are sorted by time, not by arrival: 06:00 comes first although its only finish came
    // last. 07:59:59 still belongs to 07:00, and 08:00:00 opens the next hour.
    ASSERT_EQ(hours.size(), 3u);
    EXPECT_EQ(hours[0].hour, "2026-12-26T06:00:00Z");
    EXPECT_EQ(hours[1].hour, "2026-12-26T07:00:00Z");
    EXPECT_EQ(hours[1].passed, 1u);
    EXPECT_EQ(hours[1].failed, 1u);
    EXPECT_EQ(hours[2].passed, 1u);

    std::vector<Finish> failures = board.LastFailures();
    ASSERT_EQ(failures.size(), 2u);
    // Newest means last added: f3 finished at 06:30, before f2 at 07:59:59, yet it leads.
    EXPECT_EQ(failures[0].fixture, "f3");  // newest first
    EXPECT_EQ(failures[1].fixture, "f2");
}

TEST(Board, TheFirstPassYieldCountsTheTvsOwnFailuresOnly) {
    struct Case {
        Outcome outcome;
        size_t failedSteps;
        // The outcome alone does not settle whose fault it is: kProtocol appears with both
        // results, and kTvRestarted moves it to the station.
        Reason reason;
        bool stationFault;
        Outcome measured = Outcome::kOk;  // the step's measurement, on an answer that came
    } cases[] = {
        {Outcome::kOk, 0, Reason::kNone, false},
        {Outcome::kOk, 1, Reason::kNone, false},  // a check failed, --keep-going ran on
        {Outcome::kFailed, 1, Reason::kNone, false},
        {Outcome::kProtocol, 1, Reason::kNone, false},
        {Outcome::kTimeout, 1, Reason::kNone, false},
        {Outcome::kOk, 1, Reason::kNone, false, Outcome::kOutOfLimits},  // the TV measured outside its limits
        {Outcome::kOk, 1, Reason::kNone, false, Outcome::kProtocol},     // a value not in its answer
        {Outcome::kProtocol, 1, Reason::kTvRestarted, true},             // another TV, or a power cycle
        {Outcome::kLineLost, 1, Reason::kNone, true},
        {Outcome::kInputMissing, 1, Reason::kNone, true},  // the stock is out
        {Outcome::kPortUnavailable, 1, Reason::kNone, true},
        {Outcome::kDatabaseUnavailable, 1, Reason::kNone, true},
        {Outcome::kStopped, 1, Reason::kNone, true},
    };
    Board board;
    size_t tvFailures = 0, stationFailures = 0, passed = 0;
    for (const Case& c : cases) {
        RunReport run;
        // The run's outcome and counts follow from its step.
        StepReport step;
        step.passed = c.failedSteps == 0;
        step.result.outcome = c.outcome;
        step.result.reason = c.reason;
        step.measureOutcome = c.measured;
        run.steps.push_back(step);
        EXPECT_EQ(StationFault(run), c.stationFault) << OutcomeName(c.outcome) << " " << c.failedSteps;
        const bool pass = c.outcome == Outcome::kOk && c.failedSteps == 0;
        Finish finish = Done("f1", "2026-12-26T07:00:00Z", pass, true);
        // Must be set before AddFinish, since the board's counts depend on it.
        finish.stationFault = StationFault(run);
        board.AddFinish(finish);
        (pass ? passed : c.stationFault ? stationFailures : tvFailures)++;
    }
    ShiftCounts counts = board.Counts();
    EXPECT_EQ(counts.failed, tvFailures + stationFailures);
    EXPECT_EQ(counts.stationFailed, stationFailures);
    // Every finish here is marked as a first run, yet the six station faults drop out: 1 pass and
    // 6 TV failures give 7, while failed counts all 12.
    EXPECT_EQ(counts.firstRuns, passed + tvFailures);  // a station's fault is not the TV's first run
    EXPECT_EQ(counts.firstRunsPassed, passed);
}

TEST(Board, KeepsOnlyTheLastFailures) {
    Board board;
    for (size_t i = 0; i < Board::kLastFailures + 5; ++i) {
        board.AddFinish(Done("f" + std::to_string(i), "2026-12-26T07:00:00Z", false, true));
    }
    std::vector<Finish> failures = board.LastFailures();
    ASSERT_EQ(failures.size(), Board::kLastFailures);
    // Names start at f0, so the newest of kLastFailures + 5 is numbered kLastFailures + 4. The
    // five oldest drop off the list, but the failed count keeps them.
    EXPECT_EQ(failures.front().fixture, "f" + std::to_string(Board::kLastFailures + 4));
    EXPECT_EQ(board.Counts().failed, Board::kLastFailures + 5);
}

TEST(Board, TilesAreReplacedInPlaceAndChangesArriveInOrder) {
    Board board;
    std::vector<uint64_t> seen;
    // Subscribed before the first change, so the numbers seen start at 1. The callback takes no
    // lock of its own and relies on the board to call it for one change at a time.
    int handle = board.Subscribe([&](const BoardChange& change) { seen.push_back(change.seq); });

    Tile tile;
    tile.station = "s1";
    tile.fixture = "f1";
    board.SetTile(tile);
    tile.fixture = "f2";
    board.SetTile(tile);
    tile.fixture = "f1";
    tile.state = TileState::kRunning;
    board.SetTile(tile);

    std::vector<Tile> tiles = board.Tiles();
    // Setting f1 again updates its tile and keeps its place ahead of f2.
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].fixture, "f1");
    EXPECT_EQ(tiles[0].state, TileState::kRunning);
    EXPECT_EQ(tiles[1].state, TileState::kOffline);

    // Writers on several threads: every change is seen once, in order.
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&board, w] {
            for (int i = 0; i < 100; ++i) board.AddFinish(Done("w" + std::to_string(w), "", i % 2, true));
        });
    }
    // All writers must be done before the listener is removed, or some of their changes would go
    // unseen.
    for (auto& writer : writers) writer.join();
    board.Unsubscribe(handle);
    board.SetTile(tile);

    // 3 tile changes and 4 × 100 finishes make 403. The SetTile after Unsubscribe still takes
    // number 404, though its tile is the same as before, but the listener no longer hears of it.
    ASSERT_EQ(seen.size(), 403u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
    EXPECT_EQ(board.Seq(), 404u);
    EXPECT_TRUE(board.Hours().empty());  // no time, no hour
}

TEST(Board, HourOfTakesOnlyFullUtcTimes) {
    EXPECT_EQ(HourOf("2026-12-26T07:41:09Z"), "2026-12-26T07:00:00Z");
    // Without the Z, or with a space for the T, the result is empty rather than a guessed hour.
    EXPECT_EQ(HourOf("2026-12-26T07:41:09"), "");
    EXPECT_EQ(HourOf("2026-12-26 07:41:09Z"), "");
}

}  // namespace
}  // namespace zz::pc
