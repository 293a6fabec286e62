// Test and tool interface of the simulated TV: the journal of middleware
// calls and the scriptable middleware state; with the host backend of the
// operating-system seam also its sandbox and driven clock (zz_host_os.h).
#ifndef ZUZUZIZEZAZ_ZZ_SIM_H
#define ZUZUZIZEZAZ_ZZ_SIM_H

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zz_host_os.h"

namespace zz::sim {

// ---- Files and clock of the simulated TV ------------------------------------

// The simulated TV works on the same files and clock as the library: with
// the host backend of the operating-system seam the sandbox and the driven
// clock (zz_host_os.h), with the target backend the real ones.

// The file the simulated TV uses for a library path.
std::string TvPath(const std::string& libraryPath);
// The clock the middleware reports, in microseconds.
uint64_t NowMicros();

// Host backend only: creates the folders and files the library expects
// under the sandbox root, with the given kernel command line in
// /proc/cmdline.
void PrepareSandbox(const std::string& cmdline);

// ---- Journal ---------------------------------------------------------------

// One line per middleware call, in order. A line holds printable ASCII
// only: a backslash shows doubled, a line break or other control byte
// escaped ("\n", "\r", "\t", "\x1b"), so an argument cannot start a line.
std::vector<std::string> Journal();
void ClearJournal();
// Appends a line; used by the middleware stand-in itself.
void JournalAppend(const std::string& line);
// Also appends every line to this file, flushed at once ("" stops it).
void SetJournalFile(const std::string& path);
// Keeps at most this many lines in memory, dropping the oldest (0: all).
// A long-running simulator sets a limit; the file journal keeps every line.
void SetJournalMemoryLimit(size_t lines);
// When on, every sleep of the library is journaled as "SleepUs N".
void JournalSleeps(bool on);

// ---- Scriptable middleware state -------------------------------------------

// Release request of the command channel: IsReleaseAT_CmdManagerInstance
// answers it (1 ends the receive loop).
std::atomic<int>& ReleaseFlag();

// One access point the simulated TV's network service reports.
struct SimAccessPoint {
    std::string name;
    uint8_t bssid[6];
    int32_t signal;
    uint32_t frequency;
};

struct SimState {
    // Factory handshake: the value the executing result takes after an
    // action (CMD_Handle); 0 models a middleware that never reports.
    uint8_t executingResultAfterAction = 1;
    uint8_t executingResult = 0;
    // CMD_Handle codes (second byte, "code") whose action fails.
    std::set<uint8_t> failingCodes;
    // Actions report only after this many polls of the executing result.
    int pollsBeforeResult = 0;
    int pollsLeft = 0;

    // TV state.
    int inputSource = 23;
    int dtvRoute = 0;
    uint8_t signalSource[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int volume = 30;
    int8_t balance = 0;
    int pictureMode = 1;
    int rDrv = 0x80, gDrv = 0x80, bDrv = 0x80;
    uint8_t serial[16] = {'Z', 'Z', '0', '0', '0', '0', '0', '0', '0', '1', 0};
    int atvProgram = 1;
    uint32_t dtvProgram = 1;
    uint8_t factoryData97 = 1;  // M mode status item
    bool mMode = false;
    int abs = 120;
    int rssi1 = -40, rssi2 = -42;
    int adcInput = 0;
    int adcResult = 1;
    int atvTuneFinishChannel = 5;
    int wakeOnWlan = 1;
    int managerInformationWritesRecord = 1;
    uint8_t atCmdInfoValue = 1;
    std::vector<std::string> apNames = {"FactoryAP-1", "FactoryAP-2", "Lab-5G"};
    // When not empty, the scan reports these entries instead of apNames.
    std::vector<SimAccessPoint> accessPoints;
    // GetKSrvNetwork answers null (a TV without network service).
    bool networkServiceMissing = false;
    // Texts the ADC gain and offset getters write, by getter name ("Y_Gain");
    // a getter not listed writes "<name>=<value>, ".
    std::map<std::string, std::string> adcTexts;
    // Polls of GetATVManualTuneFinishChannel that answer 0 (tuning still
    // running) before the channel found is reported.
    int atvTuneZeroPolls = 0;
    // The 33 texts GetManagerInformation writes into the version record
    // "/OAD/ATCmdVersionCheck.txt" (each cut to its slot); missing ones are empty.
    std::vector<std::string> versionSlots = {
        "ZZ55U8-EU",   "V02.17.031", "2024-05-21",     "SOC-ZS7",     "PANEL-ZP55-A1", "PQ-DB-0315",
        "AQ-DB-0210",  "BOOT-1.0.6", "KERNEL-4.9",     "MCU-3.1.4",   "TCON-2.4",      "EDID-1.3",
        "CI-PLUS-1.4", "HDCP2-OK",   "WIDEVINE-L1",    "NETFLIX-6.1", "DRM-4",         "DTCP-IP-OK",
        "WLAN-ZW1",    "BT-5.0",     "BOARD-ZZ-MB-03", "TUNER-ZT1",   "DEMOD-ZD2",     "AMP-ZA3",
        "LD-FW-1.2",   "IR-FW-0.9",  "KEYPAD-1.0",     "APPS-3.2",    "BROWSER-5.1",   "HYBRID-2.0",
        "TEXT-5",      "OAD-1.1",    "FACTORY-DB-11"};
    int dmesgLevel = 4;
    bool ciplusRemounted = false;

    // Keys and identities.
    std::string mac;
    // Keep the MAC and the serial number under the sandbox root as well
    // (SaveMac, SaveSerial), as a TV's non-volatile store keeps them.
    bool persistIdentities = false;
    int lastKeyKind = -1;
    int keywritingResult = 1;
    // A key partition that refuses changes: the key folder read-only (the
    // key store cannot write a key file, and no file in it can be created
    // or removed), and key files that are immutable (they can be neither
    // rewritten nor removed), as library paths ("/ciplus/hdcp2.bin").
    bool keyFolderReadOnly = false;
    std::set<std::string> immutableFiles;
    int hmacResult = 1;
    int macFromFactory = 1;

    // Runs on the receive thread each time the loop asks whether to stop,
    // that is between its wait for input and its read. Set it only while no
    // receive thread runs.
    std::function<void()> onReleaseCheck;

    // Scripted answers of any operation by name override the defaults above:
    // a function returning the value, called after the call was journaled.
    std::map<std::string, std::function<int()>> scripted;
};

SimState& State();
// The TV's non-volatile MAC and serial number: with persistIdentities set,
// SaveMac and SaveSerial write the one the TV was given to /config/tv_mac
// or /config/tv_serial (the file replaced whole, so that a kill leaves the
// old or the new one), and LoadIdentities takes back what those files hold
// (a missing file leaves the state as it is). A fresh TV's sandbox has
// neither file.
void SaveMac();
void SaveSerial();
void LoadIdentities();
// Fresh state, empty journal and ioctl log, virtual clock at 0. The sandbox
// root stays; call PrepareSandbox for a fresh tree.
void Reset();

// Resets what the operating-system backend records (host backend: the
// ioctl record, refused paths, virtual clock); sleeps are no longer
// reported to the observer.
void ResetOs();
// Has every sleep of the library reported to pObserver (nullptr: none);
// the target backend reports none.
void ObserveSleeps(void (*pObserver)(unsigned long micros));

// Returns the scripted answer of an operation if one is set.
bool Scripted(const char* op, int* pValue);

}  // namespace zz::sim

#endif
