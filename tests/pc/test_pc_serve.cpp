// The serving station on scripted TVs: fixtures that go offline, wait,
// run and pass or fail, TV after TV, as their board tiles show them; a TV
// that restarts mid-run; a stop between steps; the terminal's lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_line.h"
#include "pc_serve.h"
#include "zz_oracle.h"

namespace {

using zz::oracle::AnswerFrame;
using zz::pc::Board;
using zz::pc::BoardChange;
using zz::pc::Outcome;
using zz::pc::RunReport;
using zz::pc::StationTv;
using zz::pc::Step;
using zz::pc::Tile;
using zz::pc::TileState;
using zz::test::pc::BorrowedLine;
using zz::test::pc::FrameTv;

const std::string kAck = zz::oracle::AckFrame();
const std::string kStart = zz::oracle::Block("\n*KS*\nKSTART\n%KS%\n", 0xB3);
const std::string kFirst = zz::oracle::RequestFrame(0x03, 0x00, {0x00});
const std::string kSecond = zz::oracle::RequestFrame(0x01, 0x05, {0x05});
const char kSequence[] =
    "factory 03 00 00 => M mode enable\n"
    "factory 01 05 05 => USA OK\n";
// The next TV is switched on long after the last answer, past every wait
// of the run.
const uint64_t kNextTvUs = 30000000;

std::vector<Step> Parsed(const std::string& script) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_TRUE(zz::pc::ParseScript(script, &steps, &error)) << error;
    return steps;
}

const std::string kPassingSecond = kAck + AnswerFrame(1, "USA OK");

// A fixture's TVs on one fake line: the first is on at once (its start
// block waits on the line), each answers both steps (the second as `second`
// says) and the next TV is switched on a while after the last answer.
struct FixtureTvs {
    FrameTv tv;
    int opens = 0;
    int refusedOpens = 0;      // the port is missing this many times first
    bool watched = true;       // an hour on the line's clock stops the station
    bool dropsFirst = false;   // the line first opened goes away at once
    std::string refusesFirst;  // ... its port server refusing it so
    explicit FixtureTvs(const std::string& second = kPassingSecond, bool onAtOnce = true) {
        tv.answers[kFirst] = kAck + AnswerFrame(1, "M mode enable");
        tv.answers[kSecond] = second;
        if (onAtOnce) tv.line.Send(kStart);
        auto answer = tv.line.onWrite;
        tv.line.onWrite = [this, answer](const std::string& bytes) {
            answer(bytes);
            if (bytes == kSecond) tv.line.Send(kStart, kNextTvUs);
        };
    }
};

// The tile's changes of one fixture as short texts.
std::string TileText(const Tile& tile) {
    std::string text = zz::pc::TileStateName(tile.state);
    if (tile.state == TileState::kRunning)
        text += " " + std::to_string(tile.step) + "/" + std::to_string(tile.steps) + " " + tile.stepName;
    if (tile.state == TileState::kOffline) text += " " + tile.note;
    return text;
}

// A fixture's line that stops the station once its virtual clock passes an
// hour: a fixture left waiting for a TV that never comes ends the test
// instead of hanging it.
class WatchedLine : public BorrowedLine {
public:
    WatchedLine(zz::pc::Transport* pLine, zz::pc::StopSignal* pStop) : BorrowedLine(pLine), m_pStop(pStop) {}
    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        if (NowUs() > 3600000000u) m_pStop->Request();
        return BorrowedLine::Read(pBuffer, size, timeoutUs);
    }

private:
    zz::pc::StopSignal* m_pStop;
};

// A line that counts itself out of `*pOpen` when it is closed.
template <class Line>
class CountedLine : public Line {
public:
    template <class... Args>
    explicit CountedLine(std::atomic<int>* pOpen, Args... args) : Line(args...), m_pOpen(pOpen) {}
    ~CountedLine() override { --*m_pOpen; }

private:
    std::atomic<int>* m_pOpen;
};

