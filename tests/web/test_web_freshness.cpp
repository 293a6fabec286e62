// What the page can vouch for: heartbeats and the board's epoch on the
// stream, stations that stopped reporting and a database that cannot be
// read on a line's page, Host names, and database reads that end by their
// deadline whatever the server does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "board_recorder.h"
#include "inventory_fixture.h"
#include "station_web.h"
#include "web_client.h"
#include "web_db.h"
#include "web_gate.h"
#include "web_server.h"

namespace zz::test::web {

namespace {

using json = nlohmann::json;
using zz::pc::Board;
using zz::pc::Tile;
using zz::pc::TileState;
using zz::pc::web::BoardFollower;
using zz::pc::web::BoardRecorder;
using zz::pc::web::DbReader;
using zz::pc::web::WebOptions;
using zz::pc::web::WebServer;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 10000;

Tile TileOf(const std::string& station, const std::string& fixture) {
    Tile tile;
    tile.station = station;
    tile.fixture = fixture;
    tile.state = TileState::kRunning;
    tile.step = 6;
    tile.steps = 9;
    return tile;
}

std::unique_ptr<WebServer> Serve(Board& board, const std::string& db, WebOptions options) {
    options.port = 0;
    auto server = std::make_unique<WebServer>(board, db, options);
    std::string error;
    EXPECT_TRUE(server->Start(&error)) << error;
    return server;
}

// The JSON of the next event named `name` in what the stream brings; what
// came before it is dropped from *pSeen.
json NextEvent(int fd, const std::string& name, std::string* pSeen) {
    const std::string lead = "event: " + name + "\ndata: ";
    if (!ReadUntil(fd, lead, kWaitMs, pSeen)) return json();
    pSeen->erase(0, pSeen->find(lead));
    if (!ReadUntil(fd, "\n\n", kWaitMs, pSeen)) return json();
    const size_t end = pSeen->find("\n\n");
    json value = json::parse(pSeen->substr(lead.size(), end - lead.size()), nullptr, false);
    pSeen->erase(0, end + 2);
    return value;
}

TEST(WebFreshness, TheStreamBeatsAndCarriesTheBoardsEpoch) {
    Board board;
    board.SetTile(TileOf("line-1", "A1"));
    WebOptions options;
    options.heartbeat = std::chrono::milliseconds(50);
    auto server = Serve(board, "", options);
    int fd = OpenStream(server->Port());
    ASSERT_GE(fd, 0);
    std::string seen;
    json hello = NextEvent(fd, "hello", &seen);
    ASSERT_TRUE(hello.is_object()) << seen;
    EXPECT_EQ(hello["heartbeatMs"], 50);
    EXPECT_EQ(hello["epoch"], board.Epoch());
    EXPECT_EQ(hello["seq"], 1);
    EXPECT_EQ(hello["health"]["database"]["ok"], true);
    // Heartbeats come on a stream that carries nothing else.
    for (int i = 0; i < 3; ++i) {
        json beat = NextEvent(fd, "heartbeat", &seen);
        ASSERT_TRUE(beat.is_object()) << i << ": " << seen;
        EXPECT_EQ(beat["epoch"], board.Epoch());
        EXPECT_GT(beat["atMs"].get<double>(), 1.7e12);
    }
    // Tiles that go away make a new epoch: the stream says so, and so does
    // every heartbeat after it, and /api/fixtures.
    const std::string before = board.Epoch();
    board.RemoveStation("line-1");
    EXPECT_NE(board.Epoch(), before);
    ASSERT_TRUE(ReadUntil(fd, "\"type\":\"epoch\"", kWaitMs, &seen)) << seen;
    json beat = NextEvent(fd, "heartbeat", &seen);
    EXPECT_EQ(beat["epoch"], board.Epoch());
    close(fd);
    httplib::Client client("127.0.0.1", server->Port());
    auto res = client.Get("/api/fixtures");
    ASSERT_TRUE(res);
    json body = json::parse(res->body);
    EXPECT_EQ(body["epoch"], board.Epoch());
    EXPECT_TRUE(body["tiles"].empty());
    // Another board (the station started again) has an epoch of its own.
    Board again;
    EXPECT_NE(again.Epoch(), board.Epoch());
}

TEST(WebFreshness, OnlyTheHostNamesTheServerWasStartedFor) {
    WebOptions options;
    options.address = "0.0.0.0";
    options.hosts = {"line-3.factory.lan"};
    struct Case {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"10.1.2.3:80", true},
        {"[::1]:8080", true},
        {"[fe80::1]", true},
        {"localhost", true},
        {"LOCALHOST:8080", true},
        {"localhost.:80", true},
        {"0.0.0.0:80", true},
        {"line-3.factory.lan", true},
        {"Line-3.Factory.LAN:8080", true},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"", false},
        {"[::1", false},
        {"line-3.factory.lan.evil", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zz::pc::web::HostAllowed(c.host, options), c.allowed) << '"' << c.host << '"';
    WebOptions named;
    named.address = "station-7";
    EXPECT_TRUE(zz::pc::web::HostAllowed("station-7:8080", named));
    EXPECT_FALSE(zz::pc::web::HostAllowed("station-8:8080", named));

