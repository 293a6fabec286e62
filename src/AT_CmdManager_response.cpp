// Answers on the console: the log buffer and its checksum line, the marker
// blocks, binary answer frames and the middleware waits.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <mutex>

#include "AT_CmdManager.h"
#include "KSrv_Control.h"
#include "console.h"
#include "zz_os.h"
#include "zz_wire_constants.h"

namespace {

// The log buffer is filled by the receive thread and, through the name
// operations, by host threads: appends and flushes are serialised so that
// no block is torn.
std::mutex g_logMutex;

const char kOverflowLine[] = "Warring : AutoTest Buffer Overflow\n";

using zz::wire::kFrameHeaderBytes;
using zz::wire::kMaxFrameText;
const unsigned long kAnswerPauseUs = 1000000;
const unsigned long kExecutionPollUs = 500000;
// The wait's time in seconds grows by one poll interval per poll.
constexpr float kExecutionPollSeconds = kExecutionPollUs / 1000000.0f;

}  // namespace

void AT_CmdManager::WriteLog(const char* pText, bool /*bFlag*/) {
    if (pText == nullptr) return;
    size_t length = strlen(pText);
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (m_u32LogLen + length < AT_LOG_BUF_SIZE) {
            memcpy(m_LogBuf + m_u32LogLen, pText, length);
            m_u32LogLen += static_cast<uint32_t>(length);
            return;
        }
    }
    for (int i = 0; i < 3; ++i) {
        Log("%s", kOverflowLine);
    }
}

void AT_CmdManager::Log(const char* pFormat, ...) {
    // Formatted text longer than the buffer is cut, never overflowed.
    char text[256];
    va_list args;
    va_start(args, pFormat);
    vsnprintf(text, sizeof text, pFormat, args);
    va_end(args);
    fputs(text, stderr);
}

void AT_CmdManager::FlushLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    unsigned char sum = 0;
    for (uint32_t i = 0; i < m_u32LogLen; ++i) {
        unsigned char c = static_cast<unsigned char>(m_LogBuf[i]);
        if (c != '\r' && c != '\n') sum = static_cast<unsigned char>(sum + c);
    }
    // One write for the whole block, so it leaves the TV in one piece.
    static char s_block[1 + AT_LOG_BUF_SIZE + 8];
    size_t n = 0;
    s_block[n++] = '\n';
    memcpy(s_block + n, m_LogBuf, m_u32LogLen);
    n += m_u32LogLen;
    n += static_cast<size_t>(snprintf(s_block + n, sizeof s_block - n, "0x%x\n", sum));
    fwrite(s_block, 1, n, stderr);
    m_u32LogLen = 0;
    memset(m_LogBuf, 0, sizeof m_LogBuf);
}

void AT_CmdManager::ResponseStart() {
    WriteLog(zz::kMarkerBegin, false);
    static constexpr auto kStartLine = zz::text::Join(zz::text::kStatusStart, "\n");
    WriteLog(kStartLine.chars, false);
    WriteLog(zz::kMarkerEnd, false);
    FlushLog();
}

void AT_CmdManager::ResponseAck() {
    static constexpr auto kBeginLine = zz::text::Join("\n", zz::text::kAckBlockBegin, "\n");
    static constexpr auto kAckLine = zz::text::Join(zz::text::kStatusAck, "\n");
    static constexpr auto kEndLine = zz::text::Join(zz::text::kAckBlockEnd, "\n");
    WriteLog(kBeginLine.chars, false);
    WriteLog(kAckLine.chars, false);
    WriteLog(kEndLine.chars, false);
    FlushLog();
}

void AT_CmdManager::ResponseATStatus(bool bResult) {
    WriteLog(bResult ? zz::kStatusOk : zz::kStatusError, false);
}

void AT_CmdManager::ConsolePutc(U8 u8Byte) {
    if (g_pConsoleOut != nullptr) fputc(u8Byte, g_pConsoleOut);
}

void AT_CmdManager::ResponseUART(char* pText, UART_Status eStatus) {
    size_t total = pText == nullptr ? 0 : strlen(pText);
    if (total != 0 && pText[total - 1] == '\n') --total;
    // A text longer than one frame can carry goes out as consecutive
    // well-formed frames, so the length byte never lies and nothing is lost.
    size_t offset = 0;
    do {
        size_t n = total - offset < kMaxFrameText ? total - offset : kMaxFrameText;
        memset(m_UartBuf, 0, sizeof m_UartBuf);
        if (n != 0) memcpy(m_UartBuf, pText + offset, n);
        uint16_t length = static_cast<uint16_t>(n + kFrameHeaderBytes);
        uint16_t complement = static_cast<uint16_t>(0xFFFF - length);
        unsigned char sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(m_UartBuf[i]));
        unsigned char frame[kFrameHeaderBytes + kMaxFrameText + 1];
        frame[0] = zz::wire::kAnswerStart;
        frame[1] = static_cast<unsigned char>(eStatus);
        frame[2] = static_cast<unsigned char>(length);
        frame[3] = static_cast<unsigned char>(complement);
        memcpy(frame + kFrameHeaderBytes, m_UartBuf, n);
        frame[kFrameHeaderBytes + n] = static_cast<unsigned char>(0 - length - eStatus - complement - sum);
        for (size_t i = 0; i < kFrameHeaderBytes + n + 1; ++i) ConsolePutc(frame[i]);
        offset += n;
    } while (offset < total);
    zz::os::SleepUs(kAnswerPauseUs);
    zz::RestoreConsoleLog();
}

void AT_CmdManager::SetATCmdInfo(U8 u8Info) {
    fputs("~~ [AT_CmdManager::SetATCmdInfo]\n", stderr);
    // The middleware calls this from its own thread while the version
    // self-check polls the value on the receive thread.
    __atomic_store_n(&m_u8ATCmdInfo, u8Info, __ATOMIC_RELEASE);
}

float AT_CmdManager::WaitForExecution() {
    // Polls until the middleware reports the action's result; a release
    // request of the channel also ends the wait, so shutting down can never
    // hang on an action that never reports.
    float elapsed = 0.0f;
    KSrv_Control* pControl = KSrv_Control::GetInstance();
    for (;;) {
        zz::os::SleepUs(kExecutionPollUs);
        elapsed += kExecutionPollSeconds;
        if (pControl->GetUARTExecutingResult() != 0) break;
        if (pControl->IsReleaseAT_CmdManagerInstance() == 1) break;
    }
    return elapsed;
}

uint32_t AT_CmdManager::GetSystemTime() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}
