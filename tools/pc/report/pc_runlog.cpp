#include "pc_runlog.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc_protocol.h"

namespace zz::pc {

namespace {

std::string UtcText(time_t when, const char* format) {
    struct tm utc;
    gmtime_r(&when, &utc);
    char text[40];
    strftime(text, sizeof text, format, &utc);
    return text;
}

// Enough for every TV of a station to start in the same second many times over.
constexpr int kMaxSameSecondLogs = 1000;

}  // namespace

std::string LogStamp(time_t when) { return UtcText(when, "%Y%m%dT%H%M%SZ"); }

FILE* CreateRunLog(const std::string& dir, const std::string& name, time_t start, std::string* pPath,
                   std::string* pError) {
    const std::string stem = dir + "/" + name + "-" + LogStamp(start);
    for (int n = 1; n <= kMaxSameSecondLogs; ++n) {
        *pPath = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".log";
        // O_EXCL: an existing log is never opened again, whatever its name's story.
        int fd = open(pPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *pError = "cannot write " + *pPath + ": " + strerror(errno);
            return nullptr;
        }
        FILE* pLog = fdopen(fd, "w");
        if (pLog == nullptr) {
            *pError = "cannot write " + *pPath + ": " + strerror(errno);
            close(fd);
        }
        return pLog;
    }
    *pError = "cannot write " + stem + ".log: every name of that second is taken";
    return nullptr;
}

std::string RunLogHeader(const ReportContext& context, const StationTv& tv, time_t start) {
    std::string header;
    auto line = [&header](const char* key, const std::string& value) {
        char head[24];
        snprintf(head, sizeof head, "# %-10s", key);
        header += head + Printable(value) + "\n";
    };
    line("started", UtcText(start, "%Y-%m-%dT%H:%M:%SZ"));
    line("tool", "zuzuzizezaz-pc " + context.toolVersion);
    line("station", context.station);
    line("fixture", tv.name);
    line("port", tv.port);
    line("sequence", context.sequencePath);
    line("sha256", context.sequenceSha256);
    return header;
}

bool OpenRunLogs(const std::string& dir, const std::vector<StationTv>& tvs, const ReportContext& context,
                 time_t start, std::vector<FILE*>* pLogs, std::vector<std::string>* pPaths,
                 std::string* pError) {
    struct stat st;
    if (mkdir(dir.c_str(), 0777) != 0 &&
        (errno != EEXIST || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        *pError = "cannot make the log directory " + dir + ": " + strerror(errno);
        return false;
    }
    for (const StationTv& tv : tvs) {
        std::string path;
        FILE* pLog = CreateRunLog(dir, tv.name, start, &path, pError);
        if (pLog == nullptr) return false;
        pLogs->push_back(pLog);
        pPaths->push_back(path);
        fputs(RunLogHeader(context, tv, start).c_str(), pLog);
        fflush(pLog);
    }
    return true;
}

bool CheckOutputFile(const std::string& path, const std::string& what, std::string* pError) {
    auto refuse = [&](const std::string& why) {
        *pError = "cannot write the " + what + " " + Printable(path) + ": " + why;
        return false;
    };
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
        if (access(path.c_str(), W_OK) != 0) return refuse(strerror(errno));
        return true;
    }
    if (errno != ENOENT) return refuse(strerror(errno));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return refuse(strerror(errno));
    close(fd);
    unlink(path.c_str());
    return true;
}

}  // namespace zz::pc
