// The three execution patterns of the factory catalogue's rows: Plain,
// Checked (answer status from the executing result) and Setter.
#include "FactoryCatalogue.h"
#include "zz_os.h"

namespace zz::factory {

namespace {

void FirstUi(KSrv_Control* pTv, Ui ui) {
    if (ui == kUiOffOn) pTv->SetUARTEnableUIForATCmd(0);
    if (ui == kUiOnOn) pTv->SetUARTEnableUIForATCmd(1);
}

void LastUi(KSrv_Control* pTv, Ui ui) {
    if (ui != kUiNone) pTv->SetUARTEnableUIForATCmd(1);
}

// The steps every pattern begins with: the console line, the first UI call
// and the value check, in the order the row's value key names. False when
// the value is refused; a row whose UI call comes before the check then
// leaves the UI handling as that call set it.
bool Begin(KSrv_Control* pTv, const FactoryRow& row, const FACTORY_CMD& cmd) {
    const bool valueOk = row.value.check == ValueCheck::Selects || cmd.CmdValue[0] == 0;
    switch (row.value.check) {
        case ValueCheck::Selects:
        case ValueCheck::Zero:
            Line(row.line);
            if (!valueOk) return false;
            FirstUi(pTv, row.flow.ui);
            return true;
        case ValueCheck::ZeroAfterUiOff:
            Line(row.line);
            FirstUi(pTv, row.flow.ui);
            return valueOk;
        case ValueCheck::ZeroThenLine:
            FirstUi(pTv, row.flow.ui);
            if (!valueOk) return false;
            Line(row.line);
            return true;
    }
    return false;
}

// Carries the row's action out; the setter's result, or 1 for a key code.
int Act(KSrv_Control* pTv, const Action& action) {
    if (action.setter != nullptr) return (pTv->*action.setter)(action.arg);
    if (action.setterNoArg != nullptr) return (pTv->*action.setterNoArg)();
    pTv->CMD_Handle(action.key[0], action.key[1], action.key[2], action.key[3]);
    return 1;
}

void AfterAction(AT_CmdManager& m, const Flow& flow) {
    if (flow.after == After::Wait) WaitWithTiming(m, flow.timing);
    if (flow.after == After::Sleep) zz::os::SleepUs(flow.sleepUs);
}

bool RunPlain(AT_CmdManager& m, KSrv_Control* pTv, const FactoryRow& row, const FACTORY_CMD& cmd) {
    if (!Begin(pTv, row, cmd)) return false;
    if (row.flow.path) pTv->SetUARTEnablePath(1);
    Act(pTv, row.action);
    AfterAction(m, row.flow);
    // A Plain answer always says done; a wait that the release request ended
    // before the middleware reported is given up unanswered. A result that
    // was reported is answered even while the release is pending.
    if (row.flow.after == After::Wait && ReleaseRequested() && pTv->GetUARTExecutingResult() == 0) {
        NoteGivenUp("wait");
        LastUi(pTv, row.flow.ui);
        return false;
    }
    Respond(m, row.answers.ok, UART_STATUS_DONE);
    LastUi(pTv, row.flow.ui);
    return true;
}

bool RunChecked(AT_CmdManager& m, KSrv_Control* pTv, const FactoryRow& row, const FACTORY_CMD& cmd) {
    if (!Begin(pTv, row, cmd)) return false;
    pTv->SetUARTExecutingResult(0);
    if (row.flow.path) pTv->SetUARTEnablePath(1);
    Act(pTv, row.action);
    AfterAction(m, row.flow);
    const uint8_t result = pTv->GetUARTExecutingResult();
    const bool done = row.flow.rule == kOne ? result == 1 : result != 0;
    if (done) {
        Respond(m, row.answers.ok, UART_STATUS_DONE);
    } else if (!row.flow.silent) {
        Respond(m, row.answers.ng, UART_STATUS_FAIL);
    }
    LastUi(pTv, row.flow.ui);
    return true;
}

bool RunSetter(AT_CmdManager& m, KSrv_Control* pTv, const FactoryRow& row, const FACTORY_CMD& cmd) {
    if (!Begin(pTv, row, cmd)) return false;
    const int result = Act(pTv, row.action);
    Respond(m, row.answers.ok, row.flow.statusFromSetter ? StatusIf(result != 0) : UART_STATUS_DONE);
    LastUi(pTv, row.flow.ui);
    return true;
}

}  // namespace

bool RunPatternRow(AT_CmdManager& m, const FactoryRow& row, const FACTORY_CMD& cmd) {
    KSrv_Control* pTv = Tv();
    switch (row.flow.pattern) {
        case Pattern::Plain:
            return RunPlain(m, pTv, row, cmd);
        case Pattern::Checked:
            return RunChecked(m, pTv, row, cmd);
        case Pattern::Setter:
            return RunSetter(m, pTv, row, cmd);
    }
    return false;
}

}  // namespace zz::factory
