// The TV's 16-character serial number: read and write.
#include <string.h>

#include "FactoryCatalogue.h"
#include "zz_console_texts.h"
#include "zz_wire_constants.h"

namespace zz::factory {

namespace {

using zz::text::kSerialAnswer;
constexpr size_t kSerialLength = zz::wire::kSerialChars;

// Answers kSerialAnswer and the serial number, one character per byte; a
// zero byte ends the text there.
void AnswerSerial(AT_CmdManager& m, const unsigned char (&serial)[kSerialLength]) {
    char text[sizeof kSerialAnswer + kSerialLength];
    memset(text, 0, sizeof text);
    memcpy(text, kSerialAnswer, sizeof kSerialAnswer - 1);
    for (size_t i = 0; i < kSerialLength && serial[i] != 0; ++i) {
        text[sizeof kSerialAnswer - 1 + i] = static_cast<char>(serial[i]);
    }
    Respond(m, text, UART_STATUS_DONE);
}

}  // namespace

bool SerialNumberRead(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    if (cmd.CmdValue[0] != 0) return false;
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    Line("Serial Number Read\n");
    unsigned char serial[kSerialLength];
    memset(serial, 0, sizeof serial);
    pTv->ReadSerialNumForATCmd(serial);
    AnswerSerial(m, serial);
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

bool SerialNumberWrite(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    KSrv_Control* pTv = Tv();
    pTv->SetUARTEnableUIForATCmd(0);
    Line("Serial Number Write\n");
    // Value bytes the frame does not carry are zero in the record.
    unsigned char serial[kSerialLength];
    memset(serial, 0, sizeof serial);
    memcpy(serial, cmd.CmdValue, sizeof serial);
    pTv->WriteSerialNumForATCmd(serial);
    AnswerSerial(m, serial);
    pTv->SetUARTEnableUIForATCmd(1);
    return true;
}

}  // namespace zz::factory
