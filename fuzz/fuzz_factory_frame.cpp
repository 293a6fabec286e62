// Factory frames straight into FactoryCmdHandler, as the receive loop hands
// them over: the frame followed by the appended 0xFF.
//
// Input: a control byte, then the frame. Control bit 0 makes the frame a
// PC frame whose length byte matches the bytes given; bit 1 corrects its
// check byte, so that most inputs get past the check into the catalogue.
// Without them the frame is passed exactly as given, any start byte and
// any length byte.
#include <stdint.h>
#include <string.h>

#include "FuzzTv.h"
#include "zz_oracle.h"
#include "zz_wire_constants.h"

namespace {

using zz::wire::kRequestStart;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zz::fuzz::InitTvWithoutConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    if (size < 1) return 0;
    uint8_t control = pData[0];
    size_t n = size - 1;
    if (n > zz::fuzz::kMaxCommand - 1) n = zz::fuzz::kMaxCommand - 1;
    unsigned char frame[zz::fuzz::kMaxCommand + 1];
    memcpy(frame, pData + 1, n);

    if ((control & 1) != 0 && n >= 2 && n <= 256) {
        frame[0] = kRequestStart;
        frame[1] = static_cast<unsigned char>(n - 1);
    }
    if ((control & 2) != 0 && n >= 2 && frame[0] == kRequestStart &&
        frame[1] >= zz::wire::kFrameHeaderBytes && frame[1] < n) {
        frame[frame[1]] = zz::oracle::CheckByte(frame + 1, frame[1] - 1u);
    }
    frame[n] = 0xFF;

    AT_CmdManager* pManager = zz::fuzz::FreshManager();
    pManager->FactoryCmdHandler(frame, static_cast<unsigned int>(n + 1));
    zz::fuzz::ReleaseManager();
    return 0;
}
