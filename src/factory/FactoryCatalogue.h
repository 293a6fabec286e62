// Internal interface of the factory command catalogue: the rows of the
// three execution patterns, the commands with steps of their own, and the
// small helpers they share.
#ifndef ZUZUZIZEZAZ_FACTORY_FACTORYCATALOGUE_H
#define ZUZUZIZEZAZ_FACTORY_FACTORYCATALOGUE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "AT_CmdManager.h"
#include "FACTORY_CMD.h"
#include "KSrv_Control.h"

namespace zz::factory {

// Shown for %s in the catalogue's diagnostic and timing lines.
extern const char kFunctionName[];
// Texts that more than one command uses.
extern const char kTextWhiteWindowOn[];  // WB window answer, also the drive-write failure
extern const char kLinePowerOff[];       // console line of power off and full standby

// ---- Rows of the execution patterns -----------------------------------------

enum class Pattern : uint8_t { Plain, Checked, Setter };

// How the middleware's UI handling for serial commands is switched around
// the action.
enum Ui : uint8_t {
    kUiNone,   // not touched
    kUiOffOn,  // off before the action, on as the last step
    kUiOnOn,   // on before the action and on as the last step
};

// When a Checked row counts as done, from the executing result r.
enum Rule : uint8_t {
    kNonzero,  // r != 0
    kOne,      // r == 1
};

// What comes right after the action.
enum class After : uint8_t { Nothing, Wait, Sleep };

// A pattern and its options.
struct Flow {
    Pattern pattern;
    Ui ui;
    Rule rule;
    bool path = false;              // SetUARTEnablePath(1) before the action
    After after = After::Nothing;   // WaitForExecution or a fixed sleep
    const char* timing = nullptr;   // timing line after the wait; none when null
    unsigned long sleepUs = 0;      // the fixed sleep
    bool silent = false;            // Checked: no answer on failure
    bool statusFromSetter = false;  // Setter: status 1 only when the setter returned nonzero

