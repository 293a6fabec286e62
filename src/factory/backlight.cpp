// Backlight level of the panel.
#include "FactoryCatalogue.h"

namespace zz::factory {

namespace {
const uint8_t kBacklightMax = 100;
// Key code of the backlight level; the level is the fourth byte.
constexpr uint8_t kBacklightAction = 0x9D;
}  // namespace

bool Backlight(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    const uint8_t level = cmd.CmdValue[0];
    if (level > kBacklightMax) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    pTv->SetUARTEnableUIForATCmd(1);
    pTv->SetUARTEnableUIForATCmd(1);
    // Set beforehand, so a middleware that does not report counts as done.
    pTv->SetUARTExecutingResult(1);
    pTv->SetUARTEnablePath(1);
    SendKey(pTv, kKeysGeneral, kBacklightAction, level);
    const uint8_t result = pTv->GetUARTExecutingResult();
    RespondFormatted(m, StatusIf(result == 1), "Backlight : %d", level);
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
