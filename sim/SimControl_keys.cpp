// Simulated control service: the key store and the MAC address.
#include "SimControl.h"
#include "zz_os.h"

using zz_sim::Answer;
using zz_sim::JournalCall;

void SimControl::SetUpdatTypeForKeyWriting(uint8_t u8Kind) {
    JournalCall("SetUpdatTypeForKeyWriting", {std::to_string(u8Kind)});
    zz_sim::State().lastKeyKind = u8Kind;
}

int SimControl::ORV_Keywriting() {
    long size = zz_os::FileSize("/OAD/BIN_tmp.bin");
    JournalCall("ORV_Keywriting", {std::to_string(zz_sim::State().lastKeyKind), std::to_string(size)});
    return Answer("ORV_Keywriting", zz_sim::State().keywritingResult);
}

void SimControl::SetKeyWritingMAC() { JournalCall("SetKeyWritingMAC"); }

void SimControl::HandleMACEvent(const char* pMac) {
    JournalCall("HandleMACEvent", {pMac});
    zz_sim::State().mac = pMac;
}

int SimControl::GetMACFromFactory() {
    JournalCall("GetMACFromFactory");
    return Answer("GetMACFromFactory", zz_sim::State().macFromFactory);
}
