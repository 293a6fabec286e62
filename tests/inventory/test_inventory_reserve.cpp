// Handing identities out: the states an identity may move between, the
// audit log behind every move, and exactly one TV for each identity when
// many stations take from one inventory at once.
#include <unistd.h>

#include <set>
#include <thread>

#include "inv_provision.h"
#include "inventory_fixture.h"

namespace zz::test::inventory {
namespace {

// Checks an inventory of identities through its public calls, once for each database the suite is
// run with. A test fills the inventory with AddMacs, AddSerials or Import, takes identities with
// Reserve for a station built here, moves them on with the Mark calls or ReleaseNeverSent, and
// reads the outcome back through Find, Count, List, Audit, Status or Report. Further connections
// from Connect stand for other stations or operators on the same database. The later tests go
// below the inventory to its Db, where station names are locked and a lost PostgreSQL session is
// noticed and made again.
Reservation At(const std::string& station, const std::string& run) {
    // The run number goes into the fixture and the port too, so a reservation read back later can
    // be matched to its call: run 7 gives fixture-7 and /dev/ttyUSB7.
    return {station, "fixture-" + run, "/dev/ttyUSB" + run, run, "2026-12-25T10:00:00Z"};
}

TEST_P(InventoryTest, EmptyInventoryReservesNothing) {
    Identity identity;
    std::string error;
    // A kind with nothing imported is reported as empty, not as an error, and the message names
    // the kind that was asked for.
    EXPECT_EQ(m_inventory->Reserve("hc2", At("st1", "1"), &identity, &error), ReserveResult::kEmpty);
    EXPECT_EQ(error, "inventory empty: hc2");
    int64_t batch = 0;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 1, &batch, &error));
    EXPECT_EQ(m_inventory->Reserve(kMacKind, At("st1", "1"), &identity, &error), ReserveResult::kReserved)
        << error;
    // The single MAC went out in the call before. The same station and run asking again gets
    // kEmpty, not its earlier identity a second time.
    EXPECT_EQ(m_inventory->Reserve(kMacKind, At("st1", "1"), &identity, &error), ReserveResult::kEmpty);
    EXPECT_EQ(error, "inventory empty: mac");
}

