#include "FuzzTv.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AT_TestSuiteManager.h"
#include "console.h"
#include "zz_sim.h"

namespace zz::fuzz {

namespace {

std::string g_root;

const char* const kKeyFiles[] = {"/ciplus/ci_plus.bin",  "/ciplus/hdcp2.bin",  "/ciplus/hdcp2_key.bin",
                                 "/ciplus/widevine.bin", "/ciplus/nfxkey.bin", "/ciplus/dipkey.bin",
                                 "/ciplus/pvrkey.bin"};
const char* const kWorkFiles[] = {"/OAD/BIN_tmp.hex", "/OAD/BIN_tmp.bin"};

void WriteFile(const std::string& libraryPath, const std::string& content) {
    std::ofstream(zz::sim::HostPath(libraryPath), std::ios::binary | std::ios::trunc) << content;
}

// Key files read back by the "read" commands: long enough for every
// identity offset, with recognisable content.
std::string KeyFileContent(const char* pPath) {
    const char* pName = strrchr(pPath, '/') + 1;
    std::string content(200, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('A' + (i + static_cast<size_t>(pName[0])) % 26);
    return content;
}

void RemoveSandbox() {
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

}  // namespace

void InitTv() {
    if (!g_root.empty()) return;
    // Memory-backed when possible: every input rewrites the work files.
    const char* pBase = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(pBase) + "/zz-fuzz-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    g_root = templ;
    atexit(RemoveSandbox);
    zz::sim::SetSandboxRoot(g_root);
    zz::sim::PrepareSandbox("console=ttyS0,115200 autotest=true quiet");
}

AT_CmdManager* FreshManager() {
    ReleaseManager();
    zz::sim::Reset();
    for (const char* pPath : kWorkFiles) unlink(zz::sim::HostPath(pPath).c_str());
    // Only the delete commands change the key files.
    for (const char* pPath : kKeyFiles) {
        if (access(zz::sim::HostPath(pPath).c_str(), F_OK) != 0) WriteFile(pPath, KeyFileContent(pPath));
    }

    AT_CmdManager* pManager = AT_CmdManager::GetInstance();
    pManager->m_pTestSuiteManager = pManager->CreateTestSuiteManager();
    pManager->m_pTestSuiteManager->SetupAllTestSuite();
    return pManager;
}

void ReleaseManager() { AT_CmdManager::ReleaseInstance(); }

void InitTvWithoutConsole() {
    InitTv();
    // Acknowledge bytes and answer frames go to the console stream, which
    // the receive loop opens; without the loop they are discarded.
    if (g_pConsoleOut == nullptr) g_pConsoleOut = fopen("/dev/null", "wb");
}

}  // namespace zz::fuzz
