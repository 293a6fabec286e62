// Cost of the provisioning inventory per TV: station processes that each
// provision their TVs at the same time on one database, doing per TV the
// inventory work of a provisioning (reserve an hc2 image, mark it written
// and consumed, the same for a MAC address, store the TV's record), set
// against the time the TV itself takes to be provisioned.
//
//   zuzuzizezaz-inventory-bench --db URL [--stations 4] [--tvs 64]
//                               [--image-bytes 8192] [--tv-seconds 2.086] [--pause-ms 0]
//
// By default each station goes on to its next TV at once, so the stations
// contend for the database far more than on a line, where a TV takes
// seconds; --pause-ms puts a pause (0.5 to 1.5 times it, at random) between
// a station's TVs.
//
// The database must be new (or at least hold no free hc2 image or MAC): the
// benchmark imports the images and MACs it hands out, and its check that
// every TV got its own counts on that.
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "inv_records.h"
#include "inventory.h"
#include "pc_identity.h"
#include "pc_protocol.h"

namespace {

namespace inv = zz::pc::inventory;

constexpr size_t kIdBytes = 40;
constexpr char kFirstMac[] = "00:1A:2B:00:00:00";

// What one TV's provisioning left in the memory the stations share with
// the parent.
struct TvSample {
    double totalUs;       // reserve, mark written, mark consumed (both), store the record
    double reserveUs[2];  // the two Reserve calls alone: hc2, mac
    double storeUs;       // storing the record alone
    char ids[2][kIdBytes];
    char error[160];  // empty when every call succeeded
};

struct StationSample {
    double openUs;  // connecting and opening the inventory
    double endUs;   // when its last TV was done, on the parent's clock
};

double NowUs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void CopyText(char* pTo, size_t size, const std::string& text) { snprintf(pTo, size, "%s", text.c_str()); }

// The value below which `q` of the samples lie (nearest rank).
double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::max<size_t>(rank, 1) - 1];
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

zz::pc::StepReport Step(size_t line, const std::string& command, const std::string& answer, double seconds) {
    zz::pc::StepReport step;
    step.step.lineNumber = line;
    step.step.command = command;
    step.passed = true;
    step.seconds = seconds;
    step.result.answer = answer;
    return step;
}

// The run a station reports for a TV it provisioned: the record that is
// stored has the size and the identity lines of a real one.
zz::pc::RunReport TvRun(const std::string& runId, const inv::Identity& key, const inv::Identity& mac,
                        const std::vector<std::string>& reported, double tvSeconds) {
    zz::pc::RunReport run;
    std::string answer;
    for (const std::string& line : reported) answer += (answer.empty() ? "" : "\n") + line;
    run.steps = {Step(1, "check", "", 0.05), Step(2, "write-key hc2 @inventory", answer, tvSeconds),
                 Step(3, "set-mac @inventory", "", 0.1)};
    run.identities = {{"hc2", key.id, "consumed", "given"}, {"mac", mac.id, "consumed", "given"}};
    run.reported = reported;
    run.runId = runId;
    run.startedAt = run.endedAt = inv::Inventory::NowUtc();
    return run;
}

struct StationPlan {
    std::string url;
    int station;
    int tvs;
    double tvSeconds;
    double pauseMs;
    const std::map<std::string, std::vector<std::string>>* pReported;  // per image id, what its reader prints
};

