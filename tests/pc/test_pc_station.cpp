// Stations: the station file, TV names made of ports, the run on many TVs
// at once with a thread each, the views, the table and the JUnit report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pugixml.hpp>
#include <thread>

#include "fake_line.h"
#include "pc_junit.h"
#include "pc_station.h"
#include "zz_oracle.h"

namespace {

using zz::oracle::AnswerFrame;
using zz::pc::Outcome;
using zz::pc::StationTv;
using zz::pc::Step;
using zz::test::pc::BorrowedLine;
using zz::test::pc::FrameTv;

// Goes in front of every scripted answer below, because the TV in these tests first acknowledges a
// request and then sends the answer frame.
const std::string kAck = zz::oracle::AckFrame();

TEST(PcStation, FileWithCommentsAndBlankLines) {
    // Five lines, of which the comment and the blank one must yield no TV. The others mix a CRLF
    // ending, leading spaces, a tab between the fields, a comment after the port and a # inside a
    // port.
    const std::string content =
        "# line 3 of the factory\n"
        "\n"
        "tv-01 /dev/ttyUSB0\r\n"
        "  TV_2\t tcp:lab.example:4001   # through the terminal server\n"
        "3.spare /dev/serial/by-id/usb-x#1\n";
    std::vector<StationTv> tvs;
    std::string error;
    ASSERT_TRUE(zz::pc::ParseStation(content, &tvs, &error)) << error;
    ASSERT_EQ(tvs.size(), 3u);
    EXPECT_EQ(tvs[0].name, "tv-01");
    // Exact equality matters here: a carriage return left over from the CRLF ending would make the
    // port differ.
    EXPECT_EQ(tvs[0].port, "/dev/ttyUSB0");
    EXPECT_EQ(tvs[1].name, "TV_2");
    EXPECT_EQ(tvs[1].port, "tcp:lab.example:4001");
    // Only a word that starts with # begins a comment.
    EXPECT_EQ(tvs[2].port, "/dev/serial/by-id/usb-x#1");
}

TEST(PcStation, BadFilesAreRefusedWithTheLineAndReason) {
    std::string many;
    // The <= makes one line more than the limit. Each name and port is used once, so the duplicate
    // checks cannot refuse the file before the count does.
    for (size_t i = 0; i <= zz::pc::kMaxStationTvs; ++i) {
        many += "tv" + std::to_string(i) + " /dev/tty" + std::to_string(i) + "\n";
    }
    struct Case {
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"tv1\n", "line 1: a TV is NAME PORT"},
        {"tv1 /dev/a\ntv2 /dev/b extra\n", "line 2: a TV is NAME PORT"},
        {"../up /dev/a\n", "starts with a letter or digit"},
        {".hidden /dev/a\n", "starts with a letter or digit"},
        {"tv/1 /dev/a\n", "only letters, digits"},
        {"tv\xC3\xA9 /dev/a\n", "only letters, digits"},
        {std::string(33, 'a') + " /dev/a\n", "1 to 32 characters"},
        {"tv1 /dev/a\n\ntv1 /dev/b\n", "line 3: TV tv1 is named already on line 1"},
        {"tv1 /dev/a\ntv2 /dev/a\n", "line 2: port /dev/a is TV tv1's on line 1"},
        {"tv1 /dev/a\x1b[2J\n", "control character"},
        {"# nothing but comments\n\n", "no TV"},
        {"", "no TV"},
        {many, "at most 256 TVs"},
    };
    for (const Case& c : cases) {
        std::vector<StationTv> tvs;
        std::string error;
        EXPECT_FALSE(zz::pc::ParseStation(c.content, &tvs, &error)) << c.content;
        // The content is printed along with the message because the cases share one loop, and the
        // reason alone would not tell which one went wrong.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.content << ": " << error;
    }
}

TEST(PcStation, PortsGivenOneByOneAreNamedByTheirPort) {
    // The ports and the names below pair up by index. A path gives its last part, a leading dot is
    // dropped, and a run of characters not allowed in a name becomes one underscore: in
    // tcp:[::1]:99 the run before the 1 and the run after it each shrink to one, giving tcp_1_99.
    // Forty letters are cut to 32, and a name already taken gets -2, then -3.
    const std::vector<std::string> ports = {
        "/dev/ttyUSB0",  "tcp:lab:4001", "/run/a/tv.tty", "/run/b/tv.tty",
        "/run/c/tv.tty", "/dev/.hidden", "tcp:[::1]:99",  std::string(40, 'x') + "/" + std::string(40, 'y')};
    std::vector<StationTv> tvs;
    std::string error;
    ASSERT_TRUE(zz::pc::StationFromPorts(ports, &tvs, &error)) << error;
    const std::vector<std::string> names = {"ttyUSB0",  "tcp_lab_4001", "tv.tty",   "tv.tty-2",
                                            "tv.tty-3", "hidden",       "tcp_1_99", std::string(32, 'y')};
    ASSERT_EQ(tvs.size(), names.size());
    for (size_t i = 0; i < tvs.size(); ++i) {
        EXPECT_EQ(tvs[i].name, names[i]) << ports[i];
        EXPECT_EQ(tvs[i].port, ports[i]);
        // A derived name has to obey the same rule as one written in a station file, even after
        // the cutting and the added suffix.
        EXPECT_TRUE(zz::pc::ValidTvName(tvs[i].name, &error)) << tvs[i].name << ": " << error;
    }
    // Two ports may share a last part and be told apart by a suffix, but the very same port twice
    // is an error, even when the two are not neighbours in the list.
    EXPECT_FALSE(zz::pc::StationFromPorts({"/dev/a", "/dev/b", "/dev/a"}, &tvs, &error));
    EXPECT_NE(error.find("/dev/a is given twice"), std::string::npos) << error;
}

