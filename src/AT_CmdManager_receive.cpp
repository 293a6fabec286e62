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
#include "channel/LineDiscipline.h"
#include "console.h"
#include "keys/KeyStore.h"
#include "zz_console_texts.h"
#include "zz_os.h"
#include "zz_wire_constants.h"

namespace {

using zz::channel::Framed;
using zz::channel::LineDiscipline;

const char kConsolePath[] = "/dev/console";
const long kPassTimeoutUs = 10000;

// Puts the console into raw input mode: every byte as it arrives, CR kept,
// no echo by the terminal. Output and control modes stay as they are.
void MakeRaw(struct termios* pTio) {
    pTio->c_lflag &=
        ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE);
    pTio->c_iflag &= ~static_cast<tcflag_t>(INPCK | INLCR | ICRNL | IUCLC | IXON | IXOFF);
}

// The console for the life of one receive loop: the input descriptor, the
// output stream g_pConsoleOut and the attributes the console had before.
// However the loop ends, the destructor gives all three back: the stream
// line-buffered again, the saved attributes applied, both closed.
class ConsoleSession {
public:
    ConsoleSession() = default;
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    ~ConsoleSession() {
        if (m_bOwnsOutput) setvbuf(g_pConsoleOut, nullptr, _IOLBF, 0);
        if (m_bHaveAttributes) tcsetattr(m_fd, TCSANOW, &m_saved);
        if (m_fd >= 0) close(m_fd);
        if (m_bOwnsOutput) {
            fclose(g_pConsoleOut);
            g_pConsoleOut = nullptr;
        }
    }

    // Opens the console for reading and as g_pConsoleOut and puts it into
    // raw input mode; false (logged through the manager) when it cannot be
    // opened.
    bool Open(AT_CmdManager& manager) {
        m_fd = zz::os::OpenFd(kConsolePath, O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            manager.Log("error open %s\n", kConsolePath);
            return false;
        }
        g_pConsoleOut = zz::os::OpenFile(kConsolePath, "wb");
        if (g_pConsoleOut == nullptr) {
            manager.Log("error open %s\n", kConsolePath);
            return false;
        }
        m_bOwnsOutput = true;
        setvbuf(g_pConsoleOut, nullptr, _IONBF, 0);
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);

        struct termios raw;
        m_bHaveAttributes = tcgetattr(m_fd, &m_saved) == 0 && tcgetattr(m_fd, &raw) == 0;
        if (m_bHaveAttributes) {
            MakeRaw(&raw);
            tcsetattr(m_fd, TCSANOW, &raw);
        }
        return true;
    }

    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_bOwnsOutput = false;
    bool m_bHaveAttributes = false;
    struct termios m_saved;
};

// The console lines the framing reports: the echo, the progress of a
// factory frame and the frame received.
class LoopReports : public zz::channel::FramingReports {
public:
    explicit LoopReports(AT_CmdManager& manager) : m_manager(manager) {}

    void BufferFull(int count) override {
        fprintf(stderr, "~~ receive buffer full without a terminator: %d bytes discarded\n", count);
    }
    void LastByte(unsigned char byte) override {
        // The echo would show key material while a key transfer runs.
        if (!zz::keys::TransferInProgress(m_manager)) m_manager.Log("%c", byte);
    }
    void FrameProgress(int count, int expected, int textLength) override {
        m_manager.Log("- 0x%X, len=%d, u8CmdLen=%d, AutoCmdLen=%d\n", zz::wire::kRequestStart, count,
                      expected, textLength);
    }
    void FrameComplete(const unsigned char* pFrame, int count) override {
        static constexpr auto kLine = zz::text::Join("\n", zz::text::kReceivedCmd, "\n");
        fputs(kLine.chars, stderr);
        for (int i = 0; i < count; ++i) fprintf(stderr, "%02X ", pFrame[i]);
        fputs("\n\n", stderr);
    }

private:
    AT_CmdManager& m_manager;
};

}  // namespace

void AT_CmdManager::CmdReceiver() {
    LineDiscipline framer;
    fputs("~~ [AT_CmdManager::CmdReceiver] \n", stderr);
    KSrv_Control* pControl = KSrv_Control::GetInstance();
    pControl->SetATCmdStatus(1);

    ConsoleSession console;
    if (!console.Open(*this)) return;
    const int fd = console.Fd();

    CmdBufferReset();
    ResponseStart();
    for (const char* pLine : zz::text::kLoopStartLines) fprintf(stderr, "%s\n", pLine);

    LoopReports reports(*this);
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval timeout = {0, kPassTimeoutUs};
        int ready = select(fd + 1, &readable, nullptr, nullptr, &timeout);

        if (pControl->IsReleaseAT_CmdManagerInstance() == 1) {
            fprintf(stderr, "\n~~ exit AT_CmdManager Thread ...bExitThread=%d\n\n", 1);
            return;
        }
        if (ready <= 0 || !FD_ISSET(fd, &readable)) continue;

        const size_t room = framer.PrepareRead(reports);
        unsigned char bytes[LineDiscipline::kBufferSize];
        ssize_t got = read(fd, bytes, room);
        if (got <= 0) {
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            fputs("AUTO TEST READ FAIL.........Break\n", stderr);
            return;
        }
        const Framed framed = framer.Receive(bytes, static_cast<size_t>(got), reports);
        fflush(stdout);

        switch (framed) {
            case Framed::Stop:
                fprintf(stderr, "%s\n", zz::text::kStopped);
                return;
            case Framed::FactoryFrame:
                zz::SilenceConsoleLog();
                FactoryCmdHandler(framer.Command(), static_cast<unsigned int>(framer.Length()));
                break;
            case Framed::TextLine:
                MainCmdHandler(framer.Command(), static_cast<unsigned int>(framer.Length()));
                break;
            case Framed::Collecting:
                break;
        }
    }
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
        fprintf(stderr, "%s\n", zz::text::kLogControlTaken);
        return 0;
    }
    if (CmdParser(&cmd, m_ReceivedBytes) == 0) {
        return -1;
    }
    fprintf(stderr, "%s%d%s%d%s\n", zz::text::kFlushCommand, cmd.eCmdType, zz::text::kFlushSubtype,
            cmd.s32SubType, zz::text::kFlushClose);
    bool verdict = m_pTestSuiteManager != nullptr && m_pTestSuiteManager->ProcessATCommand(cmd);
    ResponseATStatus(verdict);
    WriteLog(zz::kMarkerEnd, false);
    fprintf(stderr, "%s%d%s%d%s\n", zz::text::kFlushCommand, cmd.eCmdType, zz::text::kFlushResult,
            verdict ? 1 : 0, zz::text::kFlushClose);
    FlushLog();
    return 0;
}
