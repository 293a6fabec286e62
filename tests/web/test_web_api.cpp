// The station's JSON API against a WebServer on 127.0.0.1 (any free port)
// over a fresh inventory on each database.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "inv_records.h"
#include "inventory_fixture.h"
#include "web_client.h"
#include "web_server.h"

namespace zz::test::web {

namespace {

using json = nlohmann::json;
using namespace zz::pc::inventory;
using namespace zz::test::inventory;
using zz::pc::Board;
using zz::pc::Finish;
using zz::pc::Tile;
using zz::pc::TileState;
using zz::pc::web::WebOptions;
using zz::pc::web::WebServer;

// A test fills m_inventory or m_board directly and then asks over HTTP, so its checks cover the
// way from the store to the JSON answer. The server is built over the live m_board and the same
// database URL as the fixture's inventory, which is why data added after Start still shows up in
// the answers.
class WebApiTest : public zz::test::inventory::InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here before a server is started over a database that may not be ready.
        if (IsSkipped() || HasFatalFailure()) return;
        WebOptions options;
        // Port 0 lets the system pick a free port. The number is known once Start has bound it, so
        // the client is made after Start from Port().
        options.port = 0;
        // The inventory tests count on this mark: 9 free identities are low, 10 are not.
        options.lowWater = 10;
        options.inventoryFresh = std::chrono::milliseconds(0);  // every answer from the database
        m_server = std::make_unique<WebServer>(m_board, m_url, options);
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->Port());
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the client, then the server, then the base
        // fixture they were built over. Resetting an empty pointer does nothing, so this also
        // holds when SetUp returned early.
        m_client.reset();
        m_server.reset();
        InventoryTest::TearDown();
    }

    // Returns the parsed body after checking status and content type, for error answers as well as
    // good ones. It uses EXPECT and not ASSERT because a fatal assertion needs a function that
    // returns void. When no answer came at all the caller gets a null json, and the failure is
    // already recorded.
    json GetJson(const std::string& path, int expectedStatus) {
        auto res = m_client->Get(path.c_str());
        EXPECT_TRUE(res) << path;
        if (!res) return json();
        EXPECT_EQ(res->status, expectedStatus) << path << ": " << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << path;
        // With exceptions turned off, a malformed body gives a discarded value, which the next
        // check reports together with the text, where a throw would end the test without showing
        // it.
        json body = json::parse(res->body, nullptr, false);
        EXPECT_FALSE(body.is_discarded()) << path << ": " << res->body;
        return body;
    }

    // Declared before the server so that it is destroyed after it; the server goes on reading this
    // board while it runs.
    Board m_board;
    std::unique_ptr<WebServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

// One search parameter must be given, so none, two different ones and the same one twice fail
// alike. A MAC is taken with dashes and in lower case, while upper-case hex in a key is refused.
// No record is stored here, so a 200 shows that the value was accepted and the list may be empty.
TEST_P(WebApiTest, RecordsParametersAreCheckedWithAReason) {
    struct Case {
        const char* query;
        int status;
        const char* reason;  // a part of the reason a 400 gives
    } cases[] = {
        {"", 400, "exactly one"},
        {"?mac=00:1A:2B:00:00:01&last=3", 400, "exactly one"},
        {"?last=1&last=2", 400, "exactly one"},
        {"?colour=red", 400, "unknown parameter"},
        {"?mac=00:1A:2B:00:00", 400, "MAC address"},
        {"?mac=00:1A:2B:00:00:0G", 400, "MAC address"},
        {"?mac=00%3A1A%3A2B%3A00%3A00%3A01%27--", 400, "MAC address"},
        {"?key=0123456789ABCDEF", 400, "lower-case hex"},
        {"?key=0123456789abcde", 400, "lower-case hex"},
        {"?serial=SN", 400, "16 printable"},
        {"?serial=SN0000000000000%0A", 400, "16 printable"},
        {"?last=0", 400, "1 to 1000"},
        {"?last=1001", 400, "1 to 1000"},
        {"?last=-1", 400, "1 to 1000"},
        {"?last=12x", 400, "1 to 1000"},
        {"?last=", 400, "1 to 1000"},
        {"?mac=00:1A:2B:00:00:01", 200, nullptr},
        {"?mac=00-1a-2b-00-00-01", 200, nullptr},
        {"?key=0123456789abcdef", 200, nullptr},
        {"?serial=SN00000000000001", 200, nullptr},
        {"?last=1000", 200, nullptr},
    };
    // A null reason marks the rows that must succeed. For the others a part of the message is
    // looked for, so its wording may change around that part.
    for (const Case& c : cases) {
        json body = GetJson(std::string("/api/records") + c.query, c.status);
        if (c.reason != nullptr) {
            ASSERT_TRUE(body.contains("error")) << c.query;
            EXPECT_NE(body["error"].get<std::string>().find(c.reason), std::string::npos)
                << c.query << ": " << body.dump();
        } else {
            EXPECT_TRUE(body["records"].is_array()) << c.query;
        }
    }
}

