// ADC calibration: the gain and offset data read and the automatic
// adjustment.
#include <stdio.h>
#include <string.h>

#include "FactoryCatalogue.h"

namespace zz::factory {

namespace {

// Each getter fills one NUL-terminated text into a buffer of this size.
const size_t kGetterTextSize = 54;
// The answer buffer the texts are collected in.
const size_t kAdcAnswerSize = 256;

using GainGetter = void (KSrv_Control_common::*)(char*);
using C = KSrv_Control_common;

// One step of the data read: a heading, a getter whose text is appended, or
// the end of an answer.
struct AdcStep {
    const char* heading;
    GainGetter getter;
};
constexpr AdcStep Heading(const char* text) { return AdcStep{text, nullptr}; }
constexpr AdcStep Get(GainGetter getter) { return AdcStep{nullptr, getter}; }
constexpr AdcStep kSend{nullptr, nullptr};

// clang-format off
constexpr AdcStep kDataSteps[] = {
    Heading("ADC COMP data : "), Get(&C::Y_Gain), Get(&C::Y_Offset), Get(&C::Cb_Gain), Get(&C::Cb_Offset),
                                 Get(&C::Cr_Gain), Get(&C::Cr_Offset), kSend,
    Heading("ADC RGB data : "),  Get(&C::R_Gain), Get(&C::R_Offset), Get(&C::G_Gain), Get(&C::G_Offset),
                                 Get(&C::B_Gain), Get(&C::B_Offset), kSend,
    Heading("ADC PAL data : "),  Get(&C::CVBS_Gain_PAL), Get(&C::CVBS_Offset_PAL),
    Heading("ADC NTSC data : "), Get(&C::CVBS_Gain_NTSC), Get(&C::CVBS_Offset_NTSC), kSend,
};
// clang-format on

// Collects the texts of one answer in the fixed answer buffer. A text that
// would not fit sends what has been collected first, so nothing is cut off.
class AdcAnswer {
public:
    explicit AdcAnswer(AT_CmdManager& m) : m_manager(m) { Clear(); }
    void Append(const char* pText) {
        const size_t length = strnlen(pText, kAdcAnswerSize - 1);
        if (!AppendBounded(m_text, sizeof m_text, pText, length)) {
            Send();
            AppendBounded(m_text, sizeof m_text, pText, length);
        }
    }
    void Send() {
        Respond(m_manager, m_text, UART_STATUS_DONE);
        Clear();
    }

private:
    void Clear() { memset(m_text, 0, sizeof m_text); }
    AT_CmdManager& m_manager;
    char m_text[kAdcAnswerSize];
};

// The inputs the adjustment can have run on, in the order they are asked for.
const char* const kAdjustedInputs[] = {"RGB", "COMP", "PAL", "NTSC"};

}  // namespace

bool AdcDataRead(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    Line("ADC Adjustment Data Call\n");
    if (cmd.CmdValue[0] != 0) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    pTv->SetUARTEnableUIForATCmd(1);
    AdcAnswer answer(m);
    for (const AdcStep& step : kDataSteps) {
        if (step.heading != nullptr) {
            answer.Append(step.heading);
        } else if (step.getter != nullptr) {
            char text[kGetterTextSize];
            memset(text, 0, sizeof text);
            (pTv->*step.getter)(text);
            text[sizeof text - 1] = '\0';
            answer.Append(text);
        } else {
            answer.Send();
        }
    }
    return true;
}

// Key code of the automatic ADC adjustment.
constexpr uint8_t kAdcAdjustAction = 0xA3;
constexpr uint8_t kAdcAdjustModifier = 0x5C;

bool AdcAdjustment(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    Line("ADC ADJ\n");
    if (cmd.CmdValue[0] != 0) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    pTv->SetUARTExecutingResult(0);
    SendKey(pTv, kKeysGeneral, kAdcAdjustAction, kAdcAdjustModifier);
    // The UI handling stays off: the data read switches it on again.
    for (uint8_t input = 0; input < sizeof kAdjustedInputs / sizeof kAdjustedInputs[0]; ++input) {
        if (pTv->GetInputSouce() != input) continue;
        const char* pName = kAdjustedInputs[input];
        fprintf(stderr, "ADC %s\n", pName);
        if (pTv->GetADCResult(input) != 0) {
            RespondFormatted(m, UART_STATUS_DONE, "ADC %s OK", pName);
        } else {
            RespondFormatted(m, UART_STATUS_FAIL, "ADC %s NG", pName);
        }
        break;
    }
    return true;
}

}  // namespace zz::factory
