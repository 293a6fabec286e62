// Removal of the key files of one kind ("delete pvr" and the others).
#include <stdio.h>

#include "console.h"
#include "keys/KeyStore.h"

namespace zz {
namespace keys {

namespace {

struct RemovalRow {
    KeyKind kind;
    const char* commands[2];  // run in this order; null ends the list
};

// Kind 0 is the PVR key (written by "write pvr" as by "write mac").
constexpr RemovalRow kRemovals[] = {
    {KeyKind::Mac, {"rm " ZZ_KEY_PVR, nullptr}},
    {KeyKind::Cip, {"rm " ZZ_KEY_CIPLUS, nullptr}},
    {KeyKind::Hc2, {"rm " ZZ_KEY_HDCP2_KEY, "rm " ZZ_KEY_HDCP2}},
    {KeyKind::Dip, {"rm " ZZ_KEY_DTCP, "rm " ZZ_KEY_DTCP_KEY}},
    {KeyKind::Wdv, {"rm " ZZ_KEY_WIDEVINE_KEY, "rm " ZZ_KEY_WIDEVINE}},
    {KeyKind::Nfx, {"rm " ZZ_KEY_NETFLIX_KEY, "rm " ZZ_KEY_NETFLIX}},
};

}  // namespace

void RemoveKeyFiles(AT_CmdManager& m, KeyKind kind) {
    m.RemountCIPlus();
    for (const RemovalRow& row : kRemovals) {
        if (row.kind != kind) continue;
        for (const char* pCommand : row.commands) {
            if (pCommand != nullptr) RunSystemCmd(pCommand);
        }
    }
    RunSystemCmd(kCmdSync);
    // Whether or not the files existed.
    fputs(zz::text::kDeleted, stderr);
}

}  // namespace keys
}  // namespace zz