    // Through the server: a page of another name gets nothing, not even the page.
    Board board;
    auto server = Serve(board, "", options);
    for (const char* path : {"/api/fixtures", "/", "/api/events"}) {
        int fd = SendRaw(server->Port(), std::string("GET ") + path +
                                             " HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
        std::string seen;
        ReadUntil(fd, "\r\n", kWaitMs, &seen);
        close(fd);
        EXPECT_EQ(seen.rfind("HTTP/1.1 421", 0), 0u) << path << ": " << seen;
    }
    int fd =
        SendRaw(server->Port(),
                "GET /api/fixtures HTTP/1.1\r\nHost: line-3.factory.lan:80\r\nConnection: close\r\n\r\n");
    std::string seen;
    ReadUntil(fd, "\r\n", kWaitMs, &seen);
    close(fd);
    EXPECT_EQ(seen.rfind("HTTP/1.1 200", 0), 0u) << seen;
}

TEST(WebFreshness, DatabaseUrlsGetTheirTimeouts) {
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"postgresql://u:p@db:5432/line",
         "postgresql://u:p@db:5432/line?connect_timeout=3&options=-c%20statement_timeout%3D2500"},
        {"postgres://db/line?sslmode=require",
         "postgres://db/line?sslmode=require&connect_timeout=3&options=-c%20statement_timeout%3D2500"},
        {"postgresql://db/line?connect_timeout=9",
         "postgresql://db/line?connect_timeout=9&options=-c%20statement_timeout%3D2500"},
        {"postgresql://db/line?a=1&options=-c%20x%3D1",
         "postgresql://db/line?a=1&options=-c%20x%3D1&connect_timeout=3"},
        {"postgresql://db/line?xconnect_timeout=1",
         "postgresql://db/line?xconnect_timeout=1&connect_timeout=3&options=-c%20statement_timeout%3D2500"},
        {"sqlite:/var/lib/line.db", "sqlite:/var/lib/line.db"},
        {"/var/lib/line.db", "/var/lib/line.db"},
    };
    for (const Case& c : cases) EXPECT_EQ(zz::pc::web::WithDbTimeouts(c.url, 3, 2500), c.expected) << c.url;
    EXPECT_EQ(zz::pc::web::WithDbTimeouts("postgresql://db/line", 0, 0), "postgresql://db/line");
}

