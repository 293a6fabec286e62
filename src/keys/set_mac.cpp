// "set_mac ": the MAC address in one line, handed to the middleware.
#include <stdio.h>
#include <string.h>

#include "KSrv_Control.h"
#include "keys/KeyStore.h"

namespace zz {
namespace keys {

namespace {

const size_t kSetMacPrefixLen = sizeof "set_mac " - 1;

}  // namespace

void SetMac(AT_CmdManager& m) {
    // The text runs from after the prefix up to the line's terminator byte.
    size_t lineLen = strnlen(reinterpret_cast<const char*>(AT_CmdManager::m_CmdLine), AT_CMD_LINE_SIZE);
    size_t textLen = lineLen > kSetMacPrefixLen ? lineLen - kSetMacPrefixLen - 1 : 0;
    if (textLen > sizeof m.m_MacAddr - 1) {
        // Cutting would store a different address than the PC sent.
        fprintf(stderr, "~~ set_mac refused: %u characters, at most %u \n", static_cast<unsigned>(textLen),
                static_cast<unsigned>(sizeof m.m_MacAddr - 1));
        return;
    }
    memcpy(m.m_MacAddr, AT_CmdManager::m_CmdLine + kSetMacPrefixLen, textLen);
    m.m_MacAddr[textLen] = '\0';
    KSrv_Control::GetInstance()->HandleMACEvent(m.m_MacAddr);
}

}  // namespace keys
}  // namespace zz
