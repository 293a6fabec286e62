// The text parser: routes a line to key provisioning or parses an AT test
// command into its record.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AT_CmdManager.h"
#include "console.h"
#include "provisioning.h"

namespace {

const char kAtPrefix[] = "at+wtest=";
const size_t kAtPrefixLen = sizeof kAtPrefix - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits text at commas into its non-empty fields, in place.
int SplitFields(char* pText, char* apFields[], int maxFields) {
    int count = 0;
    char* pSave = nullptr;
    for (char* pField = strtok_r(pText, ",", &pSave); pField != nullptr && count < maxFields;
         pField = strtok_r(nullptr, ",", &pSave)) {
        apFields[count++] = pField;
    }
    return count;
}

}  // namespace

int AT_CmdManager::CmdParser(AT_CMD* pCmd, U8 u8Length) {
    zz::ProvisioningResult route = zz::RouteProvisioningLine(*this);
    if (route == zz::ProvisioningResult::ReturnOne) return 1;
    if (route == zz::ProvisioningResult::ReturnZero) return 0;

    char* pLine = reinterpret_cast<char*>(m_CmdLine);
    if (strncmp(pLine, kAtPrefix, kAtPrefixLen) != 0) return 0;

    memset(pCmd->s64Param, 0, sizeof pCmd->s64Param);
    WriteLog(zz::kMarkerBegin, false);
    fputs(zz::text::kInputCommand, stderr);
    if (u8Length > 1) fwrite(m_CmdLine, 1, static_cast<size_t>(u8Length - 1), stderr);
    fputc('\n', stderr);

    // Type, subtype and at most sixteen parameters; one more slot shows
    // whether further fields follow, which are ignored.
    char* apFields[2 + AT_CMD_PARAM_COUNT + 1];
    int fields =
        SplitFields(pLine + kAtPrefixLen, apFields, static_cast<int>(sizeof apFields / sizeof apFields[0]));
    if (fields < 1) {
        ResponseATStatus(false);
        WriteLog(zz::kMarkerEnd, false);
        return 0;
    }
    if (fields < 2) return 0;

    pCmd->eCmdType = static_cast<EN_AUTO_TEST_CMD_TYPE>(strtol(apFields[0], nullptr, 10));
    pCmd->s32SubType = static_cast<int32_t>(strtol(apFields[1], nullptr, 10));
    for (int i = 2; i < fields && i - 2 < AT_CMD_PARAM_COUNT; ++i) {
        if (!IsDigit(apFields[i][0])) break;
        pCmd->s64Param[i - 2] = strtoll(apFields[i], nullptr, 10);
    }
    return 1;
}
