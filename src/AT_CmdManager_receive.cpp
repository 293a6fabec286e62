// The serial receive loop and the dispatch of complete text commands.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "AT_CmdManager.h"
#include "KSrv_Control.h"
#include "console.h"
#include "zz_os.h"
#include "zz_wire_constants.h"

namespace {

const char kConsolePath[] = "/dev/console";
using zz::wire::kFrameEnd;
using zz::wire::kLineEnd;
using zz::wire::kRequestStart;
using zz::wire::kStopByte;
// Room for the appended 0xFF and a terminating zero byte.
const int kMaxCommand = AT_CMD_LINE_SIZE - 2;
const long kPassTimeoutUs = 10000;

bool KeyTransferInProgress(const AT_CmdManager& m) {
    return m.m_bWriteMac || m.m_bWriteCip || m.m_bWriteHc2 || m.m_bWriteDip || m.m_bWriteWdv || m.m_bWriteNfx;
}

// Puts the console into raw input mode: every byte as it arrives, CR kept,
// no echo by the terminal. Output modes stay as they are.
void MakeRaw(struct termios* pTio) {
    pTio->c_lflag &=
        ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE);
    pTio->c_iflag &= ~static_cast<tcflag_t>(INPCK | INLCR | ICRNL | IUCLC | IXON | IXOFF);
}

}  // namespace

void AT_CmdManager::CmdReceiver() {
    unsigned char buffer[AT_CMD_LINE_SIZE];
    memset(buffer, 0, sizeof buffer);
    int count = 0;
    bool frameDone = false;
    fputs("~~ [AT_CmdManager::CmdReceiver] \n", stderr);
    KSrv_Control* pControl = KSrv_Control::GetInstance();
    pControl->SetATCmdStatus(1);

    int fd = zz::os::OpenFd(kConsolePath, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        Log("error open %s\n", kConsolePath);
        return;
    }
    g_pConsoleOut = zz::os::OpenFile(kConsolePath, "wb");
    if (g_pConsoleOut == nullptr) {
        Log("error open %s\n", kConsolePath);
        close(fd);
        return;
    }
    setvbuf(g_pConsoleOut, nullptr, _IONBF, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    struct termios saved;
    struct termios raw;
    bool haveAttributes = tcgetattr(fd, &saved) == 0 && tcgetattr(fd, &raw) == 0;
    if (haveAttributes) {
        MakeRaw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }

    CmdBufferReset();
    ResponseStart();
    fputs("Uart Auto Test Start\n", stderr);
    fputs("######auto test loop start##########\n", stderr);

    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval timeout = {0, kPassTimeoutUs};
        int ready = select(fd + 1, &readable, nullptr, nullptr, &timeout);

        if (pControl->IsReleaseAT_CmdManagerInstance() == 1) {
            fprintf(stderr, "\n~~ exit AT_CmdManager Thread ...bExitThread=%d\n\n", 1);
            break;
        }
        if (ready <= 0 || !FD_ISSET(fd, &readable)) continue;

        if (count >= kMaxCommand) {
            // A command can be at most kMaxCommand bytes; what filled the
            // buffer without a terminator is dropped and collecting restarts.
            fprintf(stderr, "~~ receive buffer full without a terminator: %d bytes discarded\n", count);
            memset(buffer, 0, sizeof buffer);
            count = 0;
        }
        ssize_t got = read(fd, buffer + count, static_cast<size_t>(kMaxCommand - count));
        if (got <= 0) {
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            fputs("AUTO TEST READ FAIL.........Break\n", stderr);
            break;
        }
        count += static_cast<int>(got);

        // The echo would show key material while a key transfer runs.
        if (!KeyTransferInProgress(*this)) Log("%c", buffer[count - 1]);

        bool partialFrame = false;
        if (buffer[0] == kRequestStart) {
            // Before the length byte has arrived it reads as the buffer's
            // zero fill, so the frame's length is not known yet.
            int expected = (buffer[1] + 1) % 256;
            Log("- 0x%X, len=%d, u8CmdLen=%d, AutoCmdLen=%d\n", kRequestStart, count, expected,
                static_cast<int>(strlen(reinterpret_cast<char*>(buffer))));
            if (count >= 2 && count == expected) {
                fputs("\n~~ Received Cmd= \n", stderr);
                for (int i = 0; i < count; ++i) fprintf(stderr, "%02X ", buffer[i]);
                fputs("\n\n", stderr);
                buffer[count++] = kFrameEnd;
                frameDone = true;
            }
            // A frame that is still arriving may hold 0x03, CR or 0xFF as an
            // ordinary byte at the end of a read: it does not end anything.
            partialFrame = count < 2 || count < expected;
        }
        fflush(stdout);

        if (partialFrame) continue;
        unsigned char last = buffer[count - 1];
        if (last == kStopByte && !frameDone) {
            fputs("END----------\n", stderr);
            break;
        }
        if (last != kLineEnd && last != kFrameEnd) continue;

        if (frameDone) {
            zz::SilenceConsoleLog();
            FactoryCmdHandler(buffer, static_cast<unsigned int>(count));
        } else {
            MainCmdHandler(buffer, static_cast<unsigned int>(count));
        }
        memset(buffer, 0, sizeof buffer);
        frameDone = false;
        count = 0;
    }

    setvbuf(g_pConsoleOut, nullptr, _IOLBF, 0);
    if (haveAttributes) tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    fclose(g_pConsoleOut);
    g_pConsoleOut = nullptr;
}

int AT_CmdManager::MainCmdHandler(unsigned char* pLine, unsigned int u32Length) {
    AT_CMD cmd;
    FACTORY_CMD factory;
    memset(&cmd, 0, sizeof cmd);
    memset(&factory, 0, sizeof factory);

    zz::LoadCmdLine(*this, pLine, u32Length);

    if (IsFactoryCmd() && FactoryCmdParser(&factory, m_ReceivedBytes) != 0) {
        fputs("~~ This command is belong to FACTORY\n", stderr);
        return 0;
    }
    if (IsLogControlCmd() && LogControlCmdParser(m_CmdLine, m_ReceivedBytes) != 0) {
        fputs("~~ This command is belong to Log control\n", stderr);
        return 0;
    }
    if (CmdParser(&cmd, m_ReceivedBytes) == 0) {
        return -1;
    }
    fprintf(stderr, "======== FLUSH COMMAND %d SUBTYPE %d ======== \n", cmd.eCmdType, cmd.s32SubType);
    bool verdict = m_pTestSuiteManager != nullptr && m_pTestSuiteManager->ProcessATCommand(cmd);
    ResponseATStatus(verdict);
    WriteLog(zz::kMarkerEnd, false);
    fprintf(stderr, "======== FLUSH COMMAND %d RESULT %d ======== \n", cmd.eCmdType, verdict ? 1 : 0);
    FlushLog();
    return 0;
}