TEST_P(InventoryTest, StatesMoveOnlyWhereTheyTellTheTruth) {
    int64_t batch = 0;
    std::string error;
    // The 16 cases below take one serial number each, so 40 is enough for Reserve to succeed in
    // every case.
    ASSERT_TRUE(m_inventory->AddSerials("SN-", 0, 40, &batch, &error)) << error;
    enum Op { kWritten, kConsumed, kInDoubt, kRelease };
    auto apply = [&](Op op, const std::string& id) {
        switch (op) {
            case kWritten:
                return m_inventory->MarkWritten(id, &error);
            case kConsumed:
                return m_inventory->MarkConsumed(id, &error);
            case kInDoubt:
                return m_inventory->MarkInDoubt(id, "line lost", &error);
            case kRelease:
                return m_inventory->ReleaseNeverSent(id, "refused before the transfer", &error);
        }
        // The switch covers all four operations; this return is for a value outside the enum, so
        // that every path returns something.
        return false;
    };
    // How an identity reaches each state, and where each move takes it
    // from there (the state itself: refused, it stays).
    const std::map<State, std::vector<Op>> road = {{State::kReserved, {}},
                                                   {State::kWritten, {kWritten}},
                                                   {State::kConsumed, {kWritten, kConsumed}},
                                                   {State::kInDoubt, {kInDoubt}}};
    // All 16 pairs of four states and four operations are listed, and a row whose `from` equals
    // its `to` is a refused move. Eight moves are accepted: four from reserved, two from written,
    // two from in doubt and none from consumed. A written identity cannot be released directly,
    // but one in doubt can.
    struct Case {
        State from;
        Op op;
        State to;
    } cases[] = {
        {State::kReserved, kWritten, State::kWritten},  {State::kReserved, kConsumed, State::kConsumed},
        {State::kReserved, kInDoubt, State::kInDoubt},  {State::kReserved, kRelease, State::kFree},
        {State::kWritten, kWritten, State::kWritten},   {State::kWritten, kConsumed, State::kConsumed},
        {State::kWritten, kInDoubt, State::kInDoubt},   {State::kWritten, kRelease, State::kWritten},
        {State::kConsumed, kWritten, State::kConsumed}, {State::kConsumed, kConsumed, State::kConsumed},
        {State::kConsumed, kInDoubt, State::kConsumed}, {State::kConsumed, kRelease, State::kConsumed},
        {State::kInDoubt, kWritten, State::kInDoubt},   {State::kInDoubt, kConsumed, State::kConsumed},
        {State::kInDoubt, kInDoubt, State::kInDoubt},   {State::kInDoubt, kRelease, State::kFree},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(StateName(c.from)) + " op " + std::to_string(c.op));
        Identity identity;
        // The increment happens inside the call, so `run` then holds this case's number and the
        // port check further down can rebuild the name from it.
        ASSERT_EQ(m_inventory->Reserve(kSerialKind, At("st1", std::to_string(++run)), &identity, &error),
                  ReserveResult::kReserved)
            << error;
        // Reserve leaves the identity reserved, so the road starts there. Its steps must succeed,
        // or the case would test its move from the wrong state.
        for (Op step : road.at(c.from)) ASSERT_TRUE(apply(step, identity.id)) << error;
        // A refused move leaves the state as it was.
        EXPECT_EQ(apply(c.op, identity.id), c.to != c.from);
        Identity now;
        bool found = false;
        ASSERT_TRUE(m_inventory->Find(identity.id, &now, &found, &error));
        EXPECT_EQ(now.state, c.to);
        // A freed identity carries no reservation; every other keeps its TV.
        EXPECT_EQ(now.reservation.station.empty(), c.to == State::kFree);
        if (c.to != State::kFree) {
            EXPECT_EQ(now.reservation.port, "/dev/ttyUSB" + std::to_string(run));
        }
    }
    // Nothing became free by itself: only the two released ones came back.
    EXPECT_EQ(Count(kSerialKind, State::kFree), 40 - 16 + 2);
    // This serial number has the right form but lies outside the 40 that were added. A move on an
    // unknown identity must fail with a message instead of passing as a change to nothing.
    EXPECT_FALSE(m_inventory->MarkWritten("SN-9999999999999", &error));
    EXPECT_NE(error.find("no identity"), std::string::npos) << error;
}

TEST_P(InventoryTest, EveryMoveIsInTheAppendOnlyAuditLog) {
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 2, &batch, &error));
    // The name in the log comes from the connection, not from the call, so a second connection is
    // needed to see another operator there.
    std::unique_ptr<Inventory> station = Connect("operator-anna");
    Identity identity;
    ASSERT_EQ(station->Reserve(kMacKind, At("st1", "1"), &identity, &error), ReserveResult::kReserved);
    ASSERT_TRUE(station->ReleaseNeverSent(identity.id, "by hand, not stored on the TV", &error)) << error;
    std::vector<AuditEntry> audit;
    ASSERT_TRUE(m_inventory->Audit(&audit, &error));
    // The three entries are the adding, the reservation and the release. Adding two MACs makes one
    // entry, not one for each address.
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[0].action, "add-macs");
    EXPECT_EQ(audit[0].who, "tester");
    EXPECT_EQ(audit[2].action, "release");
    EXPECT_EQ(audit[2].who, "operator-anna");
    EXPECT_EQ(audit[2].item, identity.id);
    EXPECT_EQ(audit[2].detail, "by hand, not stored on the TV");
    EXPECT_FALSE(audit[2].at.empty());
    // These statements bypass the inventory's own calls, so the refusal has to come from the
    // database itself.
    EXPECT_THROW(m_inventory->Database().Execute("UPDATE audit SET who = $1", {std::string("someone")}),
                 DbError);
    EXPECT_THROW(m_inventory->Database().Execute("DELETE FROM audit"), DbError);
    // Reads the log again because a thrown error alone would not show that the entries are still
    // there.
    ASSERT_TRUE(m_inventory->Audit(&audit, &error));
    EXPECT_EQ(audit.size(), 3u);
}

