// Reconcile against a simulated TV on each database: the TV holds one key
// image and one serial number that a broken-off run left reserved or in
// doubt; reconcile makes those consumed and records them to the TV, frees
// what was reserved to that TV but is not in it, binds the run's MAC to it
// and touches nothing reserved to another port or by another station.
// Another TV on the port frees nothing of the first one's; a key consumed
// before its station died gets its record; release and reconcile wait for
// a station that runs. A run with --db records itself with no byte of the
// image it wrote, and a rerun keeps the TV's MAC and serial number, also
// across a kill of the simulated TV.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "inv_reconcile.h"
#include "inventory_fixture.h"
#include "pc_transport.h"

extern char** environ;

namespace zz::test::inventory {
namespace {

// Runs a program to its end; its exit status and what it printed.
int RunProgram(const std::vector<std::string>& args, std::string* pOutput) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    pOutput->clear();
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) pOutput->append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A simulated TV with its files under `root`; stopped when it goes away.
class SimulatedTv {
public:
    explicit SimulatedTv(const std::string& root) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::string sim = ZZ_SIM_PROGRAM;
        std::vector<std::string> args = {sim, "--root", root};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, sim.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        // The simulator names its port on its first line once the TV is up.
        std::string line;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
        m_out = pipeFds[0];
        if (line.compare(0, 6, "port: ") == 0) m_port = line.substr(6);
    }
    ~SimulatedTv() { Stop(SIGTERM); }
    // Ends the simulator with `signal` (SIGKILL: as a TV loses power).
    void Stop(int signal) {
        if (m_pid > 0) {
            kill(m_pid, signal);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
        if (m_out >= 0) close(m_out);
        m_out = -1;
    }
    const std::string& port() const { return m_port; }

private:
    pid_t m_pid = 0;
    int m_out = -1;
    std::string m_port;
};

class ReconcileTest : public InventoryTest {
protected:
    // The client program on the simulated TV; its output.
    std::string Client(const std::vector<std::string>& args, int want = 0) {
        std::vector<std::string> argv = {ZZ_PC_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string output;
        EXPECT_EQ(RunProgram(argv, &output), want) << output;
        return output;
    }
    State StateOf(const std::string& id) {
        Identity identity;
        bool found = false;
        std::string error;
        EXPECT_TRUE(m_inventory->Find(id, &identity, &found, &error)) << error;
        EXPECT_TRUE(found) << id;
        return identity.state;
    }
    Identity Reserve(const std::string& kind, const std::string& port,
                     const std::string& station = "station-1", const std::string& run = "run-1") {
        Identity identity;
        std::string error;
        EXPECT_EQ(m_inventory->Reserve(kind, {station, "tv-1", port, run, ""}, &identity, &error),
                  ReserveResult::kReserved)
            << error;
        return identity;
    }
    // The plain client writes `serial` into the TV at `port`.
    void WriteSerial(const std::string& port, const std::string& serial) {
        std::vector<std::string> frame = {"-p", port, "factory", "55", "01"};
        for (char c : serial) {
            char hex[4];
            snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
            frame.push_back(hex);
        }
        Client(frame);
    }
    // Reconcile of station-1 on the TV at `port`.
    ReconcileResult ReconcileOn(const std::string& port) {
        std::string error;
        std::unique_ptr<zz::pc::Transport> line = zz::pc::OpenTransport(port, zz::pc::kDefaultBaud, &error);
        EXPECT_TRUE(line) << error;
        ReconcileResult result;
        if (!line) return result;
        zz::pc::Session session(line.get());
        EXPECT_TRUE(Reconcile(m_inventory.get(), &session, port, &m_vault, {"station-1", "bob", "", ""},
                              &result, &error))
            << error;
        return result;
    }
    // Imports `count` hc2 images; their files.
    std::vector<std::string> ImportImages(int count, unsigned seed) {
        const std::string folder = Folder("keys" + std::to_string(seed));
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i)
            files.push_back(WriteImage("keys" + std::to_string(seed) + "/" + std::to_string(i) + ".bin",
                                       RandomImage(seed + i)));
        ImportResult imported;
        std::vector<std::string> errors;
        EXPECT_TRUE(m_inventory->Import("hc2", {folder}, "licensor", m_vault, &imported, &errors))
            << Joined(errors);
        return files;
    }
    // The vault key as a file the CLI takes.
    std::string VaultFile() {
        std::string key;
        for (size_t i = 0; i < kVaultKeyBytes; ++i) key += static_cast<char>(i * 7 + 1);
        const std::string path = WriteFile("vault.key", key);
        chmod(path.c_str(), 0600);
        return path;
    }
    std::string Why(const ReconcileResult& result, const std::string& id) {
        for (const Settled& settled : result.settled)
            if (settled.id == id) return settled.why;
        return "(not settled)";
    }
};

TEST_P(ReconcileTest, SettlesWhatTheTvHoldsAndFreesWhatItDoesNot) {
    SimulatedTv tv(m_dir + "/tv");
    ASSERT_FALSE(tv.port().empty()) << "the simulated TV did not start";
    const std::string folder = Folder("keys");
    const std::string held = WriteImage("keys/a.bin", RandomImage(31));
    WriteImage("keys/b.bin", RandomImage(32));
    WriteImage("keys/c.bin", RandomImage(33));
    ImportResult imported;
    std::vector<std::string> errors;
    ASSERT_TRUE(m_inventory->Import("hc2", {folder}, "licensor", m_vault, &imported, &errors))
        << Joined(errors);
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 1, &batch, &error)) << error;
    ASSERT_TRUE(m_inventory->AddSerials("SN-", 0, 3, &batch, &error)) << error;

    // The TV takes image a and serial 0 by the plain client; the run that
    // gave them broke off: a in doubt, serial 0 written, the rest reserved.
    Client({"-p", tv.port(), "write-key", "hc2", held});
    WriteSerial(tv.port(), "SN-0000000000000");
    const Identity a = Reserve("hc2", tv.port());
    const Identity b = Reserve("hc2", tv.port());
    const Identity c = Reserve("hc2", "/dev/ttyUSB9");
    ASSERT_EQ(a.id, imported.files[0].id);
    const Identity mac = Reserve(kMacKind, tv.port());
    const Identity serial0 = Reserve(kSerialKind, tv.port());
    // Another station's reservation on a port of the same name is not ours.
    const Identity serial1 = Reserve(kSerialKind, tv.port(), "station-2", "run-9");
    const Identity serial2 = Reserve(kSerialKind, tv.port());
    ASSERT_EQ(serial0.id, "SN-0000000000000");
    for (const Identity& broken : {a, mac})
        ASSERT_TRUE(m_inventory->MarkInDoubt(broken.id, "line lost", &error)) << error;

    std::unique_ptr<zz::pc::Transport> line = zz::pc::OpenTransport(tv.port(), zz::pc::kDefaultBaud, &error);
    ASSERT_TRUE(line) << error;
    zz::pc::Session session(line.get());
    ReconcileResult result;
    m_inventory->SetClock([] { return std::string("2026-03-01T12:00:00Z"); });
    ASSERT_TRUE(Reconcile(m_inventory.get(), &session, tv.port(), &m_vault, {"station-1", "bob", "", ""},
                          &result, &error))
        << error;

    EXPECT_EQ(StateOf(a.id), State::kConsumed);
    EXPECT_EQ(StateOf(b.id), State::kFree);
    EXPECT_EQ(StateOf(c.id), State::kReserved);
    // The TV holds image a of the run: the run's MAC is bound to it.
    EXPECT_EQ(StateOf(mac.id), State::kConsumed);
    EXPECT_EQ(StateOf(serial0.id), State::kConsumed);
    EXPECT_EQ(StateOf(serial1.id), State::kReserved);
    EXPECT_EQ(StateOf(serial2.id), State::kFree);
    const std::string text = ReconcileText(result);
    EXPECT_NE(text.find("bound to the TV that holds"), std::string::npos) << text;
    EXPECT_EQ(result.settled.size(), 5u) << text;

    // The TV's record names what it holds, and the audit log the reconcile.
    std::vector<TvRecord> records;
    ASSERT_TRUE(Records(m_inventory.get()).Show({RecordQuery::kKey, a.id, 0}, &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, result.recordId);
    EXPECT_EQ(records[0].result, "reconciled");
    EXPECT_EQ(records[0].port, tv.port());
    EXPECT_EQ(records[0].fixture, "tv-1");
    std::set<std::string> named;
    for (const zz::pc::RunIdentity& identity : records[0].identities) named.insert(identity.id);
    EXPECT_EQ(named, (std::set<std::string>{a.id, mac.id, serial0.id}));
    EXPECT_FALSE(records[0].reported.empty());
    std::vector<AuditEntry> audit;
    ASSERT_TRUE(m_inventory->Audit(&audit, &error)) << error;
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back().action, "reconcile");
    EXPECT_EQ(audit.back().who, "bob");
    EXPECT_EQ(audit.back().at, "2026-03-01T12:00:00Z");
}

