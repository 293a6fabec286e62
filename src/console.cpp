#include "console.h"

#include "kapi_system.h"

FILE* g_pConsoleOut = nullptr;

namespace zz {

#define ZZ_RINGLOG_DIR "/sys/class/misc/ringlog/"

const char kCmdDmesgQuiet[] = "dmesg -n1";
const char kCmdDmesgNormal[] = "dmesg -n4";
const char kCmdRingLogSerialOff[] = "echo 1 > " ZZ_RINGLOG_DIR "log_stop_serial";
const char kCmdRingLogSerialOn[] = "echo 0 > " ZZ_RINGLOG_DIR "log_stop_serial";
const char kCmdRingLogWriteOn[] = "echo 0 > " ZZ_RINGLOG_DIR "log_stop_write";
const char kCmdSync[] = "sync";

const char kMarkerBegin[] = "\n*KS*\n";
const char kMarkerEnd[] = "%KS%\n";
const char kStatusOk[] = "KOK\n";
const char kStatusError[] = "KER\n";

void RunSystemCmd(const char* pCommandLine) { kapi_interface_common::Get_kapi_system()->SystemCmd(pCommandLine); }

void SilenceConsoleLog() {
    RunSystemCmd(kCmdDmesgQuiet);
    RunSystemCmd(kCmdRingLogSerialOff);
}

void RestoreConsoleLog() {
    RunSystemCmd(kCmdDmesgNormal);
    RunSystemCmd(kCmdRingLogSerialOn);
}

}  // namespace zz