using zz::test::pc::Pty;

TEST(PcStation, OneLineReachedByTwoNamesIsRefused) {
    Pty pty, other;
    ASSERT_FALSE(pty.path.empty() || other.path.empty());
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the X
    // characters.
    char dir[] = "/tmp/zz-pc-devices-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The last part of this path is also the name the TV gets when the link is given as a bare
    // port near the end of the test.
    const std::string link = std::string(dir) + "/by-id-tv";
    ASSERT_EQ(symlink(pty.path.c_str(), link.c_str()), 0);
    struct Case {
        std::string first, second;
        const char* id;  // what both reach, or null when they are two lines
    };
    // The device cases run in both orders, since either the link or its target may come first in
    // the file. For a device only the start of the identity is compared, as the rest depends on
    // the machine; network identities are fixed and given in full.
    const Case cases[] = {
        {pty.path, link, "device "},
        {link, pty.path, "device "},
        {"tcp:localhost:4001", "tcp:127.0.0.1:4001", "net 127.0.0.1 port 4001"},
        {"tcp:127.0.0.1:4001", "rfc2217://127.0.0.1:4001", "net 127.0.0.1 port 4001"},
        // One address in its other spellings: IPv4 written as IPv6, a
        // short form, the service by its name.
        {"tcp:127.0.0.1:4001", "tcp:[::ffff:127.0.0.1]:4001", "net 127.0.0.1 port 4001"},
        {"tcp:[::ffff:127.0.0.1]:4001", "rfc2217://localhost:4001", "net 127.0.0.1 port 4001"},
        {"tcp:127.1:4001", "tcp:127.0.0.1:4001", "net 127.0.0.1 port 4001"},
        {"tcp:127.0.0.1:23", "tcp:127.0.0.1:telnet", "net 127.0.0.1 port 23"},
        {"tcp:[::1]:4001", "tcp:[0:0::1]:4001", "net ::1 port 4001"},
        {"tcp:[::ffff:127.0.0.2]:4001", "tcp:127.0.0.1:4001", nullptr},
        {pty.path, other.path, nullptr},
        {"tcp:127.0.0.1:4001", "tcp:127.0.0.1:4002", nullptr},
        // Left to fail when opened, as port unavailable.
        {pty.path, std::string(dir) + "/absent", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<StationTv> tvs;
        std::string error;
        ASSERT_TRUE(
            zz::pc::ParseStation("# the lab\ntv1 " + c.first + "\ntv2 " + c.second + "\n", &tvs, &error))
            << error;
        bool distinct = zz::pc::DistinctLines(tvs, &error);
        EXPECT_EQ(distinct, c.id == nullptr) << c.first << " and " << c.second << ": " << error;
        if (c.id != nullptr) {
            // Comparing the position with 0 pins the start of the message, while whatever follows
            // the identity is left open.
            EXPECT_EQ(error.find("line 3: TV tv2 (" + c.second + ") is the same line as line 2: TV tv1 (" +
                                 c.first + "): " + c.id),
                      0u)
                << error;
        }
    }
    // TVs given by --port are named by their ports alone.
    std::vector<StationTv> tvs;
    std::string error;
    ASSERT_TRUE(zz::pc::StationFromPorts({pty.path, link}, &tvs, &error)) << error;
    EXPECT_FALSE(zz::pc::DistinctLines(tvs, &error));
    // No line numbers are expected here, since these TVs did not come from a file.
    EXPECT_EQ(error.find("TV by-id-tv (" + link + ") is the same line as TV "), 0u) << error;
    // The link has to go first, because rmdir removes only an empty directory.
    unlink(link.c_str());
    rmdir(dir);
}

// A run of `steps` steps: `passed` passed, then one that failed with
// `outcome` (unless ok), the rest skipped.
zz::pc::TvRun MadeRun(const std::string& name, size_t steps, size_t passed, Outcome outcome) {
    // For example, 4 steps with 1 passed and a timeout give pass, timeout, skip, skip. With kOk no
    // step fails, so a passing run needs passed equal to steps; fewer would leave the remaining
    // ones skipped.
    zz::pc::TvRun run;
    run.tv = {name, "/dev/" + name};
    run.report.name = "production";
    run.report.seconds = 1.5;
    for (size_t i = 0; i < steps; ++i) {
        zz::pc::StepReport step;
        step.step.lineNumber = 10 + i;
        step.step.command = "factory 03 00 00";
        if (i < passed) {
            step.passed = true;
        } else if (i == passed && outcome != Outcome::kOk) {
            step.result.outcome = outcome;
            // The text after the outcome's name is the same for every outcome, so even a run made
            // with kFailed speaks of a missing acknowledge.
            step.reason = std::string(zz::pc::OutcomeName(outcome)) + ": no acknowledge within 1.0 s";
        } else {
            step.skipped = true;
        }
        run.report.steps.push_back(step);
    }
    return run;
}

TEST(PcStation, TableAndWorstOutcome) {
    std::vector<zz::pc::TvRun> runs = {MadeRun("tv1", 4, 4, Outcome::kOk),
                                       MadeRun("long-tv-name", 4, 1, Outcome::kTimeout),
                                       MadeRun("tv3", 4, 2, Outcome::kFailed)};
    // The timeout sits in the middle of the list, so neither taking the first run nor the last
    // would give this result. It also shows that a timeout ranks above a plain failure.
    EXPECT_EQ(zz::pc::WorstOutcome(runs), Outcome::kTimeout);
    EXPECT_EQ(zz::pc::FirstFailure(runs[0].report), "");
    EXPECT_EQ(zz::pc::FirstFailure(runs[1].report),
              "line 11: factory 03 00 00: timeout: no acknowledge within 1.0 s");

    std::string table = zz::pc::StationTable(runs, 2.25);
    std::vector<std::string> lines;
    // Only text ended by a newline is collected. The five lines expected are therefore the header,
    // one for each of the three TVs and the total, each properly ended.
    for (size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(table.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 5u) << table;
    // The name column is as wide as the longest name plus two spaces: long-tv-name has 12
    // characters, so RESULT starts at column 14.
    EXPECT_EQ(lines[0].find("TV            RESULT"), 0u) << lines[0];
    // Columns line up under the header whatever the names' lengths.
    size_t passedAt = lines[0].find("PASSED") + 5;
    EXPECT_EQ(lines[1].substr(0, 4), "tv1 ");
    // Counts are aligned to the right. The offset of 5 added above points at the last letter of
    // PASSED, which is where a count of one digit must stand.
    EXPECT_EQ(lines[1][passedAt], '4') << table;
    EXPECT_EQ(lines[2][passedAt], '1') << table;
    EXPECT_NE(lines[2].find("timeout"), std::string::npos);
    EXPECT_NE(lines[2].find("1.50 s  line 11: factory 03 00 00: timeout: no acknowledge"), std::string::npos);
    EXPECT_NE(lines[3].find("failed"), std::string::npos);
    EXPECT_EQ(lines[1].find("line "), std::string::npos) << "a passing TV has no first failure";
    // The time is the 2.25 handed to StationTable and not the sum of the three runs, which would
    // be 4.5 s. TVs run side by side, so the two differ.
    EXPECT_EQ(lines[4], "3 TVs: 1 passed, 2 failed in 2.25 s");

    // Without times (quiet output) and with a pass on the TV's word alone.
    runs[0].report.steps[0].unverified = true;
    std::string untimed = zz::pc::StationTable(runs, 2.25, false);
    EXPECT_EQ(untimed.find("TIME"), std::string::npos) << untimed;
    EXPECT_EQ(untimed.find("1.50 s"), std::string::npos) << untimed;
    // A pass with an unverified step still counts as passed in the total; only the result column
    // tells the difference.
    EXPECT_NE(untimed.find("tv1           pass, unverified"), std::string::npos) << untimed;
    EXPECT_NE(untimed.find("\n3 TVs: 1 passed, 2 failed\n"), std::string::npos) << untimed;
    // One TV and one step read as one.
    runs.resize(1);
    runs[0].report.steps.resize(1);
    EXPECT_NE(zz::pc::StationTable(runs, 1.0, false).find("\n1 TV: 1 passed, 0 failed\n"), std::string::npos);
    // The position equals the length of the report's name, so the singular wording must follow the
    // name directly.
    EXPECT_EQ(zz::pc::SummaryLine(runs[0].report, false).find(": 1 step, "), runs[0].report.name.size())
        << zz::pc::SummaryLine(runs[0].report, false);

    runs.push_back(MadeRun("tv4", 4, 0, Outcome::kUsage));
    EXPECT_EQ(zz::pc::WorstOutcome(runs), Outcome::kUsage);
    // One run alone must not be affected by the worse one that was just added to the list.
    EXPECT_EQ(zz::pc::WorstOutcome({runs[0]}), Outcome::kOk);
}

TEST(PcStation, JUnitReportHasASuiteForEveryTv) {
    std::vector<zz::pc::TvRun> runs = {MadeRun("tv1", 3, 3, Outcome::kOk),
                                       MadeRun("tv2", 3, 1, Outcome::kTimeout),
                                       MadeRun("tv3", 3, 0, Outcome::kFailed)};
    // Each suite keeps a pointer to a report inside runs. That vector must not grow or go away
    // until WriteJUnit has returned.
    std::vector<zz::pc::JUnitSuite> suites;
    for (size_t i = 0; i < runs.size(); ++i) {
        // A different second for each run, so that a suite carrying another run's start would be
        // noticed.
        runs[i].report.startedAt = "2026-12-25T10:00:0" + std::to_string(i) + "Z";
        suites.push_back(
            {runs[i].tv.name, "production." + runs[i].tv.name, runs[i].tv.port, &runs[i].report});
    }
    char dir[] = "/tmp/zz-pc-station-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/report.xml";
    std::string error;
    ASSERT_TRUE(zz::pc::WriteJUnit("production", 4.5, suites, {"line-3", "1.0", "p.seq", "00"}, path, &error))
        << error;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    // The document is already parsed into memory, so the file can go before the checks, and a
    // failing check leaves nothing behind.
    unlink(path.c_str());
    rmdir(dir);

    pugi::xml_node root = doc.child("testsuites");
    EXPECT_STREQ(root.attribute("name").value(), "production");
    EXPECT_EQ(root.attribute("tests").as_int(), 9);
    // A TV that answered but failed (tv3) counts as a failure, while one that gave no answer in
    // time (tv2) counts as an error. The two numbers are kept apart.
    EXPECT_EQ(root.attribute("failures").as_int(), 1);
    EXPECT_EQ(root.attribute("errors").as_int(), 1);
    EXPECT_STREQ(root.attribute("time").value(), "4.500");
    struct Want {
        const char* name;
        int failures, errors, skipped;
        const char* timestamp;  // each suite's own run's start
    };
    // The counts follow from MadeRun with three steps: tv2 passes one, times out on the second and
    // skips the last; tv3 fails at once and skips two.
    const Want wants[] = {{"tv1", 0, 0, 0, "2026-12-25T10:00:00Z"},
                          {"tv2", 0, 1, 1, "2026-12-25T10:00:01Z"},
                          {"tv3", 1, 0, 2, "2026-12-25T10:00:02Z"}};
    pugi::xml_node suite = root.child("testsuite");
    for (const Want& want : wants) {
        // An assertion, since pugixml returns empty values for a missing node and every check
        // below would then fail with a misleading message.
        ASSERT_TRUE(suite) << want.name;
        EXPECT_STREQ(suite.attribute("name").value(), want.name);
        EXPECT_EQ(suite.attribute("tests").as_int(), 3) << want.name;
        EXPECT_EQ(suite.attribute("failures").as_int(), want.failures) << want.name;
        EXPECT_EQ(suite.attribute("errors").as_int(), want.errors) << want.name;
        EXPECT_EQ(suite.attribute("skipped").as_int(), want.skipped) << want.name;
        EXPECT_STREQ(suite.attribute("timestamp").value(), want.timestamp);
        EXPECT_EQ(std::string(suite.child("properties").child("property").attribute("value").value()),
                  std::string("/dev/") + want.name);
        EXPECT_EQ(std::string(suite.child("testcase").attribute("classname").value()),
                  std::string("production.") + want.name);
        suite = suite.next_sibling("testsuite");
    }
    // After the third suite next_sibling gives an empty node, so this fails if the report holds a
    // suite too many.
    EXPECT_FALSE(suite);
}

// Records what a station run reports, and that no two calls overlap.
struct Recorder : zz::pc::StationListener {
    // The number of callbacks in progress. It is atomic because the calls may come from different
    // threads, and the recorder must detect an overlap without preventing it by a lock of its own.
    std::atomic<int> inside{0};
    bool overlapped = false;
    // For each TV, the first four characters of every step line, such as PASS, FAIL or SKIP.
    std::vector<std::vector<std::string>> steps;
    // How often each TV was reported done. Guarded by the mutex, because a test may wait on it
    // while the run is still going on.
    std::vector<int> done;
    std::vector<std::vector<size_t>> ran;  // the counts of the kStep events
    std::mutex mutex;
    std::condition_variable changed;

    // All three lists get their full size here, so a callback only touches the entry of its own TV
    // and never moves the others.
    explicit Recorder(size_t tvs) : steps(tvs), done(tvs, 0), ran(tvs) {}
    void Enter() {
        // fetch_add returns the count before the addition: anything but 0 means another call has
        // entered and not yet left.
        if (inside.fetch_add(1) != 0) overlapped = true;
    }
    void OnEvent(size_t tv, const zz::pc::Event& event) override {
        Enter();
        // Only kStep events are kept. A skipped step sends none, which is how the tests tell steps
        // that ran from steps that were merely reported.
        if (event.kind == zz::pc::EventKind::kStep) ran[tv].push_back(event.done);
        --inside;
    }
    void OnStep(size_t tv, const zz::pc::StepReport& step) override {
        Enter();
        steps[tv].push_back(zz::pc::StepLine(step).substr(0, 4));
        --inside;
    }
    void OnDone(size_t tv, const zz::pc::RunReport&) override {
        Enter();
        {
            // The inner block ends the lock before the notification, so a woken waiter does not
            // run straight into a mutex that is still held.
            std::lock_guard<std::mutex> lock(mutex);
            ++done[tv];
        }
        changed.notify_all();
        --inside;
    }
};

std::vector<Step> Parsed(const std::string& script) {
    std::vector<Step> steps;
    std::string error;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(zz::pc::ParseScript(script, &steps, &error)) << error;
    return steps;
}

// A TV answering the two factory steps of kTwoSteps.
void AnswerTwoSteps(FrameTv* pTv) {
    // Each request is scripted with the acknowledge and an answer frame of status 1. The third one
    // is answered too, but with a text other than the one the script expects, so that step fails
    // on its content and not by a timeout.
    pTv->Answer(0x03, 0x00, 0x00, kAck + AnswerFrame(1, "M mode enable"));
    pTv->Answer(0x01, 0x05, 0x05, kAck + AnswerFrame(1, "USA OK"));
    pTv->Answer(0x01, 0x06, 0x03, kAck + AnswerFrame(1, "General OK"));
}
// Two steps that pass and a third whose answer is not the one expected.
const char kTwoSteps[] =
    "factory 03 00 00 => M mode enable\n"
    "factory 01 05 05 => USA OK\n"
    "factory 01 06 03 => Walmart OK\n";

TEST(PcStation, EveryTvRunsOnItsOwnLineAndFailsAlone) {
    // The port of each TV is its index in lines, which the open function turns back into a number.
    std::vector<StationTv> tvs = {{"good", "0"}, {"broken", "1"}, {"absent", "2"}, {"good2", "3"}};
    // Sized once and never resized, since the transports handed to the run point into its
    // elements.
    std::vector<FrameTv> lines(tvs.size());
    AnswerTwoSteps(&lines[0]);
    AnswerTwoSteps(&lines[3]);
    lines[1].line.broken = true;
    std::vector<FILE*> logs;
    for (size_t i = 0; i < tvs.size(); ++i) logs.push_back(tmpfile());

    zz::pc::StationOptions options;
    // Without this a run could end at its first failure. Even with it, the TV whose port does not
    // open is expected to skip its remaining steps.
    options.keepGoing = true;
    Recorder recorder(tvs.size());
    // Called with the TV to open. Returning null with a message means the port did not open; the
    // outcome argument is left untouched, and the run is still expected to report the port as
    // unavailable.
    auto open = [&](const StationTv& tv, std::string* pError,
                    Outcome*) -> std::unique_ptr<zz::pc::Transport> {
        if (tv.name == "absent") {
            *pError = "cannot open 2: No such file or directory";
            return nullptr;
        }
        // The run owns only the wrapper. The line itself stays in lines, so what was sent on it
        // can be examined after the run.
        return std::make_unique<BorrowedLine>(&lines[std::stoul(tv.port)].line);
    };
    std::vector<Step> steps = Parsed(kTwoSteps);
    std::vector<zz::pc::TvRun> runs =
        zz::pc::RunStation(tvs, steps, "two", "/nonexistent", options, open, logs, &recorder);

    // Results come back in the order of tvs, whatever order the TVs finish in, and a TV that
    // failed has its entry too. The loops below rely on that when they use one index for
    // everything.
    ASSERT_EQ(runs.size(), tvs.size());
    EXPECT_FALSE(recorder.overlapped);
    for (size_t i = 0; i < tvs.size(); ++i) {
        EXPECT_EQ(runs[i].tv.name, tvs[i].name);
        EXPECT_EQ(recorder.done[i], 1) << tvs[i].name;
        // Skipped steps are reported through OnStep as well, so even the TV without a port has
        // three entries.
        EXPECT_EQ(recorder.steps[i].size(), steps.size()) << tvs[i].name;
    }
    // Both good TVs pass the first two steps and get another answer at the third.
    for (size_t i : {0, 3}) {
        EXPECT_EQ(recorder.steps[i], std::vector<std::string>({"PASS", "PASS", "FAIL"})) << tvs[i].name;
        // The third step counts as run although it failed: the number follows the steps carried
        // out, not those passed.
        EXPECT_EQ(recorder.ran[i], std::vector<size_t>({1, 2, 3})) << tvs[i].name;
        EXPECT_EQ(runs[i].report.RunOutcome(), Outcome::kFailed);
    }
    // A line that fails is lost; a port that does not open is unavailable,
    // and only the step that found it counts as run.
    EXPECT_EQ(runs[1].report.RunOutcome(), Outcome::kLineLost);
    EXPECT_EQ(runs[1].report.steps[0].reason.find("line lost: "), 0u) << runs[1].report.steps[0].reason;
    EXPECT_NE(runs[1].report.steps[0].reason.find("the line to the TV failed"), std::string::npos)
        << runs[1].report.steps[0].reason;
    EXPECT_EQ(recorder.steps[2], std::vector<std::string>({"FAIL", "SKIP", "SKIP"}));
    EXPECT_EQ(recorder.ran[2], std::vector<size_t>({1}));
    EXPECT_EQ(runs[2].report.RunOutcome(), Outcome::kPortUnavailable);
    EXPECT_EQ(zz::pc::FirstFailure(runs[2].report),
              "line 1: factory 03 00 00: port unavailable: cannot open 2: No such file or directory");
    // The worst of them is the station's.
    EXPECT_EQ(zz::pc::WorstOutcome(runs), Outcome::kPortUnavailable);
    // Each TV's requests went to its own line only.
    EXPECT_EQ(lines[0].commands, lines[3].commands);
    // The requests in script order, the third included, since the two before it passed.
    EXPECT_EQ(lines[0].commands, zz::oracle::RequestFrame(0x03, 0x00, {0x00}) +
                                     zz::oracle::RequestFrame(0x01, 0x05, {0x05}) +
                                     zz::oracle::RequestFrame(0x01, 0x06, {0x03}));
    // The line failed before anything was recorded as written, which fits the loss being reported
    // at the first step.
    EXPECT_EQ(lines[1].line.written, "");

    // Each log holds its own TV's conversation and verdicts.
    for (size_t i = 0; i < tvs.size(); ++i) {
        // The run leaves each file positioned at its end, so it has to be rewound before it can be
        // read. The test opened these files and closes them itself.
        rewind(logs[i]);
        std::string log;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, logs[i]) != nullptr) log += buffer;
        fclose(logs[i]);
        EXPECT_NE(log.find("TV " + tvs[i].name + " on " + tvs[i].port), std::string::npos) << log;
        EXPECT_NE(log.find("two: 3 steps"), std::string::npos) << log;
        // Only the TVs at 0 and 3 ever answer. The comparisons below work both ways: the text must
        // be in their logs and must be absent from the others'.
        bool answered = i == 0 || i == 3;
        EXPECT_EQ(log.find("< status 1 (done): USA OK") != std::string::npos, answered) << log;
        EXPECT_EQ(log.find("PASS    2  factory 01 05 05") != std::string::npos, answered) << log;
    }
}