TEST_P(ReconcileTest, ARunRecordsItselfWithoutKeyBytes) {
    SimulatedTv tv(m_dir + "/tv");
    ASSERT_FALSE(tv.port().empty()) << "the simulated TV did not start";
    const std::vector<uint8_t> image = RandomImage(41);
    const std::string key = WriteImage("key.bin", image);
    const std::string script = WriteFile("provision.seq", "write-key hc2 key.bin\nread hc2\n");
    const std::string junit = m_dir + "/junit.xml";
    std::string out = Client({"-v", "-p", tv.port(), "run", script, "--db", m_url, "--operator", "carol",
                              "--junit", junit, "--log-dir", m_dir + "/logs"});
    // A single TV without a station's log folder takes the other road.
    out += Client({"-p", tv.port(), "run", script, "--db", m_url});
    m_inventory.reset();
    std::string last = Client({"records", "--db", m_url, "show", "--last", "2"});
    EXPECT_NE(last.find("record 2: passed"), std::string::npos) << out << last;
    std::string shown = last + Client({"records", "--db", m_url, "show", "--last", "1"}) +
                        Client({"records", "--db", m_url, "export", "--json"}) +
                        Client({"records", "--db", m_url, "export", "--csv"});
    EXPECT_NE(shown.find("operator: carol"), std::string::npos) << shown;
    EXPECT_NE(shown.find("hc2r "), std::string::npos) << shown;
    const std::string report = ReadAll(junit);
    EXPECT_NE(report.find("<property name=\"record\" value=\"1\""), std::string::npos) << report;
    // The TV's log is NAME-STAMP.log: every file of the folder is searched.
    std::string files;
    if (DIR* pDir = opendir((m_dir + "/logs").c_str())) {
        while (struct dirent* pEntry = readdir(pDir)) {
            if (pEntry->d_name[0] != '.') files += ReadAll(m_dir + "/logs/" + pEntry->d_name);
        }
        closedir(pDir);
    }
    EXPECT_NE(files.find("write-key hc2"), std::string::npos) << "the run's log";
    if (IsSqlite()) files += ReadAll(m_url.substr(7));
    EXPECT_EQ(CountWindows(image, out + shown + report + files), 0);
}

