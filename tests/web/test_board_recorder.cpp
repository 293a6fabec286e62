// A station's board through the database and back, as serve-web reads the
// boards of a line; and a database that is not there never holds the board.
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "board_recorder.h"
#include "inventory_fixture.h"
#include "web_json.h"

namespace zz::test::web {

namespace {

using zz::pc::Board;
using zz::pc::Finish;
using zz::pc::Tile;
using zz::pc::TileState;
using zz::pc::web::BoardFollower;
using zz::pc::web::BoardRecorder;

// Adds nothing to InventoryTest; it only gives the tests below a suite name of their own, which
// the instantiation further down runs once for each database.
class BoardRecorderTest : public zz::test::inventory::InventoryTest {};

// The failed step and the reason follow from passed: a failing finish has both, a passing one has
// neither. firstRun is always true here, so a test that wants false sets it afterwards.
Finish FinishOf(const std::string& station, const std::string& fixture, const std::string& at, bool passed) {
    Finish finish;
    finish.station = station;
    finish.fixture = fixture;
    finish.at = at;
    finish.passed = passed;
    finish.firstRun = true;
    finish.failedStep = passed ? "" : "at 37,5";
    finish.reason = passed ? "" : "timeout";
    finish.mac = "00:1A:2B:00:00:01";
    return finish;
}

TEST_P(BoardRecorderTest, TwoStationsBoardsMeetOnTheLinesPage) {
    Board first, second;
    BoardRecorder recordFirst(first, m_url, "st1"), recordSecond(second, m_url, "st2");
    for (Board* board : {&first, &second}) {
        const std::string station = board == &first ? "st1" : "st2";
        Tile tile;
        tile.station = station;
        tile.fixture = "A1 \"<x>\"";
        tile.state = TileState::kRunning;
        tile.step = 2;
        tile.steps = 5;
        tile.stepName = "write-key hc2 @inventory";
        tile.keyDone = 10;
        tile.keyTotal = 40;
        board->SetTile(tile);
        tile.state = TileState::kFail;
        tile.reason = "line lost";
        board->SetTile(tile);  // only the latest state of a tile needs to be kept
        board->AddFinish(FinishOf(station, tile.fixture, "2026-12-26T07:10:00Z", false));
        board->AddFinish(FinishOf(station, tile.fixture, "2026-12-26T08:10:00Z", true));
    }
    first.AddFinish(FinishOf("st1", "A2", "2026-12-25T07:00:00Z", true));  // before the page's window
    ASSERT_TRUE(recordFirst.Flush(std::chrono::seconds(20))) << recordFirst.LastError();
    ASSERT_TRUE(recordSecond.Flush(std::chrono::seconds(20))) << recordSecond.LastError();

    Board line;
    BoardFollower follower(line, m_url, "2026-12-26T00:00:00Z");
    std::string error;
    ASSERT_TRUE(follower.Poll(&error)) << error;
    ASSERT_TRUE(follower.Poll(&error)) << error;  // a second read adds nothing twice
    std::vector<Tile> tiles = line.Tiles();
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].station, "st1");
    EXPECT_EQ(tiles[1].station, "st2");
    for (const Tile& tile : tiles) {
        EXPECT_EQ(tile.state, TileState::kFail);
        EXPECT_EQ(tile.reason, "line lost");
        EXPECT_EQ(tile.fixture, "A1 \"<x>\"");
        EXPECT_EQ(tile.keyTotal, 40u);
    }
    EXPECT_EQ(line.Counts().passed, 2u);
    EXPECT_EQ(line.Counts().failed, 2u);
    ASSERT_EQ(line.Hours().size(), 2u);
    EXPECT_EQ(line.Hours()[0].failed, 2u);
    ASSERT_EQ(line.LastFailures().size(), 2u);
    EXPECT_EQ(line.LastFailures()[0].failedStep, "at 37,5");
    uint64_t seq = line.Seq();

    // A tile that changes again is set again; the others are left alone.
    Tile next = first.Tiles()[0];
    next.state = TileState::kWaiting;
    first.SetTile(next);
    first.AddFinish(FinishOf("st1", "A1", "2026-12-26T09:00:00Z", true));
    ASSERT_TRUE(recordFirst.Flush(std::chrono::seconds(20))) << recordFirst.LastError();
    ASSERT_TRUE(follower.Poll(&error)) << error;
    EXPECT_EQ(line.Seq(), seq + 2);
    EXPECT_EQ(line.Tiles()[0].state, TileState::kWaiting);
    EXPECT_EQ(line.Counts().passed, 3u);
}