struct Station {
    std::vector<StationTv> fixtures;
    std::map<std::string, std::unique_ptr<FixtureTvs>> tvs;
    Board board;
    std::map<std::string, std::vector<std::string>> changes;  // fixture -> its tile's changes
    zz::pc::ServeOptions options;
    zz::pc::StopSignal stop;

    Station() {
        options.pause = [](uint64_t) { return false; };
        board.Subscribe([this](const BoardChange& change) {
            if (change.kind == BoardChange::kTile)
                changes[change.tile.fixture].push_back(TileText(change.tile));
        });
    }
    // Called with every open of a fixture's port, before the fixture's own
    // rules (refusedOpens, ...) answer it.
    std::function<void(const StationTv&)> onOpen;
    // Lines open at this moment, and the most ever open at once.
    std::atomic<int> openLines{0}, mostOpen{0};

    FixtureTvs& Add(const std::string& name, std::unique_ptr<FixtureTvs> tvs, const std::string& port = "") {
        fixtures.push_back({name, port.empty() ? name : port});
        return *(this->tvs[name] = std::move(tvs));
    }
    zz::pc::ServeSummary Serve(const std::vector<Step>& steps) {
        zz::pc::BoardKeeper keeper(&board, "s1", fixtures, steps);
        auto open = [this](const StationTv& tv, std::string* pError,
                           Outcome*) -> std::unique_ptr<zz::pc::Transport> {
            FixtureTvs& fixture = *tvs.at(tv.name);
            if (onOpen) onOpen(tv);
            if (fixture.opens++ < fixture.refusedOpens) {
                *pError = "cannot open " + tv.name + ": No such file or directory";
                return nullptr;
            }
            const bool first = fixture.opens == fixture.refusedOpens + 1;
            fixture.tv.line.broken = (fixture.dropsFirst || !fixture.refusesFirst.empty()) && first;
            fixture.tv.line.refusal = first ? fixture.refusesFirst : std::string();
            int now = ++openLines;
            for (int most = mostOpen; now > most && !mostOpen.compare_exchange_weak(most, now);) {
            }
            if (!fixture.watched)
                return std::make_unique<CountedLine<BorrowedLine>>(&openLines, &fixture.tv.line);
            return std::make_unique<CountedLine<WatchedLine>>(&openLines, &fixture.tv.line, &stop);
        };
        return zz::pc::Serve(fixtures, steps, "seq", ".", options, open, {}, &stop, &keeper);
    }
    Tile TileOf(const std::string& fixture) const {
        for (const Tile& tile : board.Tiles())
            if (tile.fixture == fixture) return tile;
        ADD_FAILURE() << "no tile " << fixture;
        return Tile();
    }
};