TEST_P(ReconcileTest, AnotherTvOnThePortFreesNothingOfTheFirst) {
    // TV 1 reported the hand-over of image a, the line dropped at the
    // read-back, and TV 2 stands on the port now: it holds nothing of run-1.
    SimulatedTv tv1(m_dir + "/tv1"), tv2(m_dir + "/tv2");
    ASSERT_FALSE(tv1.port().empty() || tv2.port().empty()) << "the simulated TVs did not start";
    ImportImages(2, 50);
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 1, &batch, &error)) << error;
    const std::string port = tv2.port();
    const Identity a = Reserve("hc2", port);
    const Identity mac = Reserve(kMacKind, port);
    std::vector<uint8_t> image;
    ASSERT_TRUE(m_inventory->OpenImage(a.id, m_vault, &image, &error)) << error;
    Client({"-p", tv1.port(), "write-key", "hc2", WriteImage("a.bin", image)});
    ASSERT_TRUE(m_inventory->MarkWritten(a.id, &error)) << error;
    for (const Identity& broken : {a, mac})
        ASSERT_TRUE(m_inventory->MarkInDoubt(broken.id, "line lost", &error)) << error;

    ReconcileResult result = ReconcileOn(port);
    EXPECT_EQ(StateOf(a.id), State::kInDoubt) << ReconcileText(result);
    EXPECT_EQ(StateOf(mac.id), State::kInDoubt) << ReconcileText(result);
    EXPECT_NE(Why(result, a.id).find("is not shown to be the TV of its reservation"), std::string::npos)
        << ReconcileText(result);
    EXPECT_TRUE(result.recordId.empty());
}

