// Factory commands that are handled without doing anything, or with no more
// than a switch of the UI handling.
#include "FactoryCatalogue.h"

namespace zz::factory {

// Handled with no middleware call and no answer; the first value byte must
// be 0. The console log stays silenced until the next answer frame.
bool HandledDoingNothing(AT_CmdManager& /*m*/, const FACTORY_CMD& cmd) { return cmd.CmdValue[0] == 0; }

// The UI handling switched off and on again; no answer.
bool UiToggleOnly(AT_CmdManager& /*m*/, const FACTORY_CMD& cmd) {
    if (cmd.CmdValue[0] != 0) return false;
    Tv()->SetUARTEnableUIForATCmd(0);
    Tv()->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
