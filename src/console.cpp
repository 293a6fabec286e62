/*
 * Defines the console texts and helpers that the command channel shares. Marker and status lines
 * are joined at compile time into static arrays, so the exported pointers stay valid for the whole
 * run. A received command is copied into the manager's static line buffer, so loading the next one
 * overwrites it.
 */
#include "console.h"

#include <string.h>

#include "AT_CmdManager.h"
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

namespace {
constexpr auto kMarkerBeginLine = text::Join("\n", text::kBlockBegin, "\n");
constexpr auto kMarkerEndLine = text::Join(text::kBlockEnd, "\n");
constexpr auto kStatusOkLine = text::Join(text::kStatusOk, "\n");
constexpr auto kStatusErrorLine = text::Join(text::kStatusError, "\n");
}  // namespace

const char* const kMarkerBegin = kMarkerBeginLine.chars;
const char* const kMarkerEnd = kMarkerEndLine.chars;
const char* const kStatusOk = kStatusOkLine.chars;
const char* const kStatusError = kStatusErrorLine.chars;

void LoadCmdLine(AT_CmdManager& manager, const unsigned char* pLine, unsigned int u32Length) {
    manager.CmdBufferReset();
    // A line of AT_CMD_LINE_SIZE bytes or more is cut to one byte less, which keeps the last byte
    // for the terminating zero.
    size_t copy = u32Length < AT_CMD_LINE_SIZE ? u32Length : AT_CMD_LINE_SIZE - 1;
    memcpy(AT_CmdManager::m_CmdLine, pLine, copy);
    // Taken from the full length, even when the copy was cut: 300 bytes are recorded as 44.
    AT_CmdManager::m_ReceivedBytes = static_cast<U8>(u32Length % 256);
}

void RunSystemCmd(const char* pCommandLine) {
    kapi_interface_common::Get_kapi_system()->SystemCmd(pCommandLine);
}

void SilenceConsoleLog() {
    RunSystemCmd(kCmdDmesgQuiet);
    RunSystemCmd(kCmdRingLogSerialOff);
}

void RestoreConsoleLog() {
    RunSystemCmd(kCmdDmesgNormal);
    RunSystemCmd(kCmdRingLogSerialOn);
}

}  // namespace zz