TEST_P(ReconcileTest, AKeyConsumedBeforeItsStationDiedGetsItsRecord) {
    SimulatedTv tv(m_dir + "/tv");
    ASSERT_FALSE(tv.port().empty()) << "the simulated TV did not start";
    ImportImages(1, 60);
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 1, &batch, &error)) << error;
    const Identity a = Reserve("hc2", tv.port());
    const Identity mac = Reserve(kMacKind, tv.port());
    std::vector<uint8_t> image;
    ASSERT_TRUE(m_inventory->OpenImage(a.id, m_vault, &image, &error)) << error;
    Client({"-p", tv.port(), "write-key", "hc2", WriteImage("a.bin", image)});
    // The station consumed the key, put the MAC in doubt and died before its record.
    ASSERT_TRUE(m_inventory->MarkConsumed(a.id, &error)) << error;
    ASSERT_TRUE(m_inventory->MarkInDoubt(mac.id, "killed", &error)) << error;

    ReconcileResult result = ReconcileOn(tv.port());
    EXPECT_EQ(StateOf(a.id), State::kConsumed);
    EXPECT_EQ(StateOf(mac.id), State::kConsumed) << ReconcileText(result);
    TvRecord record;
    bool found = false;
    ASSERT_TRUE(Records(m_inventory.get()).LatestFor(a.id, &record, &found, &error)) << error;
    ASSERT_TRUE(found) << ReconcileText(result);
    EXPECT_EQ(record.id, result.recordId);
    EXPECT_EQ(record.fixture, "tv-1");
    std::set<std::string> named;
    for (const zz::pc::RunIdentity& identity : record.identities) named.insert(identity.id);
    EXPECT_EQ(named, (std::set<std::string>{a.id, mac.id}));
    // Settled once: a second reconcile finds nothing left.
    EXPECT_TRUE(ReconcileOn(tv.port()).settled.empty());
}

TEST_P(ReconcileTest, ReleaseAndReconcileWaitForARunningStation) {
    ImportImages(2, 70);
    std::string error;
    const Identity a = Reserve("hc2", "tv.tty");
    ASSERT_TRUE(m_inventory->MarkInDoubt(a.id, "line lost", &error)) << error;
    std::unique_ptr<Inventory> station = Connect();
    ASSERT_TRUE(station->Database().LockStation("station-1"));

    const std::vector<std::string> release = {"inventory", "--db",    m_url, "--operator",
                                              "dave",      "release", a.id,  "--not-stored"};
    std::vector<std::string> args = release;
    args.insert(args.end(), {"--reason", "checked"});
    EXPECT_NE(Client(args, 1).find("station station-1 is already running"), std::string::npos);
    EXPECT_EQ(StateOf(a.id), State::kInDoubt);
    args = release;
    args.push_back("--force");
    Client(args, 64);
    EXPECT_NE(Client({"inventory", "--db", m_url, "reconcile", "--port", m_dir + "/no-such.tty",
                      "--station-name", "station-1"},
                     1)
                  .find("station station-1 is already running"),
              std::string::npos);
    EXPECT_EQ(StateOf(a.id), State::kInDoubt);
    args.insert(args.end(), {"--reason", "TV checked by hand"});
    Client(args);
    EXPECT_EQ(StateOf(a.id), State::kFree);
    std::vector<AuditEntry> audit;
    ASSERT_TRUE(m_inventory->Audit(&audit, &error)) << error;
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back().action, "release");
    EXPECT_EQ(audit.back().who, "dave");
    EXPECT_NE(audit.back().detail.find("forced while station station-1 was running"), std::string::npos)
        << audit.back().detail;
    EXPECT_NE(audit.back().detail.find("TV checked by hand"), std::string::npos) << audit.back().detail;

    // Once the station has stopped, a release by hand needs no force.
    station.reset();
    const Identity b = Reserve("hc2", "tv.tty");
    ASSERT_TRUE(m_inventory->MarkInDoubt(b.id, "line lost", &error)) << error;
    Client({"inventory", "--db", m_url, "release", b.id, "--not-stored"});
    EXPECT_EQ(StateOf(b.id), State::kFree);
}

