// Direct selection of an input source.
#include "FactoryCatalogue.h"

namespace zz::factory {

namespace {

const char kInputScart[] = "Input: SCART";
const int kNoSource = -1;

struct InputRow {
    uint8_t idx;
    const char* line;
    uint8_t key;  // action of the key code in kKeysInput, fourth byte 0
    const char* answer;
    int source;           // the input the middleware must then report
    int otherSource;      // a second input that counts as well, or kNoSource
    bool answerMismatch;  // a mismatch is answered with status 0 (else: no answer)
};

// clang-format off
constexpr InputRow kInputs[] = {
    {0x20, "CVBS1 (Composite1, NA model)\n", 0x81, kInputScart,               2, kNoSource, true},
    {0x24, "CVBS&Component\n",               0x83, "Input: CVBS & Component", 16, 2,        true},
    {0x40, "SCART (EU model)\n",             0x81, kInputScart,               20, kNoSource, false},
    {0x60, "HDMI1\n",                        0x85, "Input: HDMI1",            23, kNoSource, false},
    {0x61, "HDMI2\n",                        0x86, "Input: HDMI2",            24, kNoSource, false},
    {0x62, "HDMI3\n",                        0x87, "Input: HDMI3",            25, kNoSource, false},
    {0x63, "HDMI4\n",                        0x88, "Input: HDMI4",            26, kNoSource, false},
    {0x70, "PC\n",                           0x89, "Input: PC",               0,  kNoSource, false},
};
// clang-format on

}  // namespace

bool InputSelection(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    const InputRow* pRow = nullptr;
    for (const InputRow& row : kInputs) {
        if (row.idx == cmd.Idx) pRow = &row;
    }
    if (pRow == nullptr || cmd.CmdValue[0] != 0) return false;
    Line(pRow->line);
    KSrv_Control* pTv = Tv();
    SendKey(pTv, kKeysInput, pRow->key, 0x00);
    const int source = pTv->GetCurrentInputSource();
    const bool selected =
        source == pRow->source || (pRow->otherSource != kNoSource && source == pRow->otherSource);
    if (selected || pRow->answerMismatch) Respond(m, pRow->answer, StatusIf(selected));
    return true;
}

}  // namespace zz::factory