TEST(PcServe, FixturesGoThroughTheirTvsAsTheirTilesShow) {
    Station station;
    station.Add("good", std::make_unique<FixtureTvs>());
    station.Add("bad", std::make_unique<FixtureTvs>(kAck + AnswerFrame(0, "USA NG")));
    station.Add("late", std::make_unique<FixtureTvs>()).refusedOpens = 2;
    station.Add("drops", std::make_unique<FixtureTvs>()).dropsFirst = true;
    station.options.runs = 2;
    std::map<std::string, int> recorded;
    std::mutex recording;  // the fixtures record from their own threads
    // The second TV of "good" is a rerun: it has an earlier record.
    station.options.record = [&](size_t fixture, RunReport* pRun) {
        std::lock_guard<std::mutex> lock(recording);
        const std::string& name = station.fixtures[fixture].name;
        pRun->recordId = name + "-" + std::to_string(++recorded[name]);
        return !(name == "good" && recorded[name] == 2);
    };
    zz::pc::ServeSummary summary = station.Serve(Parsed(kSequence));

    EXPECT_EQ(summary.tvs, 8u);
    EXPECT_EQ(summary.passed, 6u);
    EXPECT_EQ(summary.worst, Outcome::kFailed);
    // A missing port is offline with its reason (told once, however often
    // it is tried), then the fixture waits, runs and passes, TV after TV.
    const std::vector<std::string> run = {"running 1/2 factory 03 00 00", "running 2/2 factory 01 05 05"};
    std::vector<std::string> late = {"offline not opened yet",
                                     "offline cannot open late: No such file or directory"};
    for (int tv = 0; tv < 2; ++tv) {
        late.push_back("waiting");
        late.insert(late.end(), run.begin(), run.end());
        late.push_back("pass");
    }
    EXPECT_EQ(station.changes["late"], late);
    EXPECT_EQ(station.tvs["late"]->opens, 3);
    // A line that goes away while the fixture waits makes it offline; it
    // is opened again and its TV runs.
    std::vector<std::string> drops = {"offline not opened yet", "waiting",
                                      "offline the line to the TV was lost"};
    drops.insert(drops.end(), late.begin() + 2, late.end());
    EXPECT_EQ(station.changes["drops"], drops);

    Tile bad = station.TileOf("bad");
    EXPECT_EQ(bad.state, TileState::kFail);
    EXPECT_EQ(bad.lastVerdict, "fail");
    EXPECT_EQ(bad.failedStep, "factory 01 05 05");
    EXPECT_EQ(bad.outcome, "failed");
    EXPECT_NE(bad.reason.find("USA NG"), std::string::npos) << bad.reason;
    EXPECT_EQ(bad.recordId, "bad-2");
    EXPECT_EQ(bad.tvs, 2u);
    EXPECT_EQ(bad.failed, 2u);
    Tile good = station.TileOf("good");
    EXPECT_EQ(good.state, TileState::kPass);
    EXPECT_EQ(good.passed, 2u);
    EXPECT_TRUE(good.reason.empty());

    zz::pc::ShiftCounts counts = station.board.Counts();
    EXPECT_EQ(counts.passed, 6u);
    EXPECT_EQ(counts.failed, 2u);
    EXPECT_EQ(counts.firstRuns, 7u);
    EXPECT_EQ(counts.firstRunsPassed, 5u);
    std::vector<zz::pc::Finish> failures = station.board.LastFailures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].recordId, "bad-2");
    EXPECT_EQ(failures[0].failedStep, "factory 01 05 05");
}

// A port server that refuses the port (another client holds it) puts the
// fixture offline with its reason, as a lost line does; the fixture opens
// it again and its TVs run.
TEST(PcServe, APortServerThatRefusesThePortPutsTheFixtureOfflineWithItsReason) {
    Station station;
    station.Add("busy", std::make_unique<FixtureTvs>()).refusesFirst =
        "the port is busy: the port server said \"Port already in use\" and closed the connection";
    station.options.runs = 1;
    zz::pc::ServeSummary summary = station.Serve(Parsed(kSequence));

    EXPECT_EQ(summary.tvs, 1u);
    EXPECT_EQ(summary.passed, 1u);
    const std::vector<std::string> busy = {
        "offline not opened yet",
        "waiting",
        "offline fake line: the port is busy: the port server said \"Port already in use\" and closed the "
        "connection",
        "waiting",
        "running 1/2 factory 03 00 00",
        "running 2/2 factory 01 05 05",
        "pass"};
    EXPECT_EQ(station.changes["busy"], busy);
    EXPECT_EQ(station.tvs["busy"]->opens, 2);
}

