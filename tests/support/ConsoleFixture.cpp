/*
 * Puts the library on one end of a pseudo-terminal and the test on the other. ConsoleTest links
 * the slave as the console and moves standard error onto it, so input and output share one line;
 * the test writes to and reads from the master. Whatever is read piles up in m_received, which the
 * waiting methods search. Setup goes from sandbox to terminal to standard error to receive loop,
 * and teardown runs the other way. The free functions prepare and compare terminal attributes and
 * search the simulator's journal.
 */
#include "ConsoleFixture.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "AT_TestSuiteManager.h"

namespace zz::test {

void SandboxTest::SetUp() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char templ[] = "/tmp/zz-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    m_root = templ;
    zz::sim::SetSandboxRoot(m_root);
    zz::sim::Reset();
    zz::sim::PrepareSandbox("console=ttyS0,115200 autotest=true quiet");
}

// The singletons go before the directory, while paths under it still exist. The error_code
// overload keeps a failed removal from throwing.
void SandboxTest::TearDown() {
    AT_CmdManager::ReleaseInstance();
    AT_TestSuiteManager::ReleaseInstance();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void SandboxTest::WriteSandboxFile(const std::string& libraryPath, const std::string& content) {
    std::ofstream out(zz::sim::HostPath(libraryPath), std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string SandboxTest::ReadSandboxFile(const std::string& libraryPath) {
    std::ifstream in(zz::sim::HostPath(libraryPath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ConsoleTest::SetUp() {
    SandboxTest::SetUp();
    ASSERT_TRUE(zz::sim::OpenBinaryPty(&m_pty));
    m_cooked = CookConsole(m_pty.slave);
    ASSERT_TRUE(zz::sim::LinkConsole(m_pty.slaveName));
    // Text still buffered belongs to the old standard error, so it is flushed before the
    // descriptor changes.
    fflush(stderr);
    m_savedStderr = dup(STDERR_FILENO);
    dup2(m_pty.slave, STDERR_FILENO);
}

void ConsoleTest::TearDown() {
    StopChannel();
    fflush(stderr);
    // -1 means SetUp stopped at an assertion before it saved the descriptor, so there is nothing
    // to restore.
    if (m_savedStderr >= 0) {
        dup2(m_savedStderr, STDERR_FILENO);
        close(m_savedStderr);
        m_savedStderr = -1;
    }
    zz::sim::ClosePty(&m_pty);
    SandboxTest::TearDown();
}

void ConsoleTest::StartChannel() {
    AT_CmdManager::GetInstance()->Start();
    // Set before the wait: if the start block never arrives, TearDown still stops the thread.
    m_started = true;
    ASSERT_TRUE(WaitFor("######auto test loop start##########\n")) << m_received;
}

void ConsoleTest::StopChannel() {
    if (!m_started) return;
    // The flag is raised first because ReleaseInstance returns only when the receive loop has
    // ended.
    zz::sim::ReleaseFlag() = 1;
    AT_CmdManager::ReleaseInstance();
    m_started = false;
    Drain(20);
}

// ReleaseInstance blocks without a time limit, so it runs on a helper thread and the future
// supplies the limit. On a timeout the flag lets that call finish. The join comes before the
// return because the thread uses the local promise.
bool ConsoleTest::LoopEnds(int timeoutMs) {
    std::promise<void> released;
    std::future<void> done = released.get_future();
    std::thread joiner([&released] {
        AT_CmdManager::ReleaseInstance();
        released.set_value();
    });
    bool ended = done.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    if (!ended) zz::sim::ReleaseFlag() = 1;
    joiner.join();
    m_started = false;
    return ended;
}

struct termios ConsoleTest::ConsoleAttributes() const {
    struct termios tio;
    memset(&tio, 0, sizeof tio);
    EXPECT_EQ(tcgetattr(m_pty.slave, &tio), 0);
    return tio;
}

void ConsoleTest::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(m_pty.master, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

bool ConsoleTest::WaitFor(const std::string& needle, int timeoutMs) { return WaitFrom(0, needle, timeoutMs); }

// The search covers the accumulated text, so a needle split over two reads is found, and one
// already received succeeds without reading. A poll that times out or is interrupted goes back to
// the deadline check.
bool ConsoleTest::WaitFrom(size_t from, const std::string& needle, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_received.find(needle, from) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        struct pollfd pfd = {m_pty.master, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = read(m_pty.master, buf, sizeof buf);
        if (n > 0) m_received.append(buf, static_cast<size_t>(n));
    }
    return true;
}

::testing::AssertionResult ConsoleTest::Settle() {
    // Taken before sending, so the answer to an earlier Settle cannot match.
    const size_t from = m_received.size();
    Send("at+wtest=30,1\r");
    if (WaitFrom(from, "======== FLUSH COMMAND 30 RESULT 0 ======== \n" + Block("\n*KS*\nKER\n%KS%\n")))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the loop did not answer the next command";
}

bool ConsoleTest::InputTaken(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int pending = 0;
        if (ioctl(m_pty.slave, FIONREAD, &pending) == 0 && pending == 0) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
}

// The quiet time starts again after each read: with 20, bytes arriving every 15 ms keep it
// reading.
void ConsoleTest::Drain(int quietMs) {
    for (;;) {
        struct pollfd pfd = {m_pty.master, POLLIN, 0};
        if (poll(&pfd, 1, quietMs) <= 0) return;
        char buf[4096];
        ssize_t n = read(m_pty.master, buf, sizeof buf);
        if (n <= 0) return;
        m_received.append(buf, static_cast<size_t>(n));
    }
}

struct termios CookConsole(int fd) {
    struct termios tio;
    memset(&tio, 0, sizeof tio);
    EXPECT_EQ(tcgetattr(fd, &tio), 0);
    tio.c_lflag |= kRawClearsLocal | IEXTEN;
    tio.c_iflag |= kRawClearsInput | BRKINT | IMAXBEL;
    EXPECT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    // tcsetattr succeeds if it could make any of the changes, so the attributes are read back.
    EXPECT_EQ(tcgetattr(fd, &tio), 0);
    return tio;
}

::testing::AssertionResult SameAttributes(const struct termios& actual, const struct termios& expected) {
    char text[160];
    snprintf(text, sizeof text, "iflag %#x/%#x oflag %#x/%#x cflag %#x/%#x lflag %#x/%#x (actual/expected)",
             actual.c_iflag, expected.c_iflag, actual.c_oflag, expected.c_oflag, actual.c_cflag,
             expected.c_cflag, actual.c_lflag, expected.c_lflag);
    // The failure text shows only the four mode words; if those pairs agree, the difference is in
    // the control characters or speeds.
    bool same = actual.c_iflag == expected.c_iflag && actual.c_oflag == expected.c_oflag &&
                actual.c_cflag == expected.c_cflag && actual.c_lflag == expected.c_lflag &&
                memcmp(actual.c_cc, expected.c_cc, sizeof actual.c_cc) == 0 &&
                cfgetispeed(&actual) == cfgetispeed(&expected) &&
                cfgetospeed(&actual) == cfgetospeed(&expected);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

std::vector<std::string> JournalWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : zz::sim::Journal()) {
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
}

// The search includes `from` itself, so pass the last index plus one to find the next match. A
// negative `from` converts to a huge index and gives -1.
int JournalIndex(const std::string& line, int from) {
    std::vector<std::string> journal = zz::sim::Journal();
    for (size_t i = static_cast<size_t>(from); i < journal.size(); ++i) {
        if (journal[i] == line) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zz::test