// A line that hangs in a read, past any timeout, until the test lets it go.
class HungLine : public zz::pc::Transport {
public:
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Writing succeeds, so that the run gets as far as waiting for an answer.
    bool Write(const uint8_t*, size_t) override { return true; }
    long Read(uint8_t*, size_t, uint64_t) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both orders of events: if Release comes before the read, the flag
        // is already set and the wait returns at once instead of missing the notification.
        m_changed.wait(lock, [this] { return m_released; });
        // Once released the read fails rather than timing out, which is why the test expects this
        // TV to end as line lost.
        return -1;
    }
    // The clock stands still, so a deadline worked out from it never passes, and only Release can
    // end the wait.
    uint64_t NowUs() override { return 0; }
    std::string Describe() const override { return "hung line"; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

TEST(PcStation, AHungTvDoesNotHoldTheOthersUp) {
    // The hung TV comes first: a runner taking the TVs one after the other
    // would never reach the second.
    std::vector<StationTv> tvs = {{"hung", "a"}, {"good", "b"}};
    // Points at a line owned by the run. It is atomic because the open function sets it on another
    // thread while the test polls it.
    std::atomic<HungLine*> pHung{nullptr};
    FrameTv good;
    AnswerTwoSteps(&good);
    auto open = [&](const StationTv& tv, std::string*, Outcome*) -> std::unique_ptr<zz::pc::Transport> {
        if (tv.name == "hung") {
            auto line = std::make_unique<HungLine>();
            pHung.store(line.get());
            return line;
        }
        return std::make_unique<BorrowedLine>(&good.line);
    };
    Recorder recorder(tvs.size());
    std::vector<zz::pc::TvRun> runs;
    // RunStation returns only when every TV is done, which here needs the release below. It
    // therefore runs on its own thread while the test watches.
    std::thread runner([&] {
        runs = zz::pc::RunStation(tvs, Parsed("factory 03 00 00\nfactory 01 05 05\n"), "two", ".",
                                  zz::pc::StationOptions(), open, {}, &recorder);
    });
    bool goodDone;
    {
        std::unique_lock<std::mutex> lock(recorder.mutex);
        // Bounded only so that a runner that does hold it up fails here
        // instead of hanging the test.
        goodDone =
            recorder.changed.wait_for(lock, std::chrono::seconds(20), [&] { return recorder.done[1] == 1; });
        // Still under the recorder's lock, and the hung line has not been released, so its TV
        // cannot have finished yet.
        EXPECT_EQ(recorder.done[0], 0);
    }
    // Not an ASSERT: returning here would destroy a thread that has not been joined, which ends
    // the whole program, and would leave the hung line unreleased. The loop that follows covers
    // the case that the hung line has not even been opened yet.
    EXPECT_TRUE(goodDone) << "the good TV waited for the hung one";
    while (pHung.load() == nullptr) std::this_thread::yield();
    // Must come before the join, which would otherwise wait forever. The results are read only
    // after the join, when no other thread writes them.
    pHung.load()->Release();
    runner.join();
    EXPECT_EQ(runs[1].report.RunOutcome(), Outcome::kOk);
    EXPECT_EQ(runs[0].report.RunOutcome(), Outcome::kLineLost);
}

// What done and total count depends on the kind: steps of the script for kStep, lines of the key
// file for kKeyProgress.
zz::pc::Event Progress(zz::pc::EventKind kind, size_t done, size_t total) {
    zz::pc::Event event;
    event.kind = kind;
    event.done = done;
    event.total = total;
    return event;
}

TEST(PcStation, LiveViewDrawsALineForEveryTvInPlace) {
    std::vector<StationTv> tvs = {{"tv1", "a"}, {"second-tv", "b"}};
    std::vector<Step> steps = Parsed("factory 03 00 00\nwrite-key hc2 key.hex\nstop\n");
    char* pText = nullptr;
    size_t size = 0;
    // The stream allocates and grows the buffer itself. pText and size are valid only after a
    // flush or close, and the buffer may move when more is written.
    FILE* pOut = open_memstream(&pText, &size);
    zz::pc::LiveStationView view(pOut, tvs, steps, 90);

    zz::pc::StepReport passed;
    passed.step = steps[0];
    passed.passed = true;
    view.OnEvent(0, Progress(zz::pc::EventKind::kStep, 1, 3));
    view.OnStep(0, passed);
    // Progress within the second step must not move the bar or the step count, which stay at one
    // of three.
    view.OnEvent(0, Progress(zz::pc::EventKind::kKeyProgress, 5, 33));
    std::string running = view.Line(0, zz::pc::MonotonicUs());
    // The bar has 12 cells, so one step of three fills 4. The name is padded to the longest one,
    // second-tv with 9 characters, plus two spaces.
    EXPECT_EQ(running.find("tv1        [####--------]     1/3  run "), 0u) << running;
    EXPECT_NE(running.find("write-key hc2 key.hex  5/33 lines"), std::string::npos) << running;

    zz::pc::StepReport failed;
    failed.step = steps[0];
    // Differs from the number the parsed script gave this step, so the line drawn must take it
    // from the step reported to the view.
    failed.step.lineNumber = 7;
    failed.reason = "timeout: no acknowledge within 1.0 s";
    view.OnEvent(1, Progress(zz::pc::EventKind::kStep, 1, 3));
    view.OnStep(1, failed);
    // The steps skipped after the failure did not run: the count stays at 1.
    zz::pc::StepReport skipped;
    skipped.step = steps[1];
    skipped.skipped = true;
    view.OnStep(1, skipped);
    view.OnStep(1, skipped);
    zz::pc::RunReport run;
    run.steps = {failed, skipped, skipped};
    run.seconds = 2.5;
    view.OnDone(1, run);
    std::string finished = view.Line(1, zz::pc::MonotonicUs());
    // One column less than the width of 90 the view was created with.
    EXPECT_EQ(finished.size(), 89u) << "cut to the terminal's width: " << finished;
    EXPECT_EQ(finished.find("second-tv  [####--------]     1/3  FAIL     2.5 s  line 7: timeout"), 0u)
        << finished;

    view.OnTick();
    // Brings pText and size up to date, so that the first drawing can be copied before the second
    // is added.
    fflush(pOut);
    std::string first(pText, size);
    // The first escape sequence of all must be the one that erases a line.
    EXPECT_EQ(first.find("\033["), first.find("\033[2K")) << "the first drawing moves no cursor up";
    view.OnTick();
    // Closing updates pText and size once more. The text is then read through them again, and the
    // buffer is freed by the test, as open_memstream leaves it to the caller.
    fclose(pOut);
    std::string both(pText, size);
    free(pText);
    // The length of the first drawing marks where the second begins, and that one has to start by
    // moving up two lines, one for each TV.
    EXPECT_EQ(both.substr(first.size(), 4), "\033[2A") << "back up over the two TVs' lines";
    EXPECT_NE(both.find("\r\033[2K" + finished + "\n"), std::string::npos);
}

}  // namespace