// One finished TV is stored with a key, a MAC and a serial, then looked up by each of them and by
// the latest records. The answers may name the key by its id, but are compared with the imported
// image to see that none of its bytes come along.
TEST_P(WebApiTest, RecordsAreFoundByEachIdentityAndHoldNoKeyByte) {
    std::vector<uint8_t> image = RandomImage(31);
    ImportResult imported;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2", {WriteImage("k.bin", image)}, "", m_vault, &imported, &errors))
        << Joined(errors);
    // The id that Import gave the file ties the record to the key: it goes into the record's
    // identities and is then the value of the key query.
    const std::string keyId = imported.files.at(0).id;
    TvRecord record;
    record.station = "st1";
    record.fixture = "A1";
    record.port = "/dev/ttyUSB0";
    record.startedAt = record.endedAt = "2026-12-26T07:00:00Z";
    record.operatorName = "op";
    record.sequence = "line.seq";
    record.sequenceSha256 = std::string(64, '0');
    record.toolVersion = "1";
    record.runId = "run-1";
    record.result = "passed";
    record.steps.push_back({3, "write-key hc2 @inventory", "passed", 1.5, "OK"});
    record.identities.push_back({"hc2", keyId, "consumed", "given"});
    // Stored with colons and capitals. The query list below also asks with dashes and small
    // letters, which must find the same record.
    record.identities.push_back({"mac", "00:1A:2B:00:00:07", "consumed", "given"});
    record.identities.push_back({"serial", "SN00000000000007", "consumed", "given"});
    std::string error;
    // Store takes a pointer because it fills in record.id, which the test never sets itself and
    // compares with the answers below.
    ASSERT_TRUE(Records(m_inventory.get()).Store(&record, &error)) << error;

    for (const std::string& query :
         std::vector<std::string>{"mac=00:1A:2B:00:00:07", "mac=00-1a-2b-00-00-07", "key=" + keyId,
                                  "serial=SN00000000000007", "last=5"}) {
        // Asked without GetJson because the raw body is needed: the search for key bytes runs over
        // the text as it was sent.
        auto res = m_client->Get(("/api/records?" + query).c_str());
        ASSERT_TRUE(res) << query;
        ASSERT_EQ(res->status, 200) << query;
        json body = json::parse(res->body);
        ASSERT_EQ(body["records"].size(), 1u) << query;
        EXPECT_EQ(body["records"][0]["id"], record.id) << query;
        EXPECT_EQ(CountWindows(image, res->body), 0) << query;
    }
    // A well-formed MAC that no record holds is not an error: the answer is 200 with an empty
    // list.
    json none = GetJson("/api/records?mac=00:1A:2B:00:00:08", 200);
    EXPECT_TRUE(none["records"].empty());
    // The inventory answer is drawn from the store that holds the imported key, so it is searched
    // for key bytes as well.
    auto inventory = m_client->Get("/api/inventory");
    ASSERT_TRUE(inventory);
    EXPECT_EQ(CountWindows(image, inventory->body), 0);
}

