// Volume and balance.
#include <stdio.h>

#include "FactoryCatalogue.h"

namespace zz::factory {

namespace {
const uint8_t kVolumeMax = 100;
const int kBalanceCentre = 50;
// Key codes of the volume (a value write) and the balance; the value is the
// fourth byte.
constexpr uint8_t kVolumeAction = 0x10;
constexpr uint8_t kBalanceAction = 0x39;
}  // namespace

bool Volume(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    Line("Volume Data Write\n");
    const uint8_t volume = cmd.CmdValue[0];
    // 100 itself still passes; a larger value returns before the UI handling is switched off, so
    // nothing has to be restored.
    if (volume > kVolumeMax) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    SendKey(pTv, kKeysValueWrite, kVolumeAction, volume);
    // The status is fixed, since no executing result is read back here as Balance does.
    RespondFormatted(m, UART_STATUS_DONE, "Volume : %d", volume);
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

bool Balance(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    const uint8_t position = cmd.CmdValue[0];
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(1);
    // Preset to 1, so the comparison after the key holds unless the result is changed in between.
    pTv->SetUARTExecutingResult(1);
    pTv->SetUARTEnablePath(1);
    SendKey(pTv, kKeysGeneral, kBalanceAction, position);
    // Signed distance from the centre: position 30 gives -20, 50 gives 0 and 80 gives 30.
    const int offset = position - kBalanceCentre;
    const UART_Status status = StatusIf(pTv->GetUARTExecutingResult() == 1);
    // %d prints a minus sign but no plus, so 80 needs this branch to answer "Balance : +30".
    if (offset > 0) {
        RespondFormatted(m, status, "Balance : +%d", offset);
    } else {
        RespondFormatted(m, status, "Balance : %d", offset);
    }
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