TEST_P(ReconcileTest, ARecordsIdentityProvesItsTvOnlyWhileItIsThatTvs) {
    // The run's record names image a (consumed), MAC m (in doubt) and serial
    // s, freed since and reserved to another TV. The port is a link, so
    // that either TV can stand on it.
    SimulatedTv tvA(m_dir + "/tva"), tvB(m_dir + "/tvb");
    ASSERT_FALSE(tvA.port().empty() || tvB.port().empty()) << "the simulated TVs did not start";
    ImportImages(1, 90);
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 1, &batch, &error)) << error;
    ASSERT_TRUE(m_inventory->AddSerials("SN-", 0, 1, &batch, &error)) << error;
    const std::string port = m_dir + "/tv.tty";
    const Identity a = Reserve("hc2", port);
    const Identity m = Reserve(kMacKind, port);
    const Identity s = Reserve(kSerialKind, port);
    ASSERT_TRUE(m_inventory->MarkConsumed(a.id, &error)) << error;
    ASSERT_TRUE(m_inventory->MarkInDoubt(m.id, "line lost", &error)) << error;
    ASSERT_TRUE(m_inventory->ReleaseNeverSent(s.id, "never sent", &error)) << error;
    TvRecord record;
    record.station = "station-1";
    record.fixture = "tv-1";
    record.port = port;
    record.startedAt = record.endedAt = Inventory::NowUtc();
    record.operatorName = "bob";
    record.sequence = "provision.seq";
    record.toolVersion = "test";
    record.runId = "run-1";
    record.result = "failed";
    record.identities = {{"hc2", a.id, "consumed", "given"},
                         {kMacKind, m.id, "in_doubt", "given"},
                         {kSerialKind, s.id, "free", "given"}};
    ASSERT_TRUE(Records(m_inventory.get()).Store(&record, &error)) << error;
    ASSERT_EQ(Reserve(kSerialKind, "other.tty", "station-1", "run-2").id, s.id);

    // TV B holds s, which went to another TV's reservation: it proves nothing.
    WriteSerial(tvB.port(), s.id);
    ASSERT_EQ(symlink(tvB.port().c_str(), port.c_str()), 0);
    ReconcileResult result = ReconcileOn(port);
    EXPECT_EQ(StateOf(m.id), State::kInDoubt) << ReconcileText(result);

    // TV A holds a, consumed and named by the record: m is bound to it.
    std::vector<uint8_t> image;
    ASSERT_TRUE(m_inventory->OpenImage(a.id, m_vault, &image, &error)) << error;
    Client({"-p", tvA.port(), "write-key", "hc2", WriteImage("a.bin", image)});
    ASSERT_EQ(unlink(port.c_str()), 0);
    ASSERT_EQ(symlink(tvA.port().c_str(), port.c_str()), 0);
    result = ReconcileOn(port);
    EXPECT_EQ(StateOf(m.id), State::kConsumed) << ReconcileText(result);
    EXPECT_NE(Why(result, m.id).find("bound to the TV that holds hc2 " + a.id), std::string::npos)
        << ReconcileText(result);
    EXPECT_FALSE(result.recordId.empty());
}