// The page's measurement data from the records the station stored.
TEST_P(WebApiTest, MeasurementsComeFromTheRecordsSinceATime) {
    // Stores 124, 126 and 128 at 07:00, 08:00 and 09:00, each from a fixture of its own.
    for (int i = 0; i < 3; ++i) {
        TvRecord record;
        record.station = "st1";
        record.fixture = "A" + std::to_string(i);
        record.startedAt = record.endedAt = "2026-12-26T0" + std::to_string(7 + i) + ":00:00Z";
        record.result = "passed";
        zz::pc::Measurement value;
        value.name = "y_gain";
        value.kind = "dec";
        value.value = std::to_string(124 + 2 * i);
        value.low = "120";
        value.high = "130";
        value.inLimits = true;
        record.measurements.push_back({2, value});
        std::string error;
        ASSERT_TRUE(Records(m_inventory.get()).Store(&record, &error)) << error;
    }
    json all = GetJson("/api/measurements", 200);
    // The three values share a name and so make one entry, although they come from different
    // fixtures. Its mean is (124 + 126 + 128) / 3 = 126.
    ASSERT_EQ(all["measurements"].size(), 1u) << all.dump();
    EXPECT_EQ(all["measurements"][0]["count"], 3);
    EXPECT_DOUBLE_EQ(all["measurements"][0]["mean"].get<double>(), 126);
    // The start is inclusive: the record of exactly 08:00 counts, which leaves 126 and 128 with a
    // mean of 127. Were it left out, the count would be 1 and the mean 128.
    json later = GetJson("/api/measurements?since=2026-12-26T08:00:00Z", 200);
    EXPECT_EQ(later["measurements"][0]["count"], 2);
    EXPECT_DOUBLE_EQ(later["measurements"][0]["mean"].get<double>(), 127);
    EXPECT_EQ(GetJson("/api/measurements?since=soon", 400).value("error", ""),
              "since takes a UTC date or time: 2026-12-25 or 2026-12-25T10:00:00Z");
}

