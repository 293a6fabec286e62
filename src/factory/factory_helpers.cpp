// Helpers shared by the factory commands: console lines, answers and the
// middleware waits.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "FactoryCatalogue.h"

namespace zz::factory {

namespace {

// Room for every formatted answer of the catalogue (the longest is a
// wireless test answer with two full-width integers).
const size_t kFormattedAnswerSize = 96;

}  // namespace

KSrv_Control* Tv() { return KSrv_Control::GetInstance(); }

void SendKey(KSrv_Control* pTv, KeyFamily family, uint8_t action, uint8_t fourth) {
    pTv->CMD_Handle(family.first, family.second, action, fourth);
}

void Line(const char* pText) {
    if (pText != nullptr) fputs(pText, stderr);
}

void Respond(AT_CmdManager& m, const char* pText, UART_Status eStatus) {
    // ResponseUART only reads the text.
    m.ResponseUART(const_cast<char*>(pText), eStatus);
}

void RespondFormatted(AT_CmdManager& m, UART_Status eStatus, const char* pFormat, ...) {
    char text[kFormattedAnswerSize];
    va_list args;
    va_start(args, pFormat);
    vsnprintf(text, sizeof text, pFormat, args);
    va_end(args);
    Respond(m, text, eStatus);
}

void WaitWithTiming(AT_CmdManager& m, const char* pTiming) {
    float elapsed = m.WaitForExecution();
    if (pTiming != nullptr) fprintf(stderr, pTiming, kFunctionName, static_cast<double>(elapsed));
}

bool ReleaseRequested() { return Tv()->IsReleaseAT_CmdManagerInstance() == 1; }

void NoteGivenUp(const char* pWhat) {
    fprintf(stderr, "~~ [%s] %s given up: the command channel is released\n", kFunctionName, pWhat);
}

bool AppendBounded(char* pBuf, size_t size, const char* pText, size_t textLen) {
    size_t used = strnlen(pBuf, size);
    if (used >= size || textLen > size - 1 - used) return false;
    memcpy(pBuf + used, pText, textLen);
    pBuf[used + textLen] = '\0';
    return true;
}

}  // namespace zz::factory