    constexpr Flow Path() const {
        Flow f = *this;
        f.path = true;
        return f;
    }
    constexpr Flow Wait(const char* timingLine = nullptr) const {
        Flow f = *this;
        f.after = After::Wait;
        f.timing = timingLine;
        return f;
    }
    constexpr Flow Sleep(unsigned long us) const {
        Flow f = *this;
        f.after = After::Sleep;
        f.sleepUs = us;
        return f;
    }
    constexpr Flow Silent() const {
        Flow f = *this;
        f.silent = true;
        return f;
    }
    constexpr Flow StatusFromSetter() const {
        Flow f = *this;
        f.statusFromSetter = true;
        return f;
    }
};

constexpr Flow Plain(Ui ui) { return Flow{Pattern::Plain, ui, kNonzero}; }
constexpr Flow Checked(Ui ui, Rule rule) { return Flow{Pattern::Checked, ui, rule}; }
// A setter always runs with the UI handling switched off.
constexpr Flow Setter() { return Flow{Pattern::Setter, kUiOffOn, kNonzero}; }

// The action of a row: a factory key code, or one middleware setter.
using SetterU8 = int (KSrv_Control_common::*)(uint8_t);
using SetterNoArg = int (KSrv_Control_common::*)();
struct Action {
    uint8_t key[4];
    SetterU8 setter;
    SetterNoArg setterNoArg;
    uint8_t arg;
};
constexpr Action Key(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return Action{{a, b, c, d}, nullptr, nullptr, 0};
}
constexpr Action Call(SetterU8 fn, uint8_t arg) { return Action{{0, 0, 0, 0}, fn, nullptr, arg}; }
constexpr Action Call(SetterNoArg fn) { return Action{{0, 0, 0, 0}, nullptr, fn, 0}; }

// How a row looks at the first value byte.
enum class ValueCheck : uint8_t {
    Selects,         // the value picks the row; a value not listed finds none
    Zero,            // must be 0; looked at right after the console line
    ZeroAfterUiOff,  // must be 0; looked at after the console line and the first UI call
    ZeroThenLine,    // must be 0; looked at after the first UI call, the console line follows
};
struct ValueKey {
    ValueCheck check;
    uint8_t value;
};
constexpr ValueKey Is(uint8_t value) { return ValueKey{ValueCheck::Selects, value}; }
constexpr ValueKey kZero{ValueCheck::Zero, 0};
constexpr ValueKey kZeroAfterUiOff{ValueCheck::ZeroAfterUiOff, 0};
constexpr ValueKey kZeroThenLine{ValueCheck::ZeroThenLine, 0};

// Answer texts: status 1 on success; on failure (Checked rows) the NG text
// with status 0.
struct Answers {
    const char* ok;
    const char* ng;
};
constexpr Answers Answer(const char* text) { return Answers{text, nullptr}; }
constexpr Answers OkNg(const char* ok, const char* ng) { return Answers{ok, ng}; }
constexpr Answers SameText(const char* text) { return Answers{text, text}; }

struct FactoryRow {
    uint8_t cmd;
    uint8_t idx;
    ValueKey value;
    const char* line;  // console line; none when null
    Flow flow;
    Action action;
    Answers answers;
};

// Runs a row by its pattern; false when its value check refuses the frame.
bool RunPatternRow(AT_CmdManager& m, const FactoryRow& row, const FACTORY_CMD& cmd);

// ---- Commands with steps of their own ----------------------------------------

using CommandFn = bool (*)(AT_CmdManager& m, const FACTORY_CMD& cmd);

bool HandledDoingNothing(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool UiToggleOnly(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool Backlight(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool DriveValueRead(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool DriveValueWrite(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool Volume(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool Balance(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool AdcDataRead(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool AdcAdjustment(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool SerialNumberRead(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool SerialNumberWrite(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool VersionSelfCheck(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool WirelessTest(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool AccessPointScan(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool FullStandby(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool BrightnessSensorRead(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool BrightnessSensorReset(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool IrBlaster(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool AtvManualTuning(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool DirectTuning(AT_CmdManager& m, const FACTORY_CMD& cmd);
bool InputSelection(AT_CmdManager& m, const FACTORY_CMD& cmd);

// ---- Factory key codes -------------------------------------------------------

// A factory key code is four bytes for CMD_Handle: the family (the first
// two), the action inside the family, and 0, a fixed modifier or a
// parameter.
struct KeyFamily {
    uint8_t first;
    uint8_t second;
};
constexpr KeyFamily kKeysGeneral{0x40, 0xEE};  // most actions
constexpr KeyFamily kKeysTuning{0x40, 0xBF};   // shipment presets, ATV tuning, LNB power, antenna/cable input
constexpr KeyFamily kKeysValueWrite{0x40,
                                    0xE2};  // drive value and volume writes; the value is the fourth byte
constexpr KeyFamily kKeysValueRead{0x40, 0xE3};  // drive value reads
constexpr KeyFamily kKeysInput{0x40, 0xEB};      // direct selection of an input source

// Has the middleware carry out the key code family, action, fourth byte.
void SendKey(KSrv_Control* pTv, KeyFamily family, uint8_t action, uint8_t fourth);

// ---- Shared helpers ---------------------------------------------------------

KSrv_Control* Tv();
// Writes a console line (diagnostics on standard error); nothing when null.
void Line(const char* pText);
// Sends one answer (ResponseUART: frame, 1-second pause, console log restored).
void Respond(AT_CmdManager& m, const char* pText, UART_Status eStatus);
void RespondFormatted(AT_CmdManager& m, UART_Status eStatus, const char* pFormat, ...)
    __attribute__((format(printf, 3, 4)));
inline UART_Status StatusIf(bool bDone) { return bDone ? UART_STATUS_DONE : UART_STATUS_FAIL; }
// The wait of the rows that wait for the executing result, with its timing
// line when one is given.
void WaitWithTiming(AT_CmdManager& m, const char* pTiming);
// True once the middleware asks the command channel to stop; the catalogue's
// own polls give up then, so a middleware that never reports cannot keep the
// channel from shutting down.
bool ReleaseRequested();
// Notes on the console that a wait was given up for the release request.
void NoteGivenUp(const char* pWhat);

// Appends text to a fixed buffer of `size` bytes holding a NUL-terminated
// text; false (and nothing appended) when it would not fit.
bool AppendBounded(char* pBuf, size_t size, const char* pText, size_t textLen);

// ---- The catalogue's entries -------------------------------------------------

// The way into one entry of the catalogue: its code, its index and, where
// the entry is picked by the first value byte, that value (else 0).
struct CatalogueKey {
    uint8_t cmd;
    uint8_t idx;
    uint8_t value;
    bool valueSelects;  // the value picks this entry among its group's
};
// Every entry once: the pattern rows in table order, then the commands with
// steps of their own.
std::vector<CatalogueKey> CatalogueKeys();

}  // namespace zz::factory

#endif
