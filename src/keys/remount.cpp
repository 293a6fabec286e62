// Remount of the key partition read-write, once per process, before the
// first key write or removal.
#include "console.h"
#include "keys/KeyStore.h"

bool g_bCIPlusRemount = true;

namespace {

const char kCmdRemountCIPlus[] =
    "umount " ZZ_CIPLUS_DIR "; mount -t ext4 -o rw " ZZ_CIPLUS_DEVICE " " ZZ_CIPLUS_DIR;

}  // namespace

void AT_CmdManager::RemountCIPlus() {
    if (!g_bCIPlusRemount) return;
    g_bCIPlusRemount = false;
    zz::RunSystemCmd(kCmdRemountCIPlus);
}