INSTANTIATE_TEST_SUITE_P(Databases, BoardRecorderTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST(BoardRecorder, ADatabaseThatIsNotThereNeverHoldsTheBoard) {
    Board board;
    constexpr size_t kMax = 100;
    // Nothing listens on port 1: every write fails, and is tried again.
    BoardRecorder recorder(board, "postgresql://zz@127.0.0.1:1/zz?connect_timeout=5", "st1", kMax,
                           std::chrono::milliseconds(1));
    constexpr size_t kFinishes = 5000;
    for (size_t i = 0; i < kFinishes; ++i)
        board.AddFinish(FinishOf("st1", "A1", "2026-12-26T07:00:00Z", true));
    EXPECT_EQ(board.Counts().passed, kFinishes);
    // At most kMax wait in the queue and at most kMax are out for a write.
    EXPECT_GE(recorder.Dropped(), kFinishes - 2 * kMax);
    EXPECT_FALSE(recorder.Flush(std::chrono::milliseconds(0)));
    recorder.Stop();
}

// A write that fails keeps what it was to write: once the database can be
// opened, the tile and the finished TVs of the failed write reach it, in
// their order.
TEST(BoardRecorder, WhatAFailedWriteHeldIsWrittenOnceTheDatabaseIsThere) {
    char dir[] = "/tmp/zz-board-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = std::string(dir) + "/later";
    const std::string url = "sqlite:" + folder + "/inventory.db";  // its folder is not there yet
    Board board;
    BoardRecorder recorder(board, url, "st1", 100, std::chrono::milliseconds(1));
    Tile tile;
    tile.station = "st1";
    tile.fixture = "A1";
    tile.state = TileState::kFail;
    tile.reason = "timeout";
    board.SetTile(tile);
    board.AddFinish(FinishOf("st1", "A1", "2026-12-26T07:10:00Z", false));
    Finish second = FinishOf("st1", "A1", "2026-12-26T07:20:00Z", false);
    second.failedStep = "at 37,6";
    board.AddFinish(second);
    // Waits until the recorder says its write failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorder.LastError().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(recorder.LastError().empty()) << "no write failed";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(recorder.Flush(std::chrono::seconds(20))) << recorder.LastError();
    recorder.Stop();

    Board line;
    BoardFollower follower(line, url, "");
    std::string error;
    ASSERT_TRUE(follower.Poll(&error)) << error;
    ASSERT_EQ(line.Tiles().size(), 1u);
    EXPECT_EQ(line.Tiles()[0].reason, "timeout");
    std::vector<Finish> failures = line.LastFailures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].failedStep, "at 37,6");  // the latest first
    EXPECT_EQ(failures[1].failedStep, "at 37,5");
    follower.Stop();
    nftw(
        dir, [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 8,
        FTW_DEPTH | FTW_PHYS);
}

TEST(BoardJson, TilesAndFinishesComeBackAsTheyWere) {
    Tile tile;
    tile.station = "st\x01";
    tile.fixture = "<img src=x onerror=alert(1)>";
    tile.state = TileState::kPass;
    tile.step = 3;
    tile.steps = 4;
    tile.keyDone = 7;
    tile.lastVerdict = "pass";
    tile.tvs = 12;
    Tile back;
    ASSERT_TRUE(zz::pc::web::TileFromJson(zz::pc::web::TileJson(tile), &back));
    // Comparing the JSON of both tiles checks every field that TileJson writes without naming each
    // one.
    EXPECT_EQ(zz::pc::web::TileJson(back), zz::pc::web::TileJson(tile));
    Finish finish = FinishOf("st", "A1", "2026-12-26T07:00:00Z", false);
    // FinishOf sets true, so this makes the false value travel too.
    finish.firstRun = false;
    Finish finishBack;
    ASSERT_TRUE(zz::pc::web::FinishFromJson(zz::pc::web::FinishJson(finish), &finishBack));
    EXPECT_EQ(zz::pc::web::FinishJson(finishBack), zz::pc::web::FinishJson(finish));
    // In order: no text, an array instead of an object, an unknown state, a negative step, a
    // number where text belongs, and an object cut short.
    for (const char* bad : {"", "[]", "{\"state\":\"lost\"}", "{\"step\":-1}", "{\"fixture\":3}", "{"})
        EXPECT_FALSE(zz::pc::web::TileFromJson(bad, &back)) << bad;
}

}  // namespace

}  // namespace zz::test::web
