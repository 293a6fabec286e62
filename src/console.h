// Internal helpers of the command channel shared by the manager's units:
// the console output stream, the fixed command lines and their runner.
#ifndef ZUZUZIZEZAZ_SRC_CONSOLE_H
#define ZUZUZIZEZAZ_SRC_CONSOLE_H

#include <stdio.h>

#include "zz_console_texts.h"

class AT_CmdManager;

// Unbuffered output stream on the console device, opened by the receive
// loop; single control bytes and binary answer frames go through it.
extern FILE* g_pConsoleOut;

namespace zz {

// Fixed command lines run through the middleware's system-command runner.
extern const char kCmdDmesgQuiet[];        // "dmesg -n1"
extern const char kCmdDmesgNormal[];       // "dmesg -n4"
extern const char kCmdRingLogSerialOff[];  // "echo 1 > .../log_stop_serial"
extern const char kCmdRingLogSerialOn[];   // "echo 0 > .../log_stop_serial"
extern const char kCmdRingLogWriteOn[];    // "echo 0 > .../log_stop_write"
extern const char kCmdSync[];              // "sync"

// Marker and status lines of the answer blocks (zz_console_texts.h), each
// with its line end; the begin marker also with the line end before it.
extern const char* const kMarkerBegin;  // "\n*KS*\n"
extern const char* const kMarkerEnd;    // "%KS%\n"
extern const char* const kStatusOk;     // "KOK\n"
extern const char* const kStatusError;  // "KER\n"

// Places a received command in the manager's line buffer (always
// NUL-terminated) and sets its length modulo 256, as every parser expects.
void LoadCmdLine(AT_CmdManager& manager, const unsigned char* pLine, unsigned int u32Length);

// Runs one fixed command line through the middleware.
void RunSystemCmd(const char* pCommandLine);
// Keeps kernel and ring-log messages off the console while binary data or
// a key transfer goes out, and lets them back afterwards.
void SilenceConsoleLog();
void RestoreConsoleLog();

}  // namespace zz

#endif
