// Access-point scan: lists the access points the TV sees, four to an answer.
#include <stdio.h>
#include <string.h>

#include "FactoryCatalogue.h"
#include "zz_os.h"

namespace zz::factory {

namespace {

const char kScanText[] = "WLAN AP Scan";
const unsigned long kScanTimeUs = 10000000;
const uint32_t kMaxReported = 16;
const uint32_t kEntriesPerAnswer = 4;
// The answer line; its text never reaches the 251 bytes of one answer frame.
const size_t kLineSize = 200;
const char kSeparator[] = ", ";

// Characters the two numbers of an entry keep: their fixed fields hold 4
// and 10 bytes with the terminating NUL.
const int kFrequencyWidth = 3;
const int kSignalWidth = 9;

// Formats one entry: name, station address and the two numbers, each
// followed by ", ".
void FormatEntry(const network_wifi_ap_entry_s& entry, char* pOut, size_t size) {
    char address[18];
    snprintf(address, sizeof address, "%2.2X:%2.2X:%2.2X:%2.2X:%2.2X:%2.2X", entry.au8Bssid[0],
             entry.au8Bssid[1], entry.au8Bssid[2], entry.au8Bssid[3], entry.au8Bssid[4], entry.au8Bssid[5]);
    char frequency[24];
    snprintf(frequency, sizeof frequency, "%lu", static_cast<unsigned long>(entry.u32Frequency));
    char signal[24];
    snprintf(signal, sizeof signal, "%ld", static_cast<long>(entry.s32Signal));
    // The name is read no further than its field, even without a NUL.
    snprintf(pOut, size, "%.*s%s%s%s%.*s%s%.*s%s",
             static_cast<int>(strnlen(entry.szSSID, sizeof entry.szSSID)), entry.szSSID, kSeparator, address,
             kSeparator, kFrequencyWidth, frequency, kSeparator, kSignalWidth, signal, kSeparator);
}

void SendLine(AT_CmdManager& m, char (&line)[kLineSize]) {
    m.Log("[%s] Response data: %s\t Length: %d", kFunctionName, line, static_cast<int>(strlen(line)));
    Respond(m, line, UART_STATUS_DONE);
    memset(line, 0, sizeof line);
}

}  // namespace

bool AccessPointScan(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    if (cmd.CmdValue[0] != 0) return false;
    KSrv_Control* pTv = Tv();
    Line("WLAN AP Scan\n");
    pTv->SetUARTEnableUIForATCmd(0);
    pTv->SetUARTExecutingResult(0);
    Line("Get AP list!.\n");
    KSrv_Network* pNetwork = KSrv_Control_TV::GetKSrvNetwork();
    if (pNetwork == nullptr) {
        fprintf(stderr, "[%s] Instance NULL\n", kFunctionName);
        Respond(m, kScanText, UART_STATUS_FAIL);
    } else {
        pNetwork->StartAPScanningForFactory();
        zz::os::SleepUs(kScanTimeUs);
        network_wifi_ap_scan_result_rpt_s report;
        memset(&report, 0, sizeof report);
        pNetwork->WIFI_GetAPsList(&report);
        // A report that counts entries but carries none is taken as empty.
        const uint32_t count = report.pEntries == nullptr ? 0 : report.u32Count;
        char line[kLineSize];
        memset(line, 0, sizeof line);
        for (uint32_t i = 0; i < count && i < kMaxReported; ++i) {
            char entry[kLineSize];
            FormatEntry(report.pEntries[i], entry, sizeof entry);
            // A line that cannot take the entry goes out before it is added.
            if (!AppendBounded(line, sizeof line, entry, strlen(entry))) {
                SendLine(m, line);
                AppendBounded(line, sizeof line, entry, strlen(entry));
            }
            if (i % kEntriesPerAnswer == kEntriesPerAnswer - 1 || i == count - 1) SendLine(m, line);
        }
    }
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