TEST_P(InventoryTest, RestartedStationPutsItsUnfinishedReservationsInDoubt) {
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 8, &batch, &error));
    Identity mine1, mine2, done, other;
    ASSERT_EQ(m_inventory->Reserve(kMacKind, At("st1", "1"), &mine1, &error), ReserveResult::kReserved);
    ASSERT_EQ(m_inventory->Reserve(kMacKind, At("st1", "1"), &mine2, &error), ReserveResult::kReserved);
    ASSERT_EQ(m_inventory->Reserve(kMacKind, At("st1", "1"), &done, &error), ReserveResult::kReserved);
    ASSERT_EQ(m_inventory->Reserve(kMacKind, At("st2", "7"), &other, &error), ReserveResult::kReserved);
    // A written identity still counts as unfinished. Of the three that st1 took, only the consumed
    // one is settled, so this one must go in doubt along with mine1.
    ASSERT_TRUE(m_inventory->MarkWritten(mine2.id, &error));
    ASSERT_TRUE(m_inventory->MarkConsumed(done.id, &error));
    std::vector<std::string> ids;
    ASSERT_TRUE(m_inventory->MarkStaleReservationsInDoubt("st1", &ids, &error)) << error;
    // Compared as sets, so the order in which the ids are returned does not matter.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{mine1.id, mine2.id}));
    std::vector<Identity> inDoubt;
    ASSERT_TRUE(m_inventory->List(State::kInDoubt, &inDoubt, &error));
    ASSERT_EQ(inDoubt.size(), 2u);
    EXPECT_EQ(inDoubt[0].reservation.station, "st1");
    // The one still reserved belongs to st2: a restart of one station must not touch what another
    // has under way.
    EXPECT_EQ(Count(kMacKind, State::kReserved), 1);
    EXPECT_EQ(Count(kMacKind, State::kConsumed), 1);
}

// The audit line of an image replaced in a TV carries the inventory's clock
// and the actor given, as the lines of the inventory's own changes do.
TEST_P(InventoryTest, AReplacedImagesAuditLineCarriesTheInventorysClock) {
    m_inventory->SetClock([] { return std::string("2026-04-01T09:30:00Z"); });
    std::string error;
    ASSERT_TRUE(
        RecordReplaced(m_inventory.get(), "alice", "0123456789abcdef", "fedcba9876543210", "tv-7", &error))
        << error;
    std::vector<AuditEntry> audit;
    ASSERT_TRUE(m_inventory->Audit(&audit, &error)) << error;
    ASSERT_FALSE(audit.empty());
    const AuditEntry& line = audit.back();
    EXPECT_EQ(line.at, "2026-04-01T09:30:00Z");
    EXPECT_EQ(line.who, "alice");
    EXPECT_EQ(line.action, "replace");
    EXPECT_EQ(line.item, "0123456789abcdef");
    EXPECT_EQ(line.detail, "TV tv-7 was given fedcba9876543210");
}

TEST_P(InventoryTest, ReportNamesTheTvOfEachConsumedImage) {
    std::string clock = "2026-01-10T08:00:00Z";
    // The clock is captured by reference, so assigning a new string to it moves the inventory's
    // time without another SetClock.
    m_inventory->SetClock([&clock] { return clock; });
    ImportResult result;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2", {WriteImage("old.bin", RandomImage(40))}, "january", m_vault,
                                    &result, &errors));
    clock = "2026-06-10T08:00:00Z";
    ASSERT_TRUE(
        m_inventory->Import("hc2",
                            {WriteImage("a.bin", RandomImage(41)), WriteImage("b.bin", RandomImage(42)),
                             WriteImage("c.bin", RandomImage(43))},
                            "june", m_vault, &result, &errors));
    std::string error;
    Identity first, second;
    ASSERT_EQ(m_inventory->Reserve("hc2", At("st1", "1"), &first, &error), ReserveResult::kReserved);
    // The call before gave January's only image to st1. `first` is overwritten here and from now
    // on means June's first image, held by st2.
    ASSERT_EQ(m_inventory->Reserve("hc2", At("st2", "2"), &first, &error), ReserveResult::kReserved);
    ASSERT_EQ(m_inventory->Reserve("hc2", At("st3", "3"), &second, &error), ReserveResult::kReserved);
    // Handed out in the order of the batches and their files.
    EXPECT_EQ(first.id, result.files[0].id);
    EXPECT_EQ(second.id, result.files[1].id);
    ASSERT_TRUE(m_inventory->MarkConsumed(first.id, &error));
    ASSERT_TRUE(m_inventory->MarkInDoubt(second.id, "timeout after the first HEX line", &error));

    std::vector<BatchReport> batches;
    ASSERT_TRUE(m_inventory->Report("hc2", "", &batches, &error)) << error;
    ASSERT_EQ(batches.size(), 2u);
    // Batches come oldest first, so June is the second one.
    const BatchReport& june = batches[1];
    EXPECT_EQ(june.name, "june");
    EXPECT_EQ(june.importedAt, "2026-06-10T08:00:00Z");
    EXPECT_EQ(june.states.at(State::kConsumed), 1);
    EXPECT_EQ(june.states.at(State::kInDoubt), 1);
    EXPECT_EQ(june.states.at(State::kFree), 1);
    ASSERT_EQ(june.consumed.size(), 1u);
    EXPECT_EQ(june.consumed[0].id, first.id);
    EXPECT_EQ(june.consumed[0].reservation.station, "st2");
    EXPECT_EQ(june.consumed[0].reservation.fixture, "fixture-2");
    EXPECT_EQ(june.consumed[0].reservation.port, "/dev/ttyUSB2");
}

