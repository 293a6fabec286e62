// ATV manual tuning and direct tuning to a channel number.
#include <stdio.h>

#include "FactoryCatalogue.h"
#include "zz_os.h"

namespace zz::factory {

namespace {

const unsigned long kTunePollUs = 1000000;
// Key code that starts the ATV manual tuning downwards.
constexpr uint8_t kAtvTuneDownAction = 0xA4;

// Direct tuning: the value bytes carry the channel number as ASCII digits,
// most significant first.
struct DirectTuningRow {
    uint8_t idx;
    const char* line;
    uint8_t digits;
    int (KSrv_Control_common::*tune)(uint16_t);
    bool minusOne;       // the middleware takes the number minus one
    const char* answer;  // followed by the digits
};

// clang-format off
constexpr DirectTuningRow kDirectTuning[] = {
    {0x10, "Channel number 000 - 999(DTV)\n", 3, &KSrv_Control_common::CtlDVBT_DirectTuningATCmd, true,  "DTV Position "},
    {0x11, "Channel number 00 - 99(ATV)\n",   2, &KSrv_Control_common::CtlATV_DirectTuningATCmd,  false, "ATV Position "},
    {0x12, "Channel number 01 - 28\n",        2, &KSrv_Control_common::CtlDVBS_DirectTuningATCmd, true,  "DTV Sat Position "},
};
// clang-format on

// The character code of the digit zero; the digits are not checked.
const int kDigitZero = 48;

}  // namespace

bool AtvManualTuning(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    Line("\033[1;35mATV Manual Tuning Down\033[0m\n");
    if (cmd.CmdValue[0] != 0) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    pTv->SetUARTEnablePath(1);
    SendKey(pTv, kKeysTuning, kAtvTuneDownAction, 0x00);
    int channel = 0;
    do {
        zz::os::SleepUs(kTunePollUs);
        channel = pTv->GetATVManualTuneFinishChannel();
        if (channel == 0 && ReleaseRequested()) {
            NoteGivenUp("ATV tuning wait");
            pTv->SetUARTEnableUIForATCmd(1);
            return false;
        }
    } while (channel == 0);
    fprintf(stderr, "\033[1;35m[%s] Channel number: %d\033[0m\n", kFunctionName, channel);
    // The channel found is shown only on the console.
    Respond(m, "ATV Manual Tuning Down OK : CH-00", UART_STATUS_DONE);
    pTv->SetATVManualTuneFinishChannel(0);
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

bool DirectTuning(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    const DirectTuningRow* pRow = nullptr;
    for (const DirectTuningRow& row : kDirectTuning) {
        if (row.idx == cmd.Idx) pRow = &row;
    }
    if (pRow == nullptr) return false;
    Line(pRow->line);
    int digits[3] = {0, 0, 0};
    uint16_t number = 0;
    for (uint8_t k = 0; k < pRow->digits; ++k) {
        digits[k] = cmd.CmdValue[k] - kDigitZero;
        number = static_cast<uint16_t>(number * 10 + digits[k]);
    }
    fprintf(stderr, "~~ u16PosNum = %d \n", number);
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    const int tuned = (pTv->*pRow->tune)(pRow->minusOne ? static_cast<uint16_t>(number - 1) : number);
    pTv->SetUARTEnableUIForATCmd(1);
    if (tuned == 0) return false;
    char text[32];
    int length = snprintf(text, sizeof text, "%s", pRow->answer);
    for (uint8_t k = 0; k < pRow->digits && length > 0 && static_cast<size_t>(length) < sizeof text; ++k) {
        length += snprintf(text + length, sizeof text - static_cast<size_t>(length), "%d", digits[k]);
    }
    Respond(m, text, UART_STATUS_DONE);
    return true;
}

}  // namespace zz::factory