// Two fixtures whose links appear only during the shift (after the
// station's first check) and lead to one device: the one that opens it
// first holds it, the other stays offline naming it and opens the line
// only once the first has let it go. Both would otherwise wait on one line
// for one TV's start block.
TEST(PcServe, TwoFixturesWhoseLinksAppearLaterOnOneDeviceNeverOpenItAtOnce) {
    zz::test::pc::Pty device;
    ASSERT_FALSE(device.path.empty());
    char dir[] = "/tmp/zz-pc-serve-links-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string links[] = {std::string(dir) + "/fixture-a", std::string(dir) + "/fixture-b"};
    Station station;
    station.Add("a", std::make_unique<FixtureTvs>(), links[0]).refusedOpens = 1;
    station.Add("b", std::make_unique<FixtureTvs>(), links[1]).refusedOpens = 1;
    // The refusal the fixture that comes second reports.
    std::mutex refusing;
    std::condition_variable refusalChanged;
    bool refusalSeen = false;
    station.board.Subscribe([&](const BoardChange& change) {
        if (change.kind != BoardChange::kTile ||
            change.tile.note.find("the same line as") == std::string::npos)
            return;
        std::lock_guard<std::mutex> lock(refusing);
        refusalSeen = true;
        refusalChanged.notify_all();
    });
    bool first = true;
    station.onOpen = [&](const StationTv& tv) {
        // A port's link is put in place when the fixture first tries it.
        if (symlink(device.path.c_str(), tv.port.c_str()) == 0) return;
        // The first fixture to open its line holds it until the other has
        // tried its own (a deadline, not a delay: the refusal ends the wait).
        std::unique_lock<std::mutex> lock(refusing);
        if (!first) return;
        first = false;
        refusalChanged.wait_for(lock, std::chrono::seconds(10), [&] { return refusalSeen; });
    };
    station.options.runs = 1;
    zz::pc::ServeSummary summary = station.Serve(Parsed(kSequence));
    for (const std::string& link : links) unlink(link.c_str());
    rmdir(dir);

    EXPECT_EQ(summary.tvs, 2u);
    EXPECT_EQ(summary.passed, 2u);
    EXPECT_EQ(station.mostOpen.load(), 1) << "both fixtures had the one device open at once";
    // Whichever came second was refused, naming the first.
    int refused = 0;
    for (int i = 0; i < 2; ++i) {
        const std::string other = i == 0 ? "b" : "a";
        const std::vector<std::string>& changes = station.changes[i == 0 ? "a" : "b"];
        const std::string note =
            "offline the same line as fixture " + other + " (" + links[i == 0 ? 1 : 0] + "): device ";
        for (const std::string& change : changes) refused += change.compare(0, note.size(), note) == 0;
    }
    EXPECT_EQ(refused, 1) << testing::PrintToString(station.changes);
}

TEST(PcServe, ATvThatRestartsFailsAndItsStartBlockStartsTheNextRun) {
    Station station;
    FixtureTvs& fixture = station.Add("tv", std::make_unique<FixtureTvs>());
    // The first TV restarts instead of answering its second step.
    bool restarted = false;
    auto answer = fixture.tv.line.onWrite;
    fixture.tv.line.onWrite = [&](const std::string& bytes) {
        if (bytes == kSecond && !restarted) {
            restarted = true;
            fixture.tv.line.Send(kAck + kStart, 2000);
            return;
        }
        answer(bytes);
    };
    station.options.runs = 2;
    zz::pc::ServeSummary summary = station.Serve(Parsed(kSequence));

    EXPECT_EQ(summary.tvs, 2u);
    EXPECT_EQ(summary.passed, 1u);
    EXPECT_EQ(summary.worst, Outcome::kProtocol);
    // No wait between the restarted run's verdict and the next run.
    const std::vector<std::string> want = {
        "offline not opened yet",       "waiting", "running 1/2 factory 03 00 00",
        "running 2/2 factory 01 05 05", "fail",    "running 1/2 factory 03 00 00",
        "running 2/2 factory 01 05 05", "pass"};
    EXPECT_EQ(station.changes["tv"], want);
    EXPECT_EQ(station.board.LastFailures().at(0).outcome, "protocol error");
}

// A run starts behind the TV's start block: one that comes in the run's
// first line check, before any command, is the next TV already.
TEST(PcServe, AStartBlockInTheFirstLineCheckIsTheNextTv) {
    Station station;
    FixtureTvs& fixture = station.Add("tv", std::make_unique<FixtureTvs>());
    bool swapped = false;
    auto answer = fixture.tv.line.onWrite;
    fixture.tv.line.onWrite = [&](const std::string& bytes) {
        // The filler of the line check: longer than any command.
        if (bytes.size() > 1000 && !swapped) {
            swapped = true;
            fixture.tv.line.Send(kStart, 1000);
        }
        answer(bytes);
    };
    std::vector<RunReport> recorded;
    station.options.record = [&](size_t, RunReport* pRun) {
        recorded.push_back(*pRun);
        return true;
    };
    station.options.runs = 2;
    zz::pc::ServeSummary summary = station.Serve(Parsed(kSequence));
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].RunOutcome(), Outcome::kProtocol);
    EXPECT_EQ(recorded[0].steps[0].result.reason, zz::pc::Reason::kTvRestarted);
    EXPECT_TRUE(recorded[0].steps[1].skipped);
    EXPECT_EQ(recorded[1].RunOutcome(), Outcome::kOk);
    EXPECT_EQ(summary.passed, 1u);
    // The restart started the next run without a wait.
    const std::vector<std::string> want = {
        "offline not opened yet",       "waiting", "running 1/2 factory 03 00 00",
        "running 2/2 factory 01 05 05", "fail",    "running 1/2 factory 03 00 00",
        "running 2/2 factory 01 05 05", "pass"};
    EXPECT_EQ(station.changes["tv"], want);
}

