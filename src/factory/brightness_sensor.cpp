// The ambient brightness sensor: read and reset.
#include "FactoryCatalogue.h"

namespace zz::factory {

namespace {

// The UI handling goes off before the console line and the value check, so
// a refused value leaves it off.
bool BeginSensorCommand(const char* pLine, const FACTORY_CMD& cmd) {
    Tv()->SetUARTEnableUIForATCmd(0);
    Line(pLine);
    return cmd.CmdValue[0] == 0;
}

}  // namespace

bool BrightnessSensorRead(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    if (!BeginSensorCommand("Get Auto Brightness Sensor value\n", cmd)) return false;
    m.m_bABSReset = 0;
    RespondFormatted(m, UART_STATUS_DONE, "Auto Brightness Sensor : %d", Tv()->GetABS());
    Tv()->SetUARTEnableUIForATCmd(1);
    return true;
}

bool BrightnessSensorReset(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    if (!BeginSensorCommand("Auto Brightness Sensor Reset\n", cmd)) return false;
    m.m_bABSReset = 1;
    Respond(m, "Auto Brightness Sensor Reset", UART_STATUS_DONE);
    Tv()->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
