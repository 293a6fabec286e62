// A host program of the command port, built against the installed package:
// it creates the manager, sends one answer block and releases the manager.
#include <AT_CmdManager.h>
#include <stdio.h>

int main() {
    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    if (pManager == nullptr || AT_CmdManager::GetInstance() != pManager) {
        fputs("consumer: no single manager\n", stdout);
        return 1;
    }
    // A fresh manager holds an empty key image.
    for (unsigned i = 0; i < sizeof btDataBin; ++i) {
        if (btDataBin[i] != 0) {
            fputs("consumer: key image not cleared\n", stdout);
            return 1;
        }
    }
    if (u16DataBinLen != 0) {
        fputs("consumer: key image length not cleared\n", stdout);
        return 1;
    }
    pManager->WriteLog("consumer\n", false);
    pManager->FlushLog();
    AT_CmdManager::ReleaseInstance();
    fputs("consumer: done\n", stdout);
    return 0;
}
