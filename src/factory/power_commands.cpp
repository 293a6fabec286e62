// Full standby.
#include "FactoryCatalogue.h"

namespace zz::factory {

namespace {
// Key code of full standby.
constexpr uint8_t kFullStandbyAction = 0xCF;
constexpr uint8_t kFullStandbyModifier = 0x0B;
}  // namespace

bool FullStandby(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    Line(kLinePowerOff);
    if (cmd.CmdValue[0] != 0) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTExecutingResult(0);
    const uint8_t result = pTv->GetUARTExecutingResult();
    // The answer goes out before the TV is sent to standby.
    Respond(m, "Full Standby", StatusIf(result == 1));
    SendKey(pTv, kKeysGeneral, kFullStandbyAction, kFullStandbyModifier);
    return true;
}

}  // namespace zz::factory