// The records as CSV, as the page's export link takes them: a field a
// spreadsheet would run as a formula comes as text, the rest as it stands.
TEST_P(WebApiTest, RecordsCsvIsEscapedAgainstFormulas) {
    TvRecord record;
    // Station, fixture and operator each begin with a different formula character. The fixture
    // also holds a comma and quotes, so that guarding and CSV quoting have to work on the same
    // field.
    record.station = "=cmd|' /C calc'!A0";
    record.fixture = "@A1,\"2\"";
    record.operatorName = "+op";
    record.startedAt = record.endedAt = "2026-12-26T07:00:00Z";
    record.result = "failed";
    record.steps.push_back({2, "-volume 30", "failed (=1+1)", 0.5, "=HYPERLINK(\"x\")"});
    std::string error;
    ASSERT_TRUE(Records(m_inventory.get()).Store(&record, &error)) << error;
    auto res = m_client->Get("/api/records.csv?last=5");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_NE(res->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
    const std::string& csv = res->body;
    // The station gets a leading apostrophe and needs no quotes. The fixture @A1,"2" gets its
    // apostrophe inside the surrounding quotes, and its own quotes are doubled.
    EXPECT_NE(csv.find(",'=cmd|' /C calc'!A0,\"'@A1,\"\"2\"\"\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",'+op,"), std::string::npos) << csv;
    // Read back as a spreadsheet reads it: no cell starts with a formula character.
    std::vector<std::string> cells(1);
    // True while the reader is inside a quoted cell, where commas and line ends are part of the
    // text. Rows are not kept apart, since the check below looks at cells one by one.
    bool quoted = false;
    for (size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        // A doubled quote inside a quoted cell stands for one quote, and the second is skipped.
        // This must be tried before the plain quote below, which would close and reopen the cell
        // and lose the character.
        if (quoted && c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
            cells.back() += c;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == '\n')) {
            cells.emplace_back();
        } else if (quoted || c != '\r') {
            // Outside quotes a carriage return belongs to the line end and is dropped; inside
            // quotes it is kept.
            cells.back() += c;
        }
    }
    size_t guarded = 0;
    for (const std::string& cell : cells) {
        EXPECT_TRUE(cell.empty() || std::string("=+-@").find(cell[0]) == std::string::npos) << cell;
        // rfind at position 0 asks whether the cell starts with an apostrophe, and the result adds
        // 0 or 1.
        guarded += cell.rfind("'", 0) == 0;
    }
    EXPECT_EQ(guarded, 3u) << csv;  // station, fixture, operator (a step starts with its line)
    // A refused CSV request is answered in JSON like the other errors; GetJson checks the content
    // type too.
    EXPECT_EQ(GetJson("/api/records.csv?last=0", 400).value("error", ""),
              "last takes a number from 1 to 1000");
}

// A station's Pareto counts its own board's failed TVs.
TEST_P(WebApiTest, ParetoOfAStationCountsItsBoard) {
    // An empty value stands for a TV that failed without a measurement out of limits. The finishes
    // never set passed, and all three are counted as failed.
    for (const char* value : {"red_drive", "red_drive", ""}) {
        Finish finish;
        finish.station = "st1";
        finish.fixture = "A1";
        finish.failedStep =
            *value ? "factory 24 01 00 => RDRV : {red_drive:hex in 70..8F}" : "set-mac @inventory";
        if (*value) finish.outOfLimits.push_back(value);
        m_board.AddFinish(finish);
    }
    json body = GetJson("/api/pareto", 200);
    EXPECT_EQ(body["failed"], 3);
    // The two red_drive failures merge into one cause with count 2, which comes first. The third
    // is told by its step, with null as its measurement.
    ASSERT_EQ(body["causes"].size(), 2u) << body.dump();
    EXPECT_EQ(body["causes"][0]["measurement"], "red_drive");
    EXPECT_EQ(body["causes"][0]["count"], 2);
    EXPECT_EQ(body["causes"][1]["step"], "set-mac @inventory");
    EXPECT_TRUE(body["causes"][1]["measurement"].is_null());
}

// A line's Pareto counts the TV records from where its counts start, not
// the board it follows.
TEST_P(WebApiTest, ParetoOfALineCountsTheRecordsSinceItsStart) {
    // With counts starting at 06:00, the 05:00 row falls outside and the passed row is no failure,
    // which leaves two. Both failed at the same step but for different reasons, a value out of
    // limits and a reply that did not match, so they must stay two causes.
    struct Stored {
        const char* startedAt;
        const char* result;
        const char* outcome;
        bool inLimits;
    } stored[] = {
        {"2026-12-26T05:00:00Z", "failed", "failed (red_drive 0x9F outside 0x70..0x8F)",
         false},  // before the shift
        {"2026-12-26T06:10:00Z", "failed", "failed (red_drive 0x9F outside 0x70..0x8F)", false},
        {"2026-12-26T06:20:00Z", "failed", "failed (expected \"RDRV\", got \"NG\")", true},
        {"2026-12-26T06:30:00Z", "passed", "passed", true},
    };
    for (const Stored& s : stored) {
        TvRecord record;
        record.station = "st1";
        record.fixture = "A1";
        record.startedAt = record.endedAt = s.startedAt;
        record.result = s.result;
        // A step that passed comes before the failing one, so a cause taken from the first step
        // would be wrong and show up below.
        record.steps.push_back({1, "factory 03 00 00 => M mode enable", "passed", 0.1, "M mode enable"});
        record.steps.push_back(
            {2, "factory 24 01 00 => RDRV : {red_drive:hex in 70..8F}", s.outcome, 0.1, "RDRV"});
        zz::pc::Measurement value;
        value.name = "red_drive";
        value.kind = "hex";
        // The limits are 70..8F in hex: 0x7F lies within them, 0x9F above.
        value.value = s.inLimits ? "0x7F" : "0x9F";
        value.inLimits = s.inLimits;
        // Where the reply did not match there was no value to read, so that record gets no
        // measurement and its cause has to come out with a null one.
        if (std::string(s.outcome).find("expected") == std::string::npos)
            record.measurements.push_back({2, value});
        std::string error;
        ASSERT_TRUE(Records(m_inventory.get()).Store(&record, &error)) << error;
    }
    // This failure is on the board and in no record. If the board were counted, failed would be 3
    // and a third cause would appear.
    Finish other;
    other.failedStep = "on the board only";
    m_board.AddFinish(other);
    WebOptions options;
    options.port = 0;
    options.inventoryFresh = std::chrono::milliseconds(0);
    // A second server on the same board and database. The one from SetUp has no start for its
    // records and so counts its board; it is SetRecordsSince, called before Start, that makes this
    // one count the records.
    WebServer line(m_board, m_url, options);
    line.SetRecordsSince([] { return std::string("2026-12-26T06:00:00Z"); });
    std::string error;
    ASSERT_TRUE(line.Start(&error)) << error;
    httplib::Client client("127.0.0.1", line.Port());
    auto res = client.Get("/api/pareto");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    json body = json::parse(res->body);
    EXPECT_EQ(body["failed"], 2) << body.dump();
    ASSERT_EQ(body["causes"].size(), 2u) << body.dump();
    for (const json& cause : body["causes"]) {
        EXPECT_EQ(cause["step"], "factory 24 01 00 => RDRV : {red_drive:hex in 70..8F}");
        EXPECT_EQ(cause["count"], 1);
    }
    // Both causes have a count of 1; the one without a measurement is expected first.
    EXPECT_TRUE(body["causes"][0]["measurement"].is_null());
    EXPECT_EQ(body["causes"][1]["measurement"], "red_drive");
}

TEST_P(WebApiTest, InventoryCountsEachKindAndFlagsTheLowOnes) {
    int64_t batch = 0;
    std::string error;
    // 9 MACs stay free. Of the 10 serials one is reserved below, so both kinds end at 9 free, one
    // under the mark of 10.
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 9, &batch, &error)) << error;
    ASSERT_TRUE(m_inventory->AddSerials("SN", 1, 10, &batch, &error)) << error;
    zz::pc::inventory::Identity taken;
    ASSERT_EQ(m_inventory->Reserve("serial", {"st1", "A1", "p", "run", ""}, &taken, &error),
              zz::pc::inventory::ReserveResult::kReserved)
        << error;

    json body = GetJson("/api/inventory", 200);
    EXPECT_EQ(body["lowWater"], 10);
    // Keyed by kind so that the checks do not depend on the order in which the server lists them.
    std::map<std::string, json> kinds;
    for (const json& kind : body["kinds"]) kinds[kind["kind"]] = kind;
    ASSERT_EQ(kinds.size(), 2u) << body.dump();
    EXPECT_EQ(kinds["mac"]["states"]["free"], 9);
    EXPECT_EQ(kinds["mac"]["total"], 9);
    EXPECT_EQ(kinds["mac"]["low"], true);  // 9 free, below 10
    EXPECT_EQ(kinds["serial"]["states"]["free"], 9);
    EXPECT_EQ(kinds["serial"]["states"]["reserved"], 1);
    EXPECT_EQ(kinds["serial"]["low"], true);  // a reserved one is not free
    // One more serial makes 9 + 1 = 10 free, exactly the mark, which no longer counts as low.
    ASSERT_TRUE(m_inventory->AddSerials("SN", 11, 1, &batch, &error)) << error;
    body = GetJson("/api/inventory", 200);
    for (const json& kind : body["kinds"])
        if (kind["kind"] == "serial") {
            EXPECT_EQ(kind["low"], false) << body.dump();  // 10 free: not below
        }
}