// One TV's inventory work; false with the reason in pError.
bool ProvisionTv(inv::Inventory* pInventory, const StationPlan& plan, int tv, TvSample* pSample,
                 std::string* pError) {
    const std::string station = "station-" + std::to_string(plan.station);
    const std::string runId = station + "-run-" + std::to_string(tv);
    inv::Reservation reservation{station, "tv-" + std::to_string(tv), "/dev/ttyUSB" + std::to_string(tv % 16),
                                 runId, ""};
    inv::Identity key, mac;
    double start = NowUs();
    if (pInventory->Reserve("hc2", reservation, &key, pError) != inv::ReserveResult::kReserved) return false;
    double reservedKey = NowUs();
    if (!pInventory->MarkWritten(key.id, pError) || !pInventory->MarkConsumed(key.id, pError)) return false;
    double beforeMac = NowUs();
    if (pInventory->Reserve("mac", reservation, &mac, pError) != inv::ReserveResult::kReserved) return false;
    double reservedMac = NowUs();
    if (!pInventory->MarkWritten(mac.id, pError) || !pInventory->MarkConsumed(mac.id, pError)) return false;
    auto reported = plan.pReported->find(key.id);
    if (reported == plan.pReported->end()) {
        *pError = "image " + key.id + " was not imported by this benchmark";
        return false;
    }
    const inv::RecordContext context{station, "bench", "provisioning.seq", std::string(64, '0')};
    zz::pc::RunReport run = TvRun(runId, key, mac, reported->second, plan.tvSeconds);
    // Stored the way a station stores a TV's record at the end of its run.
    double beforeStore = NowUs();
    inv::StoreRunRecord(pInventory, context, reservation.fixture, reservation.port, &run);
    double end = NowUs();
    if (run.recordId.empty()) {
        *pError = "the record of " + reservation.fixture + " was not stored";
        return false;
    }
    pSample->totalUs = end - start;
    pSample->storeUs = end - beforeStore;
    pSample->reserveUs[0] = reservedKey - start;
    pSample->reserveUs[1] = reservedMac - beforeMac;
    CopyText(pSample->ids[0], kIdBytes, key.id);
    CopyText(pSample->ids[1], kIdBytes, mac.id);
    return true;
}

// A station process: opens its own connection, says it is ready, waits for
// the start and provisions its TVs one after the other.
int RunStation(const StationPlan& plan, int readyFd, int goFd, StationSample* pStation, TvSample* pTvs) {
    std::string error;
    double openStart = NowUs();
    std::unique_ptr<inv::Inventory> inventory = inv::Inventory::Open(plan.url, "bench", &error);
    pStation->openUs = NowUs() - openStart;
    char byte = inventory ? 1 : 0;
    if (write(readyFd, &byte, 1) != 1 || !inventory) {
        fprintf(stderr, "station %d: %s\n", plan.station, error.c_str());
        return 1;
    }
    if (read(goFd, &byte, 1) < 0) return 1;  // end of file: go
    int status = 0;
    std::mt19937 random(static_cast<unsigned>(plan.station));
    std::uniform_real_distribution<double> pause(0.5 * plan.pauseMs, 1.5 * plan.pauseMs);
    for (int tv = 0; tv < plan.tvs; ++tv) {
        if (tv > 0 && plan.pauseMs > 0) usleep(static_cast<useconds_t>(pause(random) * 1000.0));
        if (!ProvisionTv(inventory.get(), plan, tv, &pTvs[tv], &error)) {
            CopyText(pTvs[tv].error, sizeof pTvs[tv].error, error);
            status = 1;
        }
    }
    pStation->endUs = NowUs();
    return status;
}