// --since counts what happened since then, whenever the batch came in:
// images consumed or put in doubt at or after the time, free as it is now.
TEST_P(InventoryTest, ReportSinceCountsWhatHappenedSinceThen) {
    std::string clock = "2026-01-10T08:00:00Z";
    m_inventory->SetClock([&clock] { return clock; });
    ImportResult result;
    std::vector<std::string> errors;
    std::vector<std::string> files;
    // Five images: two months use two each, and the fifth stays free for every row of the table
    // below.
    for (unsigned i = 0; i < 5; ++i)
        files.push_back(WriteImage("k" + std::to_string(i), RandomImage(50 + i)));
    ASSERT_TRUE(m_inventory->Import("hc2", files, "january", m_vault, &result, &errors));
    std::string error;
    // February: one consumed, one in doubt; July: one each again.
    std::vector<std::string> ids;
    for (const char* month : {"2026-02-01T09:00:00Z", "2026-07-01T09:00:00Z"}) {
        // Set before the reservations, so everything this round does carries the same time, the
        // one the table compares against.
        clock = month;
        Identity consumed, doubtful;
        ASSERT_EQ(m_inventory->Reserve("hc2", At("st1", "1"), &consumed, &error), ReserveResult::kReserved);
        ASSERT_EQ(m_inventory->Reserve("hc2", At("st1", "2"), &doubtful, &error), ReserveResult::kReserved);
        ASSERT_TRUE(m_inventory->MarkConsumed(consumed.id, &error)) << error;
        ASSERT_TRUE(m_inventory->MarkInDoubt(doubtful.id, "line lost", &error)) << error;
        ids.push_back(consumed.id);
    }
    // The second row uses the exact time of the February moves, so the limit is inclusive. The
    // last two rows give a bare date: 2026-03-01 leaves out February and keeps July, and
    // 2026-07-02 leaves out both.
    const struct {
        const char* since;
        int64_t consumed, inDoubt;
        std::vector<std::string> named;
    } cases[] = {
        {"", 2, 2, {ids[0], ids[1]}},
        {"2026-02-01T09:00:00Z", 2, 2, {ids[0], ids[1]}},
        {"2026-03-01", 1, 1, {ids[1]}},
        {"2026-07-02", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        std::vector<BatchReport> batches;
        ASSERT_TRUE(m_inventory->Report("hc2", c.since, &batches, &error)) << error;
        // The batch was imported before each of the given times and must still be listed, even
        // when nothing in it was used since.
        ASSERT_EQ(batches.size(), 1u);
        // at() throws when a state has no entry, so the report must carry a count of 0 too, as in
        // the 2026-07-02 row.
        EXPECT_EQ(batches[0].states.at(State::kConsumed), c.consumed);
        EXPECT_EQ(batches[0].states.at(State::kInDoubt), c.inDoubt);
        EXPECT_EQ(batches[0].states.at(State::kFree), 1);
        std::vector<std::string> named;
        for (const Identity& identity : batches[0].consumed) named.push_back(identity.id);
        // Compared as a list, so February's image has to be named before July's.
        EXPECT_EQ(named, c.named);
    }
}

TEST_P(InventoryTest, ConcurrentStationsReserveEachIdentityAtMostOnce) {
    constexpr int kWorkers = 8;
    constexpr int kTries = 50;
    constexpr int kIdentities = 300;
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", kIdentities, &batch, &error));
    // Each thread writes only to the elements at its own index, and the vectors get their full
    // size before the threads start. That is why no lock is needed around them.
    std::vector<std::vector<std::string>> taken(kWorkers);
    std::vector<int> empty(kWorkers, 0);
    std::vector<std::string> failures(kWorkers);
    std::vector<std::unique_ptr<Inventory>> stations;
    // One connection for each worker, all opened before the first thread runs, so that the threads
    // compete in the database and not over a shared Inventory object.
    for (int w = 0; w < kWorkers; ++w) stations.push_back(Connect("station-" + std::to_string(w)));
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        // `w` is captured by value because the loop goes on changing it. The rest is captured by
        // reference and stays alive until the threads are joined.
        threads.emplace_back([&, w] {
            for (int i = 0; i < kTries; ++i) {
                Identity identity;
                std::string why;
                ReserveResult got = stations[w]->Reserve(
                    kMacKind, At("st" + std::to_string(w), std::to_string(i)), &identity, &why);
                if (got == ReserveResult::kReserved) taken[w].push_back(identity.id);
                if (got == ReserveResult::kEmpty) ++empty[w];
                // Only noted here; the main thread checks it after the join. A later error of the
                // same worker replaces an earlier one.
                if (got == ReserveResult::kError) failures[w] = why;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> all;
    size_t reservations = 0;
    int empties = 0;
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(failures[w], "") << "station " << w;
        all.insert(taken[w].begin(), taken[w].end());
        reservations += taken[w].size();
        empties += empty[w];
    }
    // The set keeps a repeated id once, so one identity given to two stations would make the
    // number of reservations larger than the set.
    EXPECT_EQ(reservations, all.size()) << "an identity was reserved twice";
    EXPECT_EQ(all.size(), static_cast<size_t>(kIdentities));
    // 8 workers with 50 tries make 400 calls for 300 identities, so exactly 100 must find the
    // inventory empty.
    EXPECT_EQ(empties, kWorkers * kTries - kIdentities);
    EXPECT_EQ(Count(kMacKind, State::kReserved), kIdentities);
    std::vector<AuditEntry> audit;
    ASSERT_TRUE(m_inventory->Audit(&audit, &error));
    // One entry for adding the MACs and one for each reservation; the 100 calls that found nothing
    // leave no entry.
    EXPECT_EQ(audit.size(), static_cast<size_t>(kIdentities) + 1);
}

// One process a station name: a second connection cannot take a name that
// one holds, names that only differ in bytes a file name cannot hold stay
// two names, and a name is free again once its holder's connection is gone
// (as when its process dies).
TEST_P(InventoryTest, AStationNameIsHeldByOneConnectionAtATime) {
    Db& first = m_inventory->Database();
    ASSERT_TRUE(first.LockStation("line 3/A"));
    std::unique_ptr<Inventory> second = Connect();
    EXPECT_FALSE(second->Database().LockStation("line 3/A"));
    std::unique_ptr<Inventory> third = Connect();
    // Replacing the slash by an underscore would turn the held name into this one, so the two
    // would collide.
    EXPECT_TRUE(third->Database().LockStation("line 3_A"));
    // This is the held name in percent encoding, which must not collide with it either. It also
    // shows that a connection refused one name can still take another.
    EXPECT_TRUE(second->Database().LockStation("line%203%2FA"));
    // Destroys the connection that holds the name, and with it the Db behind `first`, which must
    // not be used after this. The other two connections stay open with their own names.
    m_inventory.reset();
    std::unique_ptr<Inventory> successor = Connect();
    EXPECT_TRUE(successor->Database().LockStation("line 3/A"));
}

// A statement the database refuses is not a database that went away.
TEST_P(InventoryTest, ARefusedStatementLeavesTheDatabaseAvailable) {
    Db& db = m_inventory->Database();
    EXPECT_THROW(db.Query("SELECT nothing FROM no_such_table"), DbError);
    EXPECT_FALSE(db.Unavailable());
}

// Adds two MACs, takes `station`'s name on the inventory's connection and
// then ends its session on the server, as a restart of the server does.
Db& CutAfterLocking(Inventory* pInventory, const std::string& station) {
    int64_t batch = 0;
    std::string error;
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a reference.
    EXPECT_TRUE(pInventory->AddMacs("00:1A:2B:00:00:00", 2, &batch, &error)) << error;
    Db& db = pInventory->Database();
    EXPECT_TRUE(db.LockStation(station));
    // The session ends itself, so this very statement fails, and that failure is how the Db learns
    // that its connection is gone.
    EXPECT_THROW(db.Execute("SELECT pg_terminate_backend(pg_backend_pid())"), DbError);
    // The Db belongs to the inventory; the reference is good only as long as that inventory lives.
    return db;
}

// A PostgreSQL connection that broke off says so, and its next use outside a
// transaction connects again, with the station's lock taken again.
TEST_P(InventoryTest, ABrokenPostgresConnectionIsMadeAgainOnItsNextUse) {
    if (IsSqlite()) GTEST_SKIP() << "a SQLite file has no connection to lose";
    std::string error;
    Db& db = CutAfterLocking(m_inventory.get(), "st1");
    EXPECT_TRUE(db.Unavailable());
    Identity identity;
    // Nothing reconnects explicitly: this call has to notice the lost session, connect again,
    // retake the name and then reserve.
    EXPECT_EQ(m_inventory->Reserve(kMacKind, At("st1", "1"), &identity, &error), ReserveResult::kReserved)
        << error;
    EXPECT_FALSE(db.Unavailable());
    // A fresh connection being refused the name proves that the first one holds it again. The
    // temporary connection is gone at the end of the statement.
    EXPECT_FALSE(Connect()->Database().LockStation("st1")) << "the lock was not taken again";
    // Two MACs were added, so a reservation made twice around the reconnect would show as 2 here.
    EXPECT_EQ(Count(kMacKind, State::kReserved), 1);
}

// A server that does not answer holds no station past its deadline: the
// statement fails as unavailable, the connection is given up, and the next
// use connects again.
TEST_P(InventoryTest, AServerThatDoesNotAnswerIsGivenUpAtTheDeadline) {
    if (IsSqlite()) GTEST_SKIP() << "a SQLite file has its busy timeout";
    std::string error;
    Db& db = m_inventory->Database();
    ASSERT_TRUE(db.LockStation("st1"));
    db.SetAnswerDeadline(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    // As a frozen server would: no answer for far longer than the deadline.
    try {
        db.Query("SELECT pg_sleep(60)");
        ADD_FAILURE() << "the statement ended";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "the PostgreSQL inventory did not answer within 0.3 s");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(db.Unavailable());
    db.SetAnswerDeadline(std::chrono::seconds(10));
    int64_t batch = 0;
    EXPECT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 1, &batch, &error)) << error;
    EXPECT_FALSE(db.Unavailable());
    EXPECT_FALSE(Connect()->Database().LockStation("st1")) << "the lock was not taken again";
}

// A station whose name another process took while its connection was gone
// stops using the inventory, on this call and every later one.
TEST_P(InventoryTest, AStationWhoseNameWasTakenWhileAwayStops) {
    if (IsSqlite()) GTEST_SKIP() << "a SQLite file has no connection to lose";
    std::string error;
    Db& db = CutAfterLocking(m_inventory.get(), "st1");
    std::unique_ptr<Inventory> successor = Connect();
    // Must come before the next use of m_inventory, which would otherwise connect again and get
    // its name back.
    ASSERT_TRUE(successor->Database().LockStation("st1"));
    // The second round shows that the refusal lasts and that a repeated call does not slip through
    // on a new connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Identity identity;
        EXPECT_EQ(m_inventory->Reserve(kMacKind, At("st1", "1"), &identity, &error), ReserveResult::kError);
        EXPECT_NE(error.find("station st1 lost its lock"), std::string::npos) << error;
        EXPECT_TRUE(db.Unavailable());
    }
    StatusCounts counts;
    // Asked through the successor, because the station that lost its name can no longer use the
    // inventory.
    ASSERT_TRUE(successor->Status(&counts, &error)) << error;
    // Neither refused call may have reserved a MAC. The index operator also gives 0 when the state
    // has no entry.
    EXPECT_EQ(counts[kMacKind][State::kReserved], 0);
}

// A station whose name another process took while its connection was gone
// stops using the inventory even when that process has ended since: the
// other one may have changed the station's reservations (here it put them
// in doubt at its start), so the station's own view of them is stale.
TEST_P(InventoryTest, AStationStopsWhenAnotherRanUnderItsNameWhileAway) {
    if (IsSqlite()) GTEST_SKIP() << "a SQLite file has no connection to lose";
    std::string error;
    int64_t batch = 0;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 2, &batch, &error)) << error;
    ASSERT_EQ(m_inventory->HoldStation("st1", "run-1", &error), Inventory::Hold::kHeld) << error;
    Identity reserved;
    ASSERT_EQ(m_inventory->Reserve(kMacKind, At("st1", "run-1"), &reserved, &error), ReserveResult::kReserved)
        << error;
    Db& db = m_inventory->Database();
    const uint64_t sessions = db.Sessions();
    EXPECT_THROW(db.Execute("SELECT pg_terminate_backend(pg_backend_pid())"), DbError);
    {
        std::unique_ptr<Inventory> rival = Connect();
        ASSERT_EQ(rival->HoldStation("st1", "run-2", &error), Inventory::Hold::kHeld) << error;
        std::vector<std::string> stale;
        ASSERT_TRUE(rival->MarkStaleReservationsInDoubt("st1", &stale, &error)) << error;
        EXPECT_EQ(stale, std::vector<std::string>{reserved.id});
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(m_inventory->MarkWritten(reserved.id, &error));
        EXPECT_NE(error.find("station st1 lost its lock"), std::string::npos) << error;
        EXPECT_TRUE(db.Unavailable());
    }
    EXPECT_GT(db.Sessions(), sessions);
    // The name is free for the next process, and the rival's verdict stands.
    std::unique_ptr<Inventory> next = Connect();
    EXPECT_EQ(next->HoldStation("st1", "run-3", &error), Inventory::Hold::kHeld) << error;
    Identity now;
    bool found = false;
    ASSERT_TRUE(next->Find(reserved.id, &now, &found, &error)) << error;
    EXPECT_EQ(now.state, State::kInDoubt);
}

