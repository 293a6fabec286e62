// The IR blaster output test.
#include "FactoryCatalogue.h"

namespace zz::factory {

// Key code of the IR blaster output.
constexpr uint8_t kIrBlasterAction = 0x41;

bool IrBlaster(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    KSrv_Control* pTv = Tv();
    // Switched off before the value check: a refused value leaves it off.
    pTv->SetUARTEnableUIForATCmd(0);
    Line("IR Blaster\n");
    if (cmd.CmdValue[0] != 0) return false;
    SendKey(pTv, kKeysGeneral, kIrBlasterAction, 0x00);
    Respond(m, "IR Blaster out: 45B5C03F", UART_STATUS_DONE);
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