TEST(PcServe, ATvFoundAfterAShiftOfConsoleOutputAndAStartBlockInPieces) {
    Station station;
    // The console talks for a long while before the TV's start block, which
    // arrives in two pieces a second apart: the first holds its status line.
    FixtureTvs& fixture = station.Add("tv", std::make_unique<FixtureTvs>(kPassingSecond, false));
    const std::string chatter(4000, 'k');
    for (int i = 0; i < 100; ++i) fixture.tv.line.Send("[ 12.5] " + chatter + "\n");
    const size_t status = kStart.find("KSTART") + 6;
    fixture.tv.line.Send(kStart.substr(0, status));
    fixture.tv.line.Send(kStart.substr(status), 1000000);
    station.options.runs = 1;
    zz::pc::ServeSummary summary = station.Serve(Parsed(kSequence));
    EXPECT_EQ(summary.tvs, 1u);
    EXPECT_EQ(summary.passed, 1u);
}

TEST(PcServe, AStopLetsTheRunningStepFinishAndEndsTheWaitingFixtures) {
    Station station;
    FixtureTvs& running = station.Add("running", std::make_unique<FixtureTvs>());
    FixtureTvs& idle = station.Add("idle", std::make_unique<FixtureTvs>());
    idle.tv.line = zz::test::pc::FakeLine();  // no TV is switched on there
    idle.watched = false;                     // only the stop ends its wait
    // The stop comes while the first step runs and once the idle fixture
    // waits for its TV: its thread may start after the running one's step.
    std::mutex waitingMutex;
    std::condition_variable waitingChanged;
    bool idleWaits = false;
    station.board.Subscribe([&](const BoardChange& change) {
        if (change.kind != BoardChange::kTile || change.tile.fixture != "idle") return;
        std::lock_guard<std::mutex> lock(waitingMutex);
        idleWaits = change.tile.state == TileState::kWaiting;
        waitingChanged.notify_all();
    });
    auto answer = running.tv.line.onWrite;
    running.tv.line.onWrite = [&](const std::string& bytes) {
        if (bytes == kFirst) {
            std::unique_lock<std::mutex> lock(waitingMutex);
            EXPECT_TRUE(waitingChanged.wait_for(lock, std::chrono::seconds(60), [&] { return idleWaits; }))
                << "the idle fixture never waited for a TV";
            station.stop.Request();
        }
        answer(bytes);
    };
    std::vector<RunReport> recorded;
    station.options.record = [&](size_t, RunReport* pRun) {
        recorded.push_back(*pRun);
        return true;
    };
    zz::pc::ServeSummary summary = station.Serve(Parsed(kSequence));

    ASSERT_EQ(recorded.size(), 1u);
    const RunReport& run = recorded[0];
    ASSERT_EQ(run.steps.size(), 2u);
    EXPECT_TRUE(run.steps[0].passed);
    EXPECT_FALSE(run.steps[1].passed);
    EXPECT_EQ(run.steps[1].reason, "not run: the station stopped before this step");
    EXPECT_EQ(run.RunOutcome(), Outcome::kFailed);
    EXPECT_EQ(summary.worst, Outcome::kFailed);
    // The second step never reached the TV.
    EXPECT_EQ(running.tv.commands, kFirst);
    EXPECT_EQ(station.TileOf("idle").state, TileState::kWaiting);
}

