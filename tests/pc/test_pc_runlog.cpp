// Run logs: the name carries the run's start, a second run in the same
// second gets a name of its own, and the header names the run's origins.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "pc_runlog.h"

namespace {

// A path that cannot be opened gives an empty string instead of an error, so a missing log shows
// up later as a failed search for its "run" line.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// 2026-12-25T10:00:00Z
constexpr time_t kStart = 1798192800;

TEST(PcRunLog, RunsInTheSameSecondLeaveEveryLog) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zz-pc-runlog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const zz::pc::ReportContext context{"line-3", "1.2.3", "p.seq", "ab12"};
    const std::vector<zz::pc::StationTv> tvs = {{"tv1", "/dev/ttyUSB0", 1}, {"tv2", "tcp:lab:4001", 2}};
    std::vector<std::string> all;
    // Each pass opens the same two fixtures with the same kStart, so all three runs ask for the
    // same names.
    for (int run = 0; run < 3; ++run) {
        std::vector<FILE*> logs;
        std::vector<std::string> paths;
        std::string error;
        ASSERT_TRUE(
            zz::pc::OpenRunLogs(std::string(dir) + "/logs", tvs, context, kStart, &logs, &paths, &error))
            << error;
        ASSERT_EQ(logs.size(), 2u);
        for (FILE* pLog : logs) {
            // The run's number goes into its logs, so that a later run writing to an earlier file
            // can be told from the text.
            fprintf(pLog, "run %d\n", run);
            // The test closes the handles it was given, which also flushes the text before ReadAll
            // looks for it.
            fclose(pLog);
        }
        all.insert(all.end(), paths.begin(), paths.end());
    }
    const std::string base = std::string(dir) + "/logs/";
    // The paths come run by run and, within a run, in the order of tvs. The first run has no
    // suffix, the second ends in -2.
    const std::vector<std::string> names = {
        base + "tv1-20261225T100000Z.log",   base + "tv2-20261225T100000Z.log",
        base + "tv1-20261225T100000Z-2.log", base + "tv2-20261225T100000Z-2.log",
        base + "tv1-20261225T100000Z-3.log", base + "tv2-20261225T100000Z-3.log"};
    EXPECT_EQ(all, names);
    for (size_t i = 0; i < all.size(); ++i) {
        std::string text = ReadAll(all[i]);
        // Two logs a run: index 3 is tv2 of the second run, and 3 / 2 = 1 gives "run 1".
        EXPECT_NE(text.find("run " + std::to_string(i / 2) + "\n"), std::string::npos) << all[i] << text;
        // The search starts one character past the first match, so it finds only a second "run",
        // as appending to a used file would leave.
        EXPECT_EQ(text.find("run", text.find("run ") + 1), std::string::npos) << "one run a log: " << text;
        unlink(all[i].c_str());
    }
    // rmdir takes empty directories only, hence the logs go first, then the inner directory, then
    // the outer one.
    rmdir((std::string(dir) + "/logs").c_str());
    rmdir(dir);
}

TEST(PcRunLog, HeaderNamesTheRunsOrigins) {
    const zz::pc::ReportContext context{"line-3", "1.2.3-g0abc", "seq/production.seq", "ab12"};
    // The port ends in a raw escape byte, which has to come out as the four printable characters
    // \x1B.
    EXPECT_EQ(zz::pc::RunLogHeader(context, {"tv7", "/dev/ttyUSB\x1b", 4}, kStart),
              "# started   2026-12-25T10:00:00Z\n"
              "# tool      zuzuzizezaz-pc 1.2.3-g0abc\n"
              "# station   line-3\n"
              "# fixture   tv7\n"
              "# port      /dev/ttyUSB\\x1B\n"
              "# sequence  seq/production.seq\n"
              "# sha256    ab12\n");
}

TEST(PcRunLog, UnwritableDirectoryIsAnError) {
    std::vector<FILE*> logs;
    std::vector<std::string> paths;
    std::string error;
    // Directories cannot be made under /proc, even by root, so this fails whatever rights the
    // tests run with.
    EXPECT_FALSE(zz::pc::OpenRunLogs("/proc/zz-no-such-dir", {{"tv1", "/dev/x", 1}}, {}, kStart, &logs,
                                     &paths, &error));
    EXPECT_TRUE(logs.empty());
    EXPECT_NE(error.find("/proc/zz-no-such-dir"), std::string::npos) << error;
}

}  // namespace