// One SQLite file is one inventory under every name it is reached by: a
// symbolic link to it, or to its folder, meets the same station lock (and
// the same -wal file); a file with a second hard link is refused under
// either name, since SQLite would keep a journal of its own for each.
TEST_P(InventoryTest, ASqliteFileIsOneInventoryUnderEveryName) {
    if (!IsSqlite()) GTEST_SKIP() << "a PostgreSQL database has one name";
    const std::string file = m_dir + "/inventory.db";
    ASSERT_TRUE(m_inventory->Database().LockStation("st1"));
    const std::string linkedFile = m_dir + "/linked.db";
    const std::string linkedDir = m_dir + "/alias";
    ASSERT_EQ(symlink(file.c_str(), linkedFile.c_str()), 0);
    ASSERT_EQ(symlink(m_dir.c_str(), linkedDir.c_str()), 0);
    std::string error;
    for (const std::string& name : {linkedFile, linkedDir + "/inventory.db", m_dir + "/./inventory.db"}) {
        std::unique_ptr<Inventory> other = Inventory::Open("sqlite:" + name, "tester", &error);
        ASSERT_TRUE(other) << name << ": " << error;
        EXPECT_FALSE(other->Database().LockStation("st1")) << name << " has a lock of its own";
        EXPECT_TRUE(other->Database().LockStation("st2")) << name;
    }

    const std::string hard = m_dir + "/hard.db";
    ASSERT_EQ(link(file.c_str(), hard.c_str()), 0);
    for (const std::string& name : {hard, file, linkedFile}) {
        error.clear();
        EXPECT_EQ(Inventory::Open(name, "tester", &error), nullptr) << name;
        EXPECT_NE(error.find("has 2 hard links"), std::string::npos) << name << ": " << error;
    }
}

}  // namespace
}  // namespace zz::test::inventory