// Writes `count` random images and imports them as one batch; fills, per
// image id, the identity lines the TV's reader will print for it.
bool ImportImages(inv::Inventory* pInventory, const inv::Vault& vault, const std::string& folder, int count,
                  size_t bytes, std::map<std::string, std::vector<std::string>>* pReported, double* pUs) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::vector<std::string> paths;
    std::map<std::string, std::vector<uint8_t>> images;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> image(bytes);
        for (uint8_t& b : image) b = static_cast<uint8_t>(random());
        std::string path = folder + "/image-" + std::to_string(i) + ".bin";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), image.size());
        paths.push_back(path);
        images[path] = std::move(image);
    }
    inv::ImportResult result;
    std::vector<std::string> errors;
    double start = NowUs();
    bool imported = pInventory->Import("hc2", paths, "bench", vault, &result, &errors);
    *pUs = NowUs() - start;
    for (const std::string& path : paths) unlink(path.c_str());
    if (!imported) {
        for (const std::string& e : errors) fprintf(stderr, "import: %s\n", e.c_str());
        return false;
    }
    for (const inv::ImportedFile& file : result.files) {
        std::string why;
        std::vector<std::string>& lines = (*pReported)[file.id];
        if (!zz::pc::ExpectedIdentity(*zz::pc::FindKeyKind("hc2"), images[file.path], &lines, &why)) {
            fprintf(stderr, "import: %s has no identity: %s\n", file.path.c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

// Every TV got its own image and MAC, and every one of them is consumed
// with one record each; prints what is wrong otherwise.
bool CheckOutcome(const std::string& url, const std::vector<TvSample>& tvs) {
    std::set<std::string> ids[2];
    for (const TvSample& tv : tvs)
        for (int k = 0; k < 2; ++k) ids[k].insert(tv.ids[k]);
    std::string error;
    std::unique_ptr<inv::Inventory> inventory = inv::Inventory::Open(url, "bench", &error);
    inv::StatusCounts counts;
    std::vector<inv::TvRecord> records;
    if (!inventory || !inventory->Status(&counts, &error) ||
        !inv::Records(inventory.get()).Since("", &records, &error)) {
        fprintf(stderr, "check: %s\n", error.c_str());
        return false;
    }
    const size_t n = tvs.size();
    const int64_t consumed = static_cast<int64_t>(n);
    bool ok = ids[0].size() == n && ids[1].size() == n && counts["hc2"][inv::State::kConsumed] == consumed &&
              counts["mac"][inv::State::kConsumed] == consumed && records.size() == n;
    printf(
        "check: %zu distinct hc2 images and %zu distinct MACs given to %zu TVs; consumed: %lld hc2, %lld mac;"
        " %zu records -> %s\n",
        ids[0].size(), ids[1].size(), n, static_cast<long long>(counts["hc2"][inv::State::kConsumed]),
        static_cast<long long>(counts["mac"][inv::State::kConsumed]), records.size(), ok ? "ok" : "WRONG");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The provisioning inventory's cost per TV, stations in parallel on one database"};
    std::string url;
    int stations = 4;
    int tvsPerStation = 64;
    size_t imageBytes = 8192;
    double tvSeconds = 2.086;
    double pauseMs = 0;
    std::string label;
    app.add_option("--db", url, "the inventory: a SQLite file, sqlite:PATH or postgresql://...")->required();
    app.add_option("--stations", stations, "station processes at the same time")->check(CLI::Range(1, 64));
    app.add_option("--tvs", tvsPerStation, "TVs each station provisions")->check(CLI::Range(1, 4096));
    app.add_option("--image-bytes", imageBytes, "size of each hc2 image")->check(CLI::Range(128, 65536));
    app.add_option("--tv-seconds", tvSeconds,
                   "the TV's own provisioning time; default: the write-key command of bench/pc_bench.sh "
                   "(8 KiB hc2 image with its read-back, simulated TV at 115200 baud)")
        ->check(CLI::PositiveNumber);
    app.add_option("--pause-ms", pauseMs, "pause between a station's TVs (default: none)")
        ->check(CLI::Range(0.0, 60000.0));
    app.add_option("--label", label, "what the figures are printed under (default: the database kind)");
    CLI11_PARSE(app, argc, argv);
    const int total = stations * tvsPerStation;
    if (label.empty()) label = url.rfind("postgresql://", 0) == 0 ? "PostgreSQL" : "SQLite";

    std::string error;
    std::unique_ptr<inv::Inventory> inventory = inv::Inventory::Open(url, "bench", &error);
    if (!inventory) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    inv::Vault vault;
    uint8_t key[inv::kVaultKeyBytes];
    std::random_device seed;
    for (uint8_t& b : key) b = static_cast<uint8_t>(seed());
    vault.SetKey(key);
    char folderTemplate[] = "/tmp/zuzuzizezaz-inventory-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        perror("mkdtemp");
        return 1;
    }
    std::map<std::string, std::vector<std::string>> reported;
    double importUs = 0, macsUs = 0;
    bool imported =
        ImportImages(inventory.get(), vault, folderTemplate, total, imageBytes, &reported, &importUs);
    rmdir(folderTemplate);
    if (!imported) return 1;
    int64_t batch = 0;
    double macsStart = NowUs();
    if (!inventory->AddMacs(kFirstMac, total, &batch, &error)) {
        fprintf(stderr, "add-macs: %s\n", error.c_str());
        return 1;
    }
    macsUs = NowUs() - macsStart;
    inventory.reset();  // each station opens its own connection

    // The samples live in memory the station processes share with this one.
    size_t sharedBytes = sizeof(StationSample) * stations + sizeof(TvSample) * total;
    void* pShared = mmap(nullptr, sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (pShared == MAP_FAILED) {
        perror("mmap");
        return 1;
    }
    auto* pStations = static_cast<StationSample*>(pShared);
    auto* pTvs = reinterpret_cast<TvSample*>(pStations + stations);
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) {
        perror("pipe");
        return 1;
    }
    fflush(stdout);
    std::vector<pid_t> children;
    for (int s = 0; s < stations; ++s) {
        pid_t pid = fork();
        if (pid < 0) {
            perror("fork");
            return 1;
        }
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            StationPlan plan{url, s, tvsPerStation, tvSeconds, pauseMs, &reported};
            _exit(RunStation(plan, ready[1], go[0], &pStations[s], &pTvs[s * tvsPerStation]));
        }
        children.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    int readyCount = 0;
    char byte;
    while (readyCount < stations && read(ready[0], &byte, 1) == 1 && byte == 1) ++readyCount;
    double start = NowUs();
    close(go[1]);  // every station starts now
    bool failed = readyCount < stations;
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
    }
    std::vector<TvSample> tvs(pTvs, pTvs + total);
    for (const TvSample& tv : tvs)
        if (tv.error[0]) fprintf(stderr, "%s\n", tv.error);
    if (failed) {
        fprintf(stderr, "a station failed\n");
        return 1;
    }

    double end = 0, openUs = 0;
    for (int s = 0; s < stations; ++s) {
        end = std::max(end, pStations[s].endUs);
        openUs += pStations[s].openUs / stations;
    }
    std::vector<double> perTv, reserve, store;
    for (const TvSample& tv : tvs) {
        perTv.push_back(tv.totalUs / 1000.0);
        store.push_back(tv.storeUs / 1000.0);
        reserve.push_back(tv.reserveUs[0] / 1000.0);
        reserve.push_back(tv.reserveUs[1] / 1000.0);
    }
    const double tvMs = tvSeconds * 1000.0;
    const double mean = Mean(perTv), p50 = Quantile(perTv, 0.5), p99 = Quantile(perTv, 0.99);
    printf("%s: %d stations x %d TVs = %d TVs at the same time on one database, ", label.c_str(), stations,
           tvsPerStation, total);
    if (pauseMs > 0)
        printf("about %.0f ms between a station's TVs\n", pauseMs);
    else
        printf("each station's TVs back to back\n");
    printf(
        "  before: import of %d hc2 images of %zu bytes %.1f ms (%.2f ms an image), %d MACs %.1f ms;"
        " a station's connect and open %.1f ms (mean)\n",
        total, imageBytes, importUs / 1000.0, importUs / 1000.0 / total, total, macsUs / 1000.0,
        openUs / 1000.0);
    printf("  wall time %.1f ms for all %d TVs (%.0f TVs/s)\n", (end - start) / 1000.0, total,
           total / ((end - start) / 1e6));
    printf(
        "  per TV (reserve, written, consumed for hc2 and mac; store the record): mean %.2f ms, p50 %.2f ms,"
        " p99 %.2f ms, max %.2f ms\n",
        mean, p50, p99, Quantile(perTv, 1.0));
    printf("  Reserve alone (%zu calls): mean %.2f ms, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
           reserve.size(), Mean(reserve), Quantile(reserve, 0.5), Quantile(reserve, 0.99),
           Quantile(reserve, 1.0));
    printf("  storing the record alone: mean %.2f ms, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", Mean(store),
           Quantile(store, 0.5), Quantile(store, 0.99), Quantile(store, 1.0));
    printf("  against the TV's own %.3f s: mean %.3f%%, p99 %.3f%% (aim: below 1%%) -> %s\n", tvSeconds,
           100.0 * mean / tvMs, 100.0 * p99 / tvMs,
           mean < tvMs / 100.0 ? "the mean is below" : "the mean is ABOVE");
    return CheckOutcome(url, tvs) ? 0 : 1;
}
