// The wireless LAN test with its signal-strength figures.
#include "FactoryCatalogue.h"

namespace zz::factory {

// Key code of the wireless network test.
constexpr uint8_t kWirelessTestAction = 0x04;

bool WirelessTest(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    Line("Wired Test\n");
    if (cmd.CmdValue[0] != 0) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    pTv->SetUARTExecutingResult(0);
    SendKey(pTv, kKeysGeneral, kWirelessTestAction, 0x00);
    const uint8_t result = pTv->GetUARTExecutingResult();
    int rssi1 = 0;
    int rssi2 = 0;
    pTv->GetRSSIfromEEPROM(&rssi1, &rssi2);
    if (result != 0) {
        RespondFormatted(m, UART_STATUS_DONE, "WLAN Test OK (%d,%d)", rssi1, rssi2);
    } else {
        RespondFormatted(m, UART_STATUS_FAIL, "WLAN Test NG (%d,%d)", rssi1, rssi2);
    }
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
