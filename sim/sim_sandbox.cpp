// The sandbox tree of the simulated TV on the host backend: the folders and
// files the library expects at its fixed paths.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "zz_sim.h"

namespace {

void MakeDirs(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return;
        }
    }
}

}  // namespace

namespace zz::sim {

void PrepareSandbox(const std::string& cmdline) {
    const std::string& root = SandboxRoot();
    for (const char* dir : {"/proc", "/OAD", "/ciplus", "/config", "/dev", "/sys/class/misc/ringlog"}) {
        MakeDirs(root + dir);
    }
    std::ofstream(root + "/proc/cmdline") << cmdline << "\n";
    for (const char* file : {"log_level_write", "log_stop_write", "log_stop_serial"}) {
        std::ofstream(root + "/sys/class/misc/ringlog/" + file) << "0\n";
    }
    std::ofstream(root + "/dev/ir");
}

}  // namespace zz::sim
