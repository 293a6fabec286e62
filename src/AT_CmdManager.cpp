// The manager's life: the single instance, start-up and the receive thread.
#include "AT_CmdManager.h"

#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>

#include "KSrv_Control.h"
#include "keys/KeyStore.h"
#include "zz_os.h"

// Ties one receive thread to a single manager object. The first GetInstance call builds the
// manager, whose constructor clears the static line and data buffers and drops an unfinished key
// transfer. Start prepares the test suites, then creates the thread, which finds the manager
// through GetInstance and stays in CmdReceiver until that loop ends. The destructor joins the
// thread, so releasing the manager waits for the loop to return.
AT_CmdManager* AT_CmdManager::m_instance = nullptr;
unsigned char AT_CmdManager::m_CmdLine[AT_CMD_LINE_SIZE];
unsigned char AT_CmdManager::m_tmpCmdLine[AT_CMD_LINE_SIZE];
U8 AT_CmdManager::m_ReceivedBytes = 0;

uint8_t btDataBin[AT_DATA_BIN_SIZE];
uint16_t u16DataBinLen = 0;

namespace {

// Whether m_RecvThread holds a thread that still has to be joined.
bool g_bRecvThreadCreated = false;

const char kAutotestFlag[] = "autotest=true";
const int kInputSourceCount = 42;

}  // namespace

AT_CmdManager* AT_CmdManager::GetInstance() {
    if (m_instance == nullptr) {
        m_instance = new AT_CmdManager();
    }
    return m_instance;
}

void AT_CmdManager::ReleaseInstance() {
    if (m_instance != nullptr) {
        // The pointer is cleared only after the destructor has joined the thread, so a GetInstance
        // call on the receive thread in the meantime still finds this object and does not build a
        // second one.
        delete m_instance;
        m_instance = nullptr;
    }
}

AT_CmdManager::AT_CmdManager()
    : m_pTestSuiteManager(nullptr),
      m_u32LogLen(0),
      m_pPVRId(nullptr),
      m_pCIPlusSerial(nullptr),
      m_pCIPlusHostId(nullptr),
      m_pHDCP2Id(nullptr),
      m_pWidevineId(nullptr),
      m_pNetflixESN(nullptr),
      m_bWriteMac(0),
      m_bWriteCip(0),
      m_bWriteHc2(0),
      m_bWriteDip(0),
      m_bWriteWdv(0),
      m_bWriteNfx(0),
      m_bHDCP2KeyValid(0),
      m_u8ATCmdInfo(0),
      m_bABSReset(0),
      m_bStarted(0),
      m_bHexLine32(0),
      m_bHexLineSizeKnown(0),
      m_RecvThread(),
      m_bHexFileOpen(0),
      m_u16HexAddr(0) {
    memset(m_LogBuf, 0, sizeof m_LogBuf);
    memset(m_UartBuf, 0, sizeof m_UartBuf);
    memset(m_MacAddr, 0, sizeof m_MacAddr);
    // The line buffer, its count and the data buffer are static or global and outlive a manager,
    // so a new one must clear what the last one left.
    m_ReceivedBytes = 0;
    memset(m_CmdLine, 0, sizeof m_CmdLine);
    memset(btDataBin, 0, sizeof btDataBin);
    u16DataBinLen = 0;
    // A transfer that an earlier manager left unfinished does not go on.
    zz::keys::Transfer().Reset();
    KSrv_Control::GetInstance()->OpenAT_CMDFlag(1);
}

AT_CmdManager::~AT_CmdManager() {
    if (g_bRecvThreadCreated) {
        pthread_join(m_RecvThread, nullptr);
        g_bRecvThreadCreated = false;
    }
}

AT_TestSuiteManager* AT_CmdManager::CreateTestSuiteManager() { return AT_TestSuiteManager::GetInstance(); }

void AT_CmdManager::Start() {
    if (m_bStarted) {
        fputs("~~ [AT_CmdManager::Already Start] \n", stderr);
        return;
    }
    fputs("~~ [AT_CmdManager::Start] \n", stderr);
    // The suites must be ready before the thread exists: MainCmdHandler runs there and answers
    // with an error status while m_pTestSuiteManager is null.
    m_pTestSuiteManager = CreateTestSuiteManager();
    m_pTestSuiteManager->SetupAllTestSuite();
    StartRecvThread();
    m_bStarted = 1;
}

// Returns the result of pthread_create, 0 on success. An unreadable kernel command line only
// prints a message; the thread is started all the same.
int AT_CmdManager::StartRecvThread() {
    FILE* pCmdline = zz::os::OpenFile("/proc/cmdline", "r");
    if (pCmdline == nullptr) {
        fputs("\nAUTO_TEST is Enable, but read cmdline FAIL!!\n\n", stderr);
    } else {
        char line[1024] = {0};
        char* pLine = fgets(line, sizeof line, pCmdline);
        fclose(pCmdline);
        if (pLine != nullptr && strstr(line, kAutotestFlag) != nullptr) {
            // A test run must not be interrupted by the TV going to sleep.
            KSrv_Timer* pTimer = KSrv_Control_common::GetKSrvTimer();
            pTimer->SetNoActionSleep(0, 0);
            for (int source = 0; source < kInputSourceCount; ++source) {
                pTimer->SetAutoSleepState(0, static_cast<KAPI_INPUT_SOURCE_TYPE>(source), 0);
            }
        }
    }
    int result = pthread_create(&m_RecvThread, nullptr, autoTestCmdRecvThread, nullptr);
    g_bRecvThreadCreated = result == 0;
    return result;
}

void* AT_CmdManager::autoTestCmdRecvThread(void* /*pArg*/) {
    // Linux keeps 15 characters of a thread name, so this one shows as AutoTest_CmdRec.
    prctl(PR_SET_NAME, "AutoTest_CmdRecv", 0, 0, 0);
    fprintf(stderr, "~~ [AT_CmdManager] start %s thread!\n", "autoTestCmdRecvThread");
    AT_CmdManager::GetInstance()->CmdReceiver();
    return nullptr;
}

void AT_CmdManager::CmdBufferReset() {
    m_ReceivedBytes = 0;
    memset(m_CmdLine, 0, sizeof m_CmdLine);
}
