// The IR blaster output test.
#include "FactoryCatalogue.h"

namespace zz::factory {

bool IrBlaster(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    KSrv_Control* pTv = Tv();
    // Switched off before the value check: a refused value leaves it off.
    pTv->SetUARTEnableUIForATCmd(0);
    Line("IR Blaster\n");
    if (cmd.CmdValue[0] != 0) return false;
    pTv->CMD_Handle(0x40, 0xEE, 0x41, 0x00);
    Respond(m, "IR Blaster out: 45B5C03F", UART_STATUS_DONE);
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
