// The event stream: every change reaches every open stream in order, many
// browsers at once, and a browser that stops reading is dropped to a reload
// while the board's writer goes on and the queues stay bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "web_client.h"
#include "web_events.h"
#include "web_server.h"

namespace zz::test::web {

namespace {

using zz::pc::Board;
using zz::pc::Tile;
using zz::pc::TileState;
using zz::pc::web::WebOptions;
using zz::pc::web::WebServer;

constexpr int kWaitMs = 10000;

Tile TileNamed(const std::string& fixture, size_t step) {
    Tile tile;
    tile.station = "st";
    tile.fixture = fixture;
    tile.state = TileState::kRunning;
    tile.step = step;
    tile.steps = 9;
    return tile;
}

// A server on any free port of 127.0.0.1, without a database.
std::unique_ptr<WebServer> Serve(Board& board, WebOptions options) {
    options.port = 0;
    auto server = std::make_unique<WebServer>(board, "", options);
    std::string error;
    EXPECT_TRUE(server->Start(&error)) << error;
    return server;
}

TEST(WebStreams, ManyBrowsersFollowEveryChangeInOrder) {
    constexpr size_t kBrowsers = 40;
    Board board;
    WebOptions options;
    options.maxStreams = kBrowsers;
    auto served = Serve(board, options);
    WebServer& server = *served;

    std::vector<int> streams;
    std::vector<std::string> seen(kBrowsers);
    for (size_t i = 0; i < kBrowsers; ++i) {
        streams.push_back(OpenStream(server.Port()));
        ASSERT_GE(streams.back(), 0);
    }
    for (size_t i = 0; i < kBrowsers; ++i)
        ASSERT_TRUE(ReadUntil(streams[i], "\"seq\":0}\n\n", kWaitMs, &seen[i])) << i;
    ASSERT_EQ(server.Streams(), kBrowsers);
    // One stream more than allowed is refused, not queued behind the others.
    int extra = OpenStream(server.Port());
    std::string refused;
    EXPECT_TRUE(ReadUntil(extra, "\r\n\r\n", kWaitMs, &refused));
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
    // The page's own reconnection waits as long as the answer asks.
    EXPECT_NE(refused.find("Retry-After: 2\r\n"), std::string::npos) << refused;
    close(extra);
    // While every stream is held open, plain requests are still answered.
    int plain =
        SendRaw(server.Port(), "GET /api/fixtures HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string answer;
    EXPECT_TRUE(ReadUntil(plain, "\"seq\":0", kWaitMs, &answer)) << answer;
    close(plain);

    for (size_t step = 1; step <= 3; ++step) board.SetTile(TileNamed("<A1>", step));
    for (size_t i = 0; i < kBrowsers; ++i) {
        ASSERT_TRUE(ReadUntil(streams[i], "\"seq\":3,\"tile\"", kWaitMs, &seen[i])) << i << ": " << seen[i];
        std::vector<uint64_t> seqs;
        for (size_t at = seen[i].find("data: {"); at != std::string::npos;
             at = seen[i].find("data: {", at + 1)) {
            size_t end = seen[i].find("\n\n", at);
            auto event = nlohmann::json::parse(seen[i].substr(at + 6, end - at - 6));
            if (!event.contains("type")) continue;  // the hello, a heartbeat
            seqs.push_back(event["seq"]);
            EXPECT_GT(event["atMs"].get<double>(), 1.7e12) << "the change's wall-clock time, in ms";
            EXPECT_EQ(event["tile"]["fixture"], "<A1>");
            EXPECT_EQ(event["tile"]["step"], event["seq"]);
        }
        EXPECT_EQ(seqs, (std::vector<uint64_t>{1, 2, 3})) << seen[i];
        close(streams[i]);
    }
}

TEST(WebStreams, AStalledBrowserIsToldToReloadAndNeverHoldsTheBoard) {
    constexpr size_t kQueue = 64;
    Board board;
    WebOptions options;
    options.streamQueue = kQueue;
    auto served = Serve(board, options);
    WebServer& server = *served;

    // This one reads its hello, then nothing more.
    int stalled = OpenStream(server.Port(), 4096);
    std::string stalledSeen;
    ASSERT_TRUE(ReadUntil(stalled, "event: hello", kWaitMs, &stalledSeen));
    int reader = OpenStream(server.Port());
    std::string readerSeen;
    ASSERT_TRUE(ReadUntil(reader, "event: hello", kWaitMs, &readerSeen));

    // Large changes, far more than the stalled stream's socket and queue hold.
    Tile tile = TileNamed("A1", 0);
    tile.reason = std::string(2000, 'r');
    constexpr size_t kChanges = 20000;
    for (size_t i = 1; i <= kChanges; ++i) {
        tile.step = i;
        board.SetTile(tile);
    }
    EXPECT_EQ(board.Seq(), kChanges);
    EXPECT_LE(server.PeakQueued(), kQueue);
    EXPECT_GE(server.Reloads(), 1u);
    // The reading browser sees the end, or, when it fell behind too, a reload.
    EXPECT_GE(ReadUntilAny(reader, {"\"seq\":" + std::to_string(kChanges) + ",\"tile\"", "event: reload"},
                           kWaitMs, &readerSeen),
              0);
    // The stalled one, once it reads again, is told to reload.
    EXPECT_TRUE(ReadUntil(stalled, "event: reload", kWaitMs, &stalledSeen));
    close(stalled);
    close(reader);
}

// The hub alone: a stream that is not drained holds at most its queue.
TEST(WebStreams, HubQueuesAreBoundedAndReloadOnce) {
    using Next = zz::pc::web::EventHub::Next;
    const auto settle = std::chrono::seconds(10);
    const auto now = std::chrono::milliseconds(0);
    Board board;
    zz::pc::web::EventHub hub(board, 3);
    auto stream = hub.Open(8);
    ASSERT_TRUE(stream);
    for (size_t i = 1; i <= 3; ++i) board.SetTile(TileNamed("A1", i));
    ASSERT_TRUE(hub.Settle(settle));
    std::vector<std::shared_ptr<const std::string>> events;
    EXPECT_EQ(hub.Wait(*stream, now, &events), Next::kEvents);
    EXPECT_EQ(events.size(), 3u);
    for (size_t i = 4; i <= 10; ++i) board.SetTile(TileNamed("A1", i));
    ASSERT_TRUE(hub.Settle(settle));
    EXPECT_EQ(hub.PeakQueued(), 3u);
    EXPECT_EQ(hub.Reloads(), 1u);
    EXPECT_EQ(hub.Wait(*stream, now, &events), Next::kReload);
    // After the reload it follows the changes again.
    board.SetTile(TileNamed("A1", 11));
    ASSERT_TRUE(hub.Settle(settle));
    events.clear();
    EXPECT_EQ(hub.Wait(*stream, now, &events), Next::kEvents);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0]->find("\"seq\":11"), std::string::npos);
    EXPECT_EQ(hub.Wait(*stream, now, &events), Next::kIdle);
    EXPECT_FALSE(hub.Open(1)) << "one stream is open: a limit of one refuses the next";
    hub.ShutDown();
    EXPECT_EQ(hub.Wait(*stream, now, &events), Next::kShutDown);
}

// One change at a time, each handed on before the next: the hub's own list
// never fills, so only a stream's own bound can tell it to reload. The
// stream that is not read reloads at the change past its queue; the one
// that is read after every change gets every change.
TEST(WebStreams, AStreamPastItsOwnQueueReloadsAndTheOthersGoOn) {
    using Next = zz::pc::web::EventHub::Next;
    const auto settle = std::chrono::seconds(10);
    const auto now = std::chrono::milliseconds(0);
    Board board;
    zz::pc::web::EventHub hub(board, 3);
    auto stalled = hub.Open(8);
    auto reading = hub.Open(8);
    ASSERT_TRUE(stalled && reading);
    std::vector<std::shared_ptr<const std::string>> events;
    for (size_t i = 1; i <= 4; ++i) {
        board.SetTile(TileNamed("A1", i));
        ASSERT_TRUE(hub.Settle(settle));
        events.clear();
        ASSERT_EQ(hub.Wait(*reading, now, &events), Next::kEvents) << "change " << i;
        ASSERT_EQ(events.size(), 1u);
        EXPECT_NE(events[0]->find("\"seq\":" + std::to_string(i) + ","), std::string::npos) << *events[0];
        EXPECT_EQ(hub.Reloads(), i <= 3 ? 0u : 1u) << "after change " << i;
    }
    EXPECT_EQ(hub.PeakQueued(), 3u);
    EXPECT_EQ(hub.Wait(*stalled, now, &events), Next::kReload);
    EXPECT_EQ(hub.Wait(*stalled, now, &events), Next::kIdle);
    EXPECT_EQ(hub.Wait(*reading, now, &events), Next::kIdle);
}

// Changes that come within the batch time leave together, in order.
TEST(WebStreams, HubHandsOnABatchTogether) {
    Board board;
    zz::pc::web::EventHub hub(board, 256, std::chrono::milliseconds(60000));
    auto stream = hub.Open(8);
    ASSERT_TRUE(stream);
    // Half a queue hands the batch on before its time is up.
    for (size_t i = 1; i <= 128; ++i) board.SetTile(TileNamed("A1", i));
    std::vector<std::shared_ptr<const std::string>> events;
    ASSERT_EQ(hub.Wait(*stream, std::chrono::seconds(10), &events), zz::pc::web::EventHub::Next::kEvents);
    ASSERT_EQ(events.size(), 128u);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_NE(events[i]->find("\"seq\":" + std::to_string(i + 1) + ","), std::string::npos) << i;
    // One change alone waits for the batch time: nothing yet.
    board.SetTile(TileNamed("A1", 129));
    events.clear();
    EXPECT_EQ(hub.Wait(*stream, std::chrono::milliseconds(0), &events), zz::pc::web::EventHub::Next::kIdle);
}

}  // namespace

}  // namespace zz::test::web
