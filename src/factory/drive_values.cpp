// Reads and writes of the white-balance drive values of the red, green and
// blue channels.
#include <stdio.h>

#include "FactoryCatalogue.h"

namespace zz::factory {

namespace {

struct DriveChannel {
    uint8_t idx;
    const char* name;  // "RDRV": console lines "%s Data Call\n", answers "%s : %02X"
    uint8_t code;      // action of the read (kKeysValueRead) and write (kKeysValueWrite) key codes
    int (KSrv_Control_common::*read)();
    // The red read passes the received value on; the others need value 0.
    bool readPassesValue;
};

// clang-format off
constexpr DriveChannel kChannels[] = {
    {0x01, "RDRV", 0x33, &KSrv_Control_common::GetRDRVData, true},
    {0x02, "GDRV", 0x35, &KSrv_Control_common::GetGDRVData, false},
    {0x03, "BDRV", 0x34, &KSrv_Control_common::GetBDRVData, false},
};
// clang-format on

// Value the red read refuses.
const uint8_t kRedReadRefused = 0xFF;

const DriveChannel* FindChannel(uint8_t idx) {
    for (const DriveChannel& channel : kChannels) {
        if (channel.idx == idx) return &channel;
    }
    return nullptr;
}

}  // namespace

bool DriveValueRead(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    const DriveChannel* pChannel = FindChannel(cmd.Idx);
    if (pChannel == nullptr) return false;
    fprintf(stderr, "%s Data Call\n", pChannel->name);
    const uint8_t value = cmd.CmdValue[0];
    if (pChannel->readPassesValue ? value == kRedReadRefused : value != 0) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    SendKey(pTv, kKeysValueRead, pChannel->code, pChannel->readPassesValue ? value : 0);
    const int drive = (pTv->*pChannel->read)();
    RespondFormatted(m, UART_STATUS_DONE, "%s : %02X", pChannel->name, static_cast<unsigned>(drive));
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

bool DriveValueWrite(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    const DriveChannel* pChannel = FindChannel(cmd.Idx);
    if (pChannel == nullptr) return false;
    fprintf(stderr, "%s Data Write\n", pChannel->name);
    const uint8_t value = cmd.CmdValue[0];
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    pTv->SetUARTExecutingResult(0);
    SendKey(pTv, kKeysValueWrite, pChannel->code, value);
    if (pTv->GetUARTExecutingResult() != 0) {
        RespondFormatted(m, UART_STATUS_DONE, "%s : %02X", pChannel->name, value);
    } else {
        // The failure answer of all three channels is the white-window text.
        Respond(m, kTextWhiteWindowOn, UART_STATUS_FAIL);
    }
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