// A TCP port that takes connections and never says a word: a database
// server that froze (SIGSTOP) after the kernel accepted.
class FrozenServer {
public:
    FrozenServer() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 128);
        socklen_t size = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~FrozenServer() { close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(WebFreshness, AFrozenDatabaseIsAnsweredUnavailableInBoundedTimeAndNeverStallsTheBoard) {
    FrozenServer frozen;
    Board board;
    WebOptions options;
    // libpq's shortest connect_timeout is 2 s; the read is given up a second past it.
    options.dbConnectSeconds = 2;
    options.dbStatementMs = 500;
    options.dbConnections = 2;
    const std::string url = "postgresql://zz:secret@127.0.0.1:" + std::to_string(frozen.Port()) + "/line";
    auto server = Serve(board, url, options);
    const int port = server->Port();
    constexpr int kWaiting = 12;
    std::vector<std::future<std::pair<int, std::string>>> answers;
    const auto started = Clock::now();
    for (int i = 0; i < kWaiting; ++i)
        answers.push_back(std::async(std::launch::async, [port, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            auto res = client.Get(i % 2 ? "/api/records?last=1" : "/api/inventory");
            return res ? std::make_pair(res->status, res->get_header_value("Retry-After") + "|" + res->body)
                       : std::make_pair(0, std::string());
        }));
    // Meanwhile the board is answered at once, every time.
    httplib::Client client("127.0.0.1", port);
    for (int i = 0; i < 10; ++i) {
        const auto asked = Clock::now();
        auto res = client.Get("/api/fixtures");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << i;
    }
    for (auto& answer : answers) {
        auto [status, text] = answer.get();
        EXPECT_EQ(status, 503) << text;
        EXPECT_EQ(text.rfind("5|", 0), 0u) << "Retry-After: " << text;
        EXPECT_NE(text.find("database unavailable"), std::string::npos) << text;
        // Nothing of the connection: not its host, port, user or the driver's words.
        for (const std::string& secret : {std::string("127.0.0.1"), std::to_string(frozen.Port()),
                                          std::string("secret"), std::string("zz"), std::string("timeout")})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    // Every one within its deadline (3 s) and the queue's, not one after another.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
}

TEST(WebFreshness, AReadPastItsDeadlineHoldsOnlyItsOwnConnection) {
    auto dir = std::string(testing::TempDir()) + "/zz-dbreader-" + std::to_string(getpid());
    DbReader reader("sqlite:" + dir + ".db", "web", 2, 1, std::chrono::milliseconds(200));
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::atomic<int> ran{0};
    // One read hangs (as on a frozen server): its caller is answered at its deadline.
    EXPECT_FALSE(reader.Run([released, &ran](zz::pc::inventory::Inventory&, std::string*) {
        ran++;
        released.wait();
        return true;
    }));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(reader.Late(), 1u);
    // The other connection goes on reading.
    EXPECT_TRUE(reader.Run([](zz::pc::inventory::Inventory& inventory, std::string* pError) {
        zz::pc::inventory::StatusCounts counts;
        return inventory.Status(&counts, pError);
    }));
    // With it held too, a read waits in the queue and is given up unstarted:
    // it never runs later behind the caller's back.
    std::thread second([&] {
        reader.Run([released](zz::pc::inventory::Inventory&, std::string*) {
            released.wait();
            return true;
        });
    });
    while (reader.Late() < 2) std::this_thread::yield();
    bool unstartedRan = false;
    EXPECT_FALSE(reader.Run([&unstartedRan](zz::pc::inventory::Inventory&, std::string*) {
        unstartedRan = true;
        return true;
    }));
    second.join();
    release->set_value();
    // Once the server answers again, so does the reader.
    EXPECT_TRUE(reader.Run([](zz::pc::inventory::Inventory&, std::string*) { return true; }));
    EXPECT_FALSE(unstartedRan);
    // Both late reads end once released.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (reader.Late() > 0 && Clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(reader.Late(), 0u);
    unlink((dir + ".db").c_str());
}

class LineHealthTest : public zz::test::inventory::InventoryTest {};

TEST_P(LineHealthTest, SilentStationsRestartsAndAnUnreadDatabaseAreShown) {
    // The follower's clock: silence is judged by it alone.
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    const auto base = Clock::now();
    auto clock = [now, base] { return base + std::chrono::milliseconds(now->load()); };
    const auto kBeat = std::chrono::hours(1);  // the recorder beats once in the test

    Board station;
    station.SetTile(TileOf("st1", "A1"));
    auto recorder =
        std::make_unique<BoardRecorder>(station, m_url, "st1", 100, std::chrono::milliseconds(10), kBeat);
    ASSERT_TRUE(recorder->Flush(std::chrono::seconds(20))) << recorder->LastError();

    Board line;
    BoardFollower follower(line, m_url, "");
    follower.SetClock(clock);
    std::string error;
    ASSERT_TRUE(follower.Poll(&error)) << error;
    ASSERT_EQ(line.Tiles().size(), 1u);
    auto health = follower.Now();
    EXPECT_TRUE(health.database);
    EXPECT_TRUE(health.silent.empty());

    // Three heartbeats missed: the station is silent since its last one;
    // the database, not read for as long, is unavailable since the last read.
    now->store(std::chrono::duration_cast<std::chrono::milliseconds>(3 * kBeat).count() + 1000);
    health = follower.Now();
    EXPECT_FALSE(health.database);
    EXPECT_FALSE(health.databaseSince.empty());
    EXPECT_EQ(health.databaseReason, "database unavailable");
    EXPECT_TRUE(health.silent.empty()) << "rows not read tell nothing of a station";
    ASSERT_TRUE(follower.Poll(&error)) << error;
    health = follower.Now();
    EXPECT_TRUE(health.database);
    ASSERT_EQ(health.silent.size(), 1u);
    EXPECT_EQ(health.silent[0].first, "st1");
    EXPECT_EQ(health.silent[0].second.size(), 20u) << health.silent[0].second;

    // The station starts again with its fixture renamed: a new epoch of
    // the line's board without the old tile, and it reports again.
    recorder.reset();
    const std::string epochBefore = line.Epoch();
    Board restarted;
    restarted.SetTile(TileOf("st1", "B1"));
    BoardRecorder again(restarted, m_url, "st1", 100, std::chrono::milliseconds(10), kBeat);
    ASSERT_TRUE(again.Flush(std::chrono::seconds(20))) << again.LastError();
    // Within the same second as the last heartbeat, too: the epoch tells.
    ASSERT_TRUE(follower.Poll(&error)) << error;
    EXPECT_NE(line.Epoch(), epochBefore);
    auto tiles = line.Tiles();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].fixture, "B1");
    EXPECT_TRUE(follower.Now().silent.empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, LineHealthTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

}  // namespace zz::test::web

namespace zz::test::web {

namespace {

using zz::pc::web::GateOptions;
using zz::pc::web::WebGate;

// The status line of what `fd` is answered; empty when it was closed unanswered.
std::string StatusOf(int fd) {
    std::string seen;
    ReadUntil(fd, "\r\n", kWaitMs, &seen);
    close(fd);
    return seen.substr(0, seen.find("\r\n"));
}

TEST(WebGate, HeadsComeWholeInTimeWithinTheirShareOrNotAtAll) {
    Board board;
    auto server = Serve(board, "", WebOptions());
    GateOptions options;
    options.maxHeadBytes = 4096;
    options.headDeadline = std::chrono::milliseconds(300);
    options.perClient = 3;
    WebGate gate(options);
    std::string error;
    ASSERT_TRUE(gate.Start("127.0.0.1", 0, server->Port(), &error)) << error;
    const std::string fixtures = "GET /api/fixtures HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    // Headers past the limit are refused as they come: the rest is never sent.
    int big = SendRaw(gate.Port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(5000, 'b'));
    EXPECT_EQ(StatusOf(big), "HTTP/1.1 431 Request Header Fields Too Large");
    // A head that has not come whole by its deadline is answered 408.
    int slow = SendRaw(gate.Port(), "GET /api/fixtures HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(StatusOf(slow), "HTTP/1.1 408 Request Timeout");
    // One client with more unfinished heads than its share loses the oldest.
    std::vector<int> idle;
    for (int i = 0; i < 5; ++i) idle.push_back(SendRaw(gate.Port(), "GET"));
    std::string seen;
    EXPECT_FALSE(ReadUntil(idle[0], "HTTP/1.1", kWaitMs, &seen)) << "closed unanswered: " << seen;
    EXPECT_FALSE(ReadUntil(idle[1], "HTTP/1.1", kWaitMs, &seen)) << seen;
    close(idle[0]);
    close(idle[1]);
    // A whole request is answered meanwhile (the client's newest
    // connection: its oldest unfinished head made room for it).
    EXPECT_EQ(StatusOf(SendRaw(gate.Port(), fixtures)), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusOf(idle[2]), "") << "dropped for the request";
    for (size_t i = 3; i < idle.size(); ++i)
        EXPECT_EQ(StatusOf(idle[i]), "HTTP/1.1 408 Request Timeout") << i;
    // The gate counts a connection it ends once its answer went out: the
    // count is waited for, not read at once.
    const auto counted = Clock::now() + std::chrono::seconds(10);
    while (gate.Dropped() < 7u && Clock::now() < counted) std::this_thread::yield();
    EXPECT_EQ(gate.Dropped(), 7u);  // the 431, three 408, three heads past the share
    // The last 408 is sent just before its connection is closed.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (gate.Connections() > 0 && Clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(gate.Connections(), 0u);
    gate.Stop();
}

}  // namespace

}  // namespace zz::test::web

namespace zz::test::web {

namespace {

// The process's time zone for a test, and back after it.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

time_t Utc(const char* text) {
    struct tm parts {};
    strptime(text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return timegm(&parts);
}

TEST(WebShifts, TheShiftNowStartsAtItsLatestStartTimeInLocalTime) {
    struct Case {
        const char* zone;
        const char* shifts;
        const char* now;
        const char* start;
    } cases[] = {
        {"UTC0", "06:00,14:00,22:00", "2027-01-04T13:59:59Z", "2027-01-04T06:00:00Z"},
        {"UTC0", "14:00,06:00,22:00", "2027-01-04T14:00:00Z", "2027-01-04T14:00:00Z"},
        {"UTC0", "06:00,14:00,22:00", "2027-01-04T05:00:00Z", "2027-01-03T22:00:00Z"},  // over midnight
        {"UTC0", "00:00", "2027-01-01T00:30:00Z", "2027-01-01T00:00:00Z"},
        {"CET-1", "06:00,14:00,22:00", "2027-01-04T05:30:00Z", "2027-01-04T05:00:00Z"},  // 06:30 there
        {"CET-1", "06:00,14:00,22:00", "2027-01-04T04:30:00Z", "2027-01-03T21:00:00Z"},  // 05:30 there
        {"CET-1", "06:00,14:00,22:00", "2027-01-01T00:15:00Z", "2026-12-31T21:00:00Z"},  // over the year
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        std::vector<int> minutes;
        std::string error;
        ASSERT_TRUE(zz::pc::web::ParseShifts(c.shifts, &minutes, &error)) << c.shifts << ": " << error;
        EXPECT_EQ(zz::pc::web::ShiftStartUtc(minutes, Utc(c.now)), c.start)
            << c.zone << " " << c.shifts << " at " << c.now;
    }
    for (const char* bad : {"", "6:00", "06:00,", "24:00", "06:60", "06:00,06:00", "06-00", "06:00;14:00"}) {
        std::vector<int> minutes;
        std::string error;
        EXPECT_FALSE(zz::pc::web::ParseShifts(bad, &minutes, &error)) << '"' << bad << '"';
        EXPECT_FALSE(error.empty()) << bad;
    }
}

class LineShiftTest : public zz::test::inventory::InventoryTest {};

TEST_P(LineShiftTest, ANewShiftCountsItsOwnTvsOnly) {
    Board station;
    BoardRecorder recorder(station, m_url, "st1");
    for (const char* at : {"2027-01-04T05:00:00Z", "2027-01-04T06:10:00Z", "2027-01-04T13:00:00Z",
                           "2027-01-04T14:05:00Z", "2027-01-04T14:30:00Z"}) {
        zz::pc::Finish finish;
        finish.station = "st1";
        finish.fixture = "A1";
        finish.at = at;
        finish.passed = true;
        station.AddFinish(finish);
    }
    ASSERT_TRUE(recorder.Flush(std::chrono::seconds(20))) << recorder.LastError();

    Board line;
    BoardFollower follower(line, m_url, "");
    auto since = std::make_shared<std::string>("2027-01-04T06:00:00Z");
    follower.SetSince([since] { return *since; });
    std::string error;
    ASSERT_TRUE(follower.Poll(&error)) << error;
    EXPECT_EQ(line.Counts().passed, 4u);  // the shift from 06:00
    const std::string epoch = line.Epoch();
    ASSERT_TRUE(follower.Poll(&error)) << error;
    EXPECT_EQ(line.Counts().passed, 4u) << "each TV once";
    *since = "2027-01-04T14:00:00Z";  // the next shift began
    ASSERT_TRUE(follower.Poll(&error)) << error;
    EXPECT_EQ(line.Counts().passed, 2u);
    EXPECT_NE(line.Epoch(), epoch) << "the page reloads its counts";
    ASSERT_EQ(line.Hours().size(), 1u);
    EXPECT_EQ(line.Hours()[0].hour, "2027-01-04T14:00:00Z");
}

INSTANTIATE_TEST_SUITE_P(Databases, LineShiftTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

}  // namespace zz::test::web
