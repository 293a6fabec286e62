// Full standby.
#include "FactoryCatalogue.h"

namespace zz::factory {

bool FullStandby(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    Line(kLinePowerOff);
    if (cmd.CmdValue[0] != 0) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTExecutingResult(0);
    const uint8_t result = pTv->GetUARTExecutingResult();
    // The answer goes out before the TV is sent to standby.
    Respond(m, "Full Standby", StatusIf(result == 1));
    pTv->CMD_Handle(0x40, 0xEE, 0xCF, 0x0B);
    return true;
}

}  // namespace zz::factory