TEST_P(WebApiTest, AnEmptyKindAndOneInDoubtAreStatesOfTheirOwn) {
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 2, &batch, &error)) << error;
    ASSERT_TRUE(m_inventory->AddSerials("SN", 1, 50, &batch, &error)) << error;
    zz::pc::inventory::Identity taken;
    // Both MACs are reserved, so none is free. taken holds the second one after the loop, and that
    // is the one marked in doubt.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(m_inventory->Reserve("mac", {"st1", "A1", "p", "run", ""}, &taken, &error),
                  zz::pc::inventory::ReserveResult::kReserved)
            << error;
    ASSERT_TRUE(m_inventory->MarkInDoubt(taken.id, "the line broke off", &error)) << error;
    struct Case {
        const char* kind;
        // The three flags are independent of one another: a kind with none free is low as well as
        // empty, and can have one in doubt at the same time.
        bool low, empty, inDoubt;
    } cases[] = {{"mac", true, true, true}, {"serial", false, false, false}};
    json body = GetJson("/api/inventory", 200);
    std::map<std::string, json> kinds;
    for (const json& kind : body["kinds"]) kinds[kind["kind"]] = kind;
    for (const Case& c : cases) {
        EXPECT_EQ(kinds[c.kind]["low"], c.low) << c.kind;
        EXPECT_EQ(kinds[c.kind]["empty"], c.empty) << c.kind;
        EXPECT_EQ(kinds[c.kind]["inDoubt"], c.inDoubt) << c.kind;
    }
    // Restocked: no longer empty, at once (every answer from the database here).
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:01:00", 20, &batch, &error)) << error;
    body = GetJson("/api/inventory", 200);
    for (const json& kind : body["kinds"])
        if (kind["kind"] == "mac") {
            // 20 free ones clear both empty and low, but new stock does not settle the MAC in
            // doubt, so that flag stays.
            EXPECT_EQ(kind["empty"], false) << body.dump();
            EXPECT_EQ(kind["low"], false) << body.dump();
            EXPECT_EQ(kind["inDoubt"], true) << body.dump();
        }
}