// A sequence written for run opens with wait-start: serve leaves out the
// opening ones (each TV's start block is what its fixture waited for) and
// keeps one later in the sequence, which waits for a restart.
TEST(PcServe, TheOpeningWaitStartStepsAreLeftOut) {
    struct Case {
        const char* script;
        std::vector<size_t> leftOut;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"wait-start\nat 37,5\n", {1}, {"at 37,5"}},
        {"# opens\nwait-start => KSTART\nwait-start\nat 37,5\nwait-start\n",
         {2, 3},
         {"at 37,5", "wait-start"}},
        {"at 37,5\nwait-start\n", {}, {"at 37,5", "wait-start"}},
        {"wait-start\n", {1}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps = Parsed(c.script);
        EXPECT_EQ(zz::pc::LeaveOutOpeningWaitStart(&steps), c.leftOut) << c.script;
        std::vector<std::string> kept;
        for (const Step& step : steps) kept.push_back(step.command);
        EXPECT_EQ(kept, c.kept) << c.script;
    }
}

TEST(PcServe, KeyProgressAndStepsShowOnTheRunningTile) {
    Board board;
    std::vector<StationTv> fixtures = {{"f1", "/dev/ttyUSB0"}};
    zz::pc::BoardKeeper keeper(&board, "s1", fixtures, Parsed("write-key hc2 k.hex\nat 37,5\n"));
    auto event = [](zz::pc::EventKind kind, size_t done, size_t total) {
        zz::pc::Event e;
        e.kind = kind;
        e.done = done;
        e.total = total;
        return e;
    };
    // Progress before a run (a stale event) leaves the tile as it is.
    keeper.OnEvent(0, event(zz::pc::EventKind::kKeyProgress, 1, 13));
    EXPECT_EQ(board.Tiles()[0].keyTotal, 0u);
    keeper.OnRunStart(0);
    keeper.OnEvent(0, event(zz::pc::EventKind::kKeyProgress, 5, 13));
    Tile tile = board.Tiles()[0];
    EXPECT_EQ(tile.state, TileState::kRunning);
    EXPECT_EQ(tile.stepName, "write-key hc2 k.hex");
    EXPECT_EQ(tile.keyDone, 5u);
    EXPECT_EQ(tile.keyTotal, 13u);
    EXPECT_EQ(zz::pc::FixtureLine(tile, 4, 0),
              "f1    RUNNING step 1/2  write-key hc2 k.hex  5/13 lines  [0 passed, 0 failed]");
    // A long transfer moves the tile in twentieths and at its end, not at
    // every line.
    const uint64_t before = board.Seq();
    for (size_t done = 1; done <= 257; ++done)
        keeper.OnEvent(0, event(zz::pc::EventKind::kKeyProgress, done, 257));
    EXPECT_EQ(board.Tiles()[0].keyDone, 257u);
    EXPECT_LE(board.Seq() - before, 22u);
    EXPECT_GE(board.Seq() - before, 20u);
    keeper.OnEvent(0, event(zz::pc::EventKind::kStep, 1, 2));
    tile = board.Tiles()[0];
    EXPECT_EQ(tile.step, 2u);
    EXPECT_EQ(tile.stepName, "at 37,5");
    EXPECT_EQ(tile.keyTotal, 0u);
    keeper.OnOffline(0, "the line to the TV was lost");
    EXPECT_EQ(zz::pc::FixtureLine(board.Tiles()[0], 2, 20), "f1  OFFLINE the lin");
}

TEST(PcServe, ShiftLineShowsTheFirstPassYield) {
    zz::pc::ShiftCounts counts;
    EXPECT_EQ(zz::pc::ShiftLine(counts), "TVs today: 0 (0 passed, 0 failed)");
    counts.passed = 11;
    counts.failed = 1;
    counts.firstRuns = 12;
    counts.firstRunsPassed = 11;
    EXPECT_EQ(zz::pc::ShiftLine(counts), "TVs today: 12 (11 passed, 1 failed), first-pass yield 91.7%");
}

}  // namespace