// Every run of up to four steps, each passed (on its read-back or the TV's
// word), skipped, or failed as the TV answered, with another answer, or
// without one: the record's counts, outcome, first failure and verdict
// follow from its steps alone, and the summary line and the station table
// show the same record.
TEST(PcStation, RunRecordIsDerivedFromItsSteps) {
    // kKinds comes last and so equals the number of kinds, 6, which serves as the base for the
    // counting below.
    enum Kind { kPass, kPassUnverified, kSkip, kTvFailed, kMismatch, kTimeout, kKinds };
    size_t runs = 0;
    for (size_t length = 0; length <= 4; ++length) {
        size_t combinations = 1;
        // Six to the power of length. For length 0 this stays 1, so the run without steps is
        // tested too, and must count as passed.
        for (size_t i = 0; i < length; ++i) combinations *= kKinds;
        for (size_t code = 0; code < combinations; ++code, ++runs) {
            zz::pc::TvRun run;
            run.tv = {"tv1", "/dev/tv1"};
            run.report.name = "production";
            zz::pc::StepCounts want;
            Outcome wantOutcome = Outcome::kOk;
            size_t firstFailed = SIZE_MAX;
            std::string kinds;
            // The digits of code in base 6 choose the kinds, lowest digit first. With length 2,
            // code 15 gives 15 % 6 = 3, a failure by the TV, and then 15 / 6 = 2, a skip.
            for (size_t i = 0, rest = code; i < length; ++i, rest /= kKinds) {
                const Kind kind = static_cast<Kind>(rest % kKinds);
                kinds += std::to_string(kind);
                zz::pc::StepReport step;
                step.step.lineNumber = 10 + i;
                step.step.command = "at 37," + std::to_string(i);
                step.passed = kind == kPass || kind == kPassUnverified;
                step.unverified = kind == kPassUnverified;
                step.skipped = kind == kSkip;
                // A mismatch keeps the outcome kOk, since the TV did answer, and is a failure only
                // because the step is neither passed nor skipped. The run must still come out as
                // kFailed.
                step.result.outcome = kind == kTvFailed  ? Outcome::kFailed
                                      : kind == kTimeout ? Outcome::kTimeout
                                                         : Outcome::kOk;
                // Every step gets a reason, even a passing one, so the table has to choose by the
                // step's state and not by whether a reason is present.
                step.reason = "reason " + std::to_string(i);
                if (step.passed) ++want.passed;
                if (step.unverified) ++want.unverified;
                if (step.skipped) ++want.skipped;
                if (!step.passed && !step.skipped) {
                    ++want.failed;
                    // The first failure decides the outcome, not the worst one: a mismatch
                    // followed by a timeout gives kFailed.
                    if (firstFailed == SIZE_MAX) {
                        firstFailed = i;
                        wantOutcome = kind == kTimeout ? Outcome::kTimeout : Outcome::kFailed;
                    }
                }
                run.report.steps.push_back(step);
            }
            const zz::pc::RunReport& report = run.report;
            const zz::pc::StepCounts counts = report.Counts();
            ASSERT_EQ(counts.passed, want.passed) << kinds;
            ASSERT_EQ(counts.failed, want.failed) << kinds;
            ASSERT_EQ(counts.skipped, want.skipped) << kinds;
            ASSERT_EQ(counts.unverified, want.unverified) << kinds;
            ASSERT_EQ(report.RunOutcome(), wantOutcome) << kinds;
            // Skipped and unverified steps do not spoil a pass, so a run of nothing but skipped
            // steps passes as well.
            ASSERT_EQ(report.Passed(), want.failed == 0) << kinds;
            // Compares addresses, so the result must point into the report's own steps and not at
            // a copy.
            ASSERT_EQ(report.FirstFailed(), firstFailed == SIZE_MAX ? nullptr : &report.steps[firstFailed])
                << kinds;
            ASSERT_EQ(zz::pc::WorstOutcome({run}), wantOutcome) << kinds;

            const std::string summary = zz::pc::SummaryLine(report, false);
            char counted[96];
            snprintf(counted, sizeof counted, ", %zu passed, %zu failed, %zu skipped", want.passed,
                     want.failed, want.skipped);
            ASSERT_NE(summary.find(counted), std::string::npos) << kinds << ": " << summary;
            const std::string table = zz::pc::StationTable({run}, 1.0, false);
            // A failure hides the unverified mark, which shows only on a run that passed.
            const std::string result = want.failed > 0       ? zz::pc::OutcomeName(wantOutcome)
                                       : want.unverified > 0 ? "pass, unverified"
                                                             : "pass";
            ASSERT_NE(table.find("\ntv1  " + result + " "), std::string::npos) << kinds << ":\n" << table;
            ASSERT_NE(table.find(want.failed == 0 ? "1 TV: 1 passed, 0 failed" : "1 TV: 0 passed, 1 failed"),
                      std::string::npos)
                << kinds << ":\n"
                << table;
            // Steps are numbered from 10 to at most 13, so this text matches any of them. It
            // appears just when there is a first failure to show.
            ASSERT_EQ(table.find("line 1") != std::string::npos, firstFailed != SIZE_MAX) << kinds;
            if (firstFailed != SIZE_MAX) {
                ASSERT_NE(table.find("line " + std::to_string(10 + firstFailed) + ": at 37," +
                                     std::to_string(firstFailed) + ": reason " + std::to_string(firstFailed)),
                          std::string::npos)
                    << kinds << ":\n"
                    << table;
            }
        }
    }
    // One term for each length from 0 to 4, 1555 runs in all. It guards against loops that quietly
    // skip combinations.
    EXPECT_EQ(runs, 1u + 6 + 36 + 216 + 1296);
}