TEST_P(ReconcileTest, ARerunKeepsTheMacAndSerialOfTheTvAlsoAcrossAKill) {
    ImportImages(3, 80);
    int64_t batch = 0;
    std::string error;
    ASSERT_TRUE(m_inventory->AddMacs("00:1A:2B:00:00:00", 4, &batch, &error)) << error;
    ASSERT_TRUE(m_inventory->AddSerials("SN-", 0, 4, &batch, &error)) << error;
    const std::string vault = VaultFile();
    const std::string all =
        WriteFile("all.seq", "set-mac @inventory\nwrite-key hc2 @inventory\nfactory 55 01 @serial\n");
    // The MAC step comes first: the TV is known by the key it holds.
    const std::string byKey = WriteFile("by-key.seq", "set-mac @inventory\nwrite-key hc2 @inventory\n");
    const std::string bySerial = WriteFile("by-serial.seq", "set-mac @inventory\nfactory 55 01 @serial\n");
    const std::string root = m_dir + "/tv";
    auto run = [&](const SimulatedTv& tv, const std::string& script, bool reprovision = false) {
        std::vector<std::string> args = {"-p",  tv.port(),     "run", script,           "--db",
                                         m_url, "--vault-key", vault, "--station-name", "st"};
        if (reprovision) args.push_back("--reprovision");
        return Client(args);
    };
    std::string mac, serial;
    {
        SimulatedTv tv(root);
        ASSERT_FALSE(tv.port().empty()) << "the simulated TV did not start";
        run(tv, all);
        mac = ReadAll(root + "/config/tv_mac");
        serial = ReadAll(root + "/config/tv_serial");
        tv.Stop(SIGKILL);
    }
    ASSERT_EQ(serial.size(), 16u);
    Identity identity;
    bool found = false;
    ASSERT_TRUE(m_inventory->Find(mac, &identity, &found, &error) && found) << mac << error;
    {
        // The same TV started again has what it was given.
        SimulatedTv tv(root);
        ASSERT_FALSE(tv.port().empty()) << "the simulated TV did not start again";
        EXPECT_NE(Client({"-p", tv.port(), "factory", "55", "00", "00"}).find(serial), std::string::npos);
        std::string out = run(tv, byKey);
        out += run(tv, bySerial);
        out += run(tv, all);
        EXPECT_EQ(Count(kMacKind, State::kConsumed), 1) << out;
        EXPECT_EQ(Count(kSerialKind, State::kConsumed), 1) << out;
        EXPECT_EQ(Count("hc2", State::kConsumed), 1) << out;
        EXPECT_EQ(ReadAll(root + "/config/tv_mac"), mac);
        EXPECT_EQ(ReadAll(root + "/config/tv_serial"), serial);
        TvRecord latest;
        ASSERT_TRUE(Records(m_inventory.get()).LatestFor(mac, &latest, &found, &error) && found) << error;
        std::set<std::string> named;
        for (const zz::pc::RunIdentity& given : latest.identities) named.insert(given.id + " " + given.role);
        EXPECT_TRUE(named.count(mac + " already") && named.count(serial + " already"))
            << Joined(std::vector<std::string>(named.begin(), named.end())) << out;

        // --reprovision gives fresh ones, with the audit line naming the old.
        out = run(tv, all, true);
        EXPECT_EQ(Count(kMacKind, State::kConsumed), 2) << out;
        EXPECT_EQ(Count(kSerialKind, State::kConsumed), 2) << out;
        EXPECT_NE(ReadAll(root + "/config/tv_mac"), mac);
        EXPECT_NE(ReadAll(root + "/config/tv_serial"), serial);
    }
    std::vector<AuditEntry> audit;
    ASSERT_TRUE(m_inventory->Audit(&audit, &error)) << error;
    std::set<std::string> replaced;
    for (const AuditEntry& entry : audit)
        if (entry.action == "replace") replaced.insert(entry.item);
    EXPECT_TRUE(replaced.count(mac) && replaced.count(serial)) << "replace lines for the old MAC and serial";
}