// Runs each WebApiTest once per database. The lambda puts the parameter into the test's name, so a
// failure shows as .../sqlite or .../postgresql and not as a bare index.
INSTANTIATE_TEST_SUITE_P(Databases, WebApiTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// Without a database: the board, the methods and the limits.
class WebBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebOptions options;
        options.port = 0;
        // The empty database URL starts a server that has just the board to serve.
        m_server = std::make_unique<WebServer>(m_board, "", options);
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->Port());
    }

    Board m_board;
    std::unique_ptr<WebServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

TEST_F(WebBoardTest, NamesOfAnyBytesComeOutAsWellFormedJson) {
    // The fourth name is built with explicit lengths: 9 bytes with control characters, then a zero
    // byte, then "end". As a plain C string it would stop at the zero byte and that case would go
    // untested.
    const std::vector<std::string> names = {
        "<script>alert(1)</script>", "<img src=x onerror=alert(1)>",
        "say \"hi\" \\ back\\",      std::string("ctl\x01\x1f\x7f\n\r\t", 9) + std::string(1, '\0') + "end",
        "caf\xc3\xa9 \xe2\x9c\x93",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        // Each name is a fixture of its own, so each call adds a tile. The checks below rely on
        // the tiles coming back in the order they were set.
        Tile tile;
        tile.station = "st";
        tile.fixture = names[i];
        tile.state = TileState::kFail;
        tile.failedStep = names[i];
        tile.reason = names[i];
        m_board.SetTile(tile);
    }
    Finish finish;
    finish.station = "st";
    // 0xFF and 0xFE cannot occur in UTF-8, so this name cannot be sent as it stands.
    finish.fixture = "bad \xff\xfe bytes";
    finish.at = "2026-12-26T07:41:09Z";
    finish.reason = "<b>x</b>";
    m_board.AddFinish(finish);

    auto res = m_client->Get("/api/fixtures");
    ASSERT_TRUE(res);
    json body = json::parse(res->body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << res->body;
    ASSERT_EQ(body["tiles"].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(body["tiles"][i]["fixture"], names[i]);
        EXPECT_EQ(body["tiles"][i]["reason"], names[i]);
    }
    // A control byte never reaches the answer raw: it is escaped.
    for (char c : res->body) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "raw control byte";
    // Bytes that are not UTF-8 are replaced, the rest of the text kept.
    std::string replaced = body["lastFailures"][0]["fixture"];
    EXPECT_EQ(replaced.rfind("bad ", 0), 0u);
    EXPECT_NE(replaced.find(" bytes"), std::string::npos);
    EXPECT_EQ(body["counts"]["failed"], 1);
    // The finish at 07:41:09 is counted under the hour in which it falls.
    EXPECT_EQ(body["hours"][0]["hour"], "2026-12-26T07:00:00Z");
    // Each change to the board moves seq on by one: 5 tiles and 1 finish make 6.
    EXPECT_EQ(body["seq"], names.size() + 1);
}

TEST_F(WebBoardTest, OnlyGetAndHeadAreServed) {
    struct Case {
        const char* method;
        int status;
    } cases[] = {{"POST", 405},    {"PUT", 405}, {"DELETE", 405}, {"PATCH", 405},
                 {"OPTIONS", 405}, {"GET", 200}, {"HEAD", 200}};
    for (const Case& c : cases) {
        for (const char* path : {"/", "/api/fixtures"}) {
            // The request is put together by hand so that one loop can send any method, to the
            // page as well as to the API.
            httplib::Request req;
            req.method = c.method;
            req.path = path;
            auto res = m_client->send(req);
            ASSERT_TRUE(res) << c.method << " " << path;
            EXPECT_EQ(res->status, c.status) << c.method << " " << path;
            if (c.status == 405) {
                // A 405 has to name the methods that are allowed.
                EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD");
            }
            if (std::string(c.method) == "HEAD") {
                EXPECT_TRUE(res->body.empty());
            }
        }
    }
    // The page runs only its own scripts, whatever a value holds.
    auto page = m_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(m_client->Get("/app.js")->status, 200);
    EXPECT_EQ(m_client->Get("/../etc/passwd")->status, 404);
    EXPECT_EQ(m_client->Get("/api/nothing")->status, 404);
}

// The requests go out as raw bytes, which gives the test full control over their size. The small
// one at the end shows that the same way of sending gets a 200 when nothing is too long.
TEST_F(WebBoardTest, OversizedRequestsAreRefused) {
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"request line",
         "GET /api/fixtures?" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", " 414 "},
        {"header line", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n",
         " 400 "},
        {"all headers",
         [] {
             // Each line here is about 1000 bytes, far shorter than the 9000 of the case above; it
             // is their sum, some 40000 bytes, that must be refused, and with a status of its own.
             std::string r = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
             for (int i = 0; i < 40; ++i)
                 r += "X-H" + std::to_string(i) + ": " + std::string(1000, 'c') + "\r\n";
             return r + "\r\n";
         }(),
         " 431 "},
        {"a small one", "GET /api/fixtures HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         " 200 "},
    };
    for (const Case& c : cases) {
        int fd = SendRaw(m_server->Port(), c.request);
        ASSERT_GE(fd, 0) << c.what;
        std::string seen;
        ReadUntil(fd, "\r\n", 5000, &seen);
        close(fd);
        // Just the status line is searched, and the spaces around the code keep it from matching
        // inside a longer number. If nothing came back, the text is empty and the check fails.
        EXPECT_NE(seen.substr(0, seen.find("\r\n")).find(c.status), std::string::npos)
            << c.what << ": " << seen;
    }
}

TEST(WebAddress, HttpAddressesAndWhichStayOnThisMachine) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        int port;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
        {"127.1.2.3:80", true, "127.1.2.3", 80, true},
        {"localhost:1", true, "localhost", 1, true},
        {"[::1]:9000", true, "::1", 9000, true},
        {":8081", true, "127.0.0.1", 8081, true},
        {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
        {"10.0.0.5:0", true, "10.0.0.5", 0, false},
        {"128.0.0.1:80", true, "128.0.0.1", 80, false},
        {"8080", false, "", 0, false},
        {"127.0.0.1:", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:80x", false, "", 0, false},
    };
    for (const Case& c : cases) {
        // Fresh options for each row, so that an address or port parsed earlier cannot make a
        // later row pass.
        WebOptions options;
        std::string error;
        ASSERT_EQ(zz::pc::web::ParseHttpAddress(c.text, &options, &error), c.ok) << c.text;
        // A refused text must come with a reason. Its address and port columns are fillers and are
        // not compared.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.address, c.address) << c.text;
        EXPECT_EQ(options.port, c.port) << c.text;
        EXPECT_EQ(zz::pc::web::IsLoopback(options.address), c.loopback) << c.text;
    }
}

}  // namespace

}  // namespace zz::test::web