// The options every subcommand that runs a sequence or uses the inventory
// shares are one declaration each: the same words in every --help.
TEST(PcOptions, ARunsOptionsReadTheSameInEverySubcommand) {
    auto help = [](const std::string& command) {
        std::string output;
        EXPECT_EQ(RunProgram({ZZ_PC_PROGRAM, command, "--help"}, &output), 0) << output;
        return output;
    };
    // The text after an option's name, type and variable in a --help: on
    // its line, or on the next one when they fill the column.
    auto described = [](const std::string& output, const std::string& option) {
        size_t at = output.find("\n  " + option + " ");
        if (at == std::string::npos) return std::string();
        size_t end = output.find('\n', at + 1);
        std::string line = output.substr(at + 1, end - at - 1);
        size_t gap = line.find("  ", 2 + option.size());
        if (gap == std::string::npos) {
            line = output.substr(end + 1, output.find('\n', end + 1) - end - 1);
            gap = 0;
        }
        while (gap < line.size() && line[gap] == ' ') ++gap;
        return line.substr(gap);
    };
    const std::map<std::string, std::string> helps = {{"run", help("run")},
                                                      {"serve", help("serve")},
                                                      {"check", help("check")},
                                                      {"inventory", help("inventory")},
                                                      {"records", help("records")}};
    const std::map<std::string, std::vector<std::string>> takers = {
        {"--db", {"run", "serve", "check", "inventory", "records"}},
        {"--vault-key", {"run", "serve", "check", "inventory"}},
        {"--operator", {"run", "serve", "inventory"}},
        {"--station-name", {"run", "serve"}},
        {"--reprovision", {"run", "serve"}},
        {"--keep-going", {"run", "serve"}},
        {"--log-dir", {"run", "serve"}}};
    for (const auto& [option, commands] : takers) {
        const std::string text = described(helps.at("run"), option);
        ASSERT_FALSE(text.empty()) << option << " in run --help:\n" << helps.at("run");
        for (const std::string& command : commands) {
            EXPECT_NE(helps.at(command).find(text), std::string::npos)
                << option << " of " << command << " reads otherwise than run's: " << text << "\n"
                << helps.at(command);
        }
    }
}

// Key images in question and no vault key: reconcile says what it wanted
// and what it lacked, and the command line which option gives it. Nothing
// is asked of the TV (a pseudo-terminal with nobody behind it).
TEST_P(ReconcileTest, KeyImagesInQuestionWithoutAVaultKeyNameTheOption) {
    ImportImages(1, 90);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string port = ptsname(terminal);
    const Identity a = Reserve("hc2", port);

    std::string error;
    std::unique_ptr<zz::pc::Transport> line = zz::pc::OpenTransport(port, zz::pc::kDefaultBaud, &error);
    ASSERT_TRUE(line) << error;
    zz::pc::Session session(line.get());
    ReconcileResult result;
    EXPECT_FALSE(
        Reconcile(m_inventory.get(), &session, port, nullptr, {"station-1", "bob", "", ""}, &result, &error));
    EXPECT_EQ(error, "key images are in question on " + port);
    EXPECT_EQ(result.need, zz::pc::RunNeed::kVaultKey);
    EXPECT_EQ(zz::pc::RunNeedText(result.need), std::string("no vault key was given"));

    const std::string said =
        Client({"inventory", "--db", m_url, "reconcile", "--port", port, "--station-name", "station-1"}, 1);
    EXPECT_NE(said.find("zuzuzizezaz-pc: key images are in question on " + port + ": --vault-key FILE\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(StateOf(a.id), State::kReserved);
    close(terminal);
}

INSTANTIATE_TEST_SUITE_P(Databases, ReconcileTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.param; });

}  // namespace
}  // namespace zz::test::inventory
