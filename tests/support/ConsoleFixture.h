// Runs the real receive thread on a pseudo-terminal mapped as the TV's
// console, with the library's standard error on that terminal: a test
// writes what a PC writes and reads exactly what a PC receives.
#ifndef ZZ_TESTS_CONSOLE_FIXTURE_H
#define ZZ_TESTS_CONSOLE_FIXTURE_H

#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "pty_link.h"
#include "zz_oracle.h"
#include "zz_sim.h"

namespace zz::test {

// A fresh sandbox and simulated TV state for every test.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file into the sandbox at a library path.
    void WriteSandboxFile(const std::string& libraryPath, const std::string& content);
    std::string ReadSandboxFile(const std::string& libraryPath);
    std::string m_root;
};

class ConsoleTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the manager and its receive thread and waits for the start block.
    void StartChannel();
    // Sends bytes as the PC would.
    void Send(const std::string& bytes);
    // Reads what the PC receives until `needle` has arrived (true) or the
    // timeout passed (false). All received bytes accumulate in Received().
    bool WaitFor(const std::string& needle, int timeoutMs = 15000);
    // The same, for `needle` at or after position `from` of Received().
    bool WaitFrom(size_t from, const std::string& needle, int timeoutMs = 15000);
    // Reads for a short while and returns whatever arrived meanwhile.
    void Drain(int quietMs = 100);
    // Sends an AT command of a placeholder suite on a line of its own and
    // waits for its answer. The loop handles one command at a time, so by
    // then everything sent before was handled and what it wrote has
    // arrived. Not during a key transfer, where the line is HEX data.
    ::testing::AssertionResult Settle();
    // Waits until the loop has read everything sent so far (the console's
    // input queue is empty); false when it has not within the time.
    bool InputTaken(int timeoutMs = 15000);
    // Stops the receive loop through the middleware's release flag.
    void StopChannel();
    // Waits until the receive thread has ended by itself (the manager is
    // released once it has). When it has not within the time, the release
    // request ends it and the result is false.
    bool LoopEnds(int timeoutMs = 15000);
    // The console's terminal attributes now.
    struct termios ConsoleAttributes() const;
    const std::string& Received() const { return m_received; }
    void ClearReceived() { m_received.clear(); }

    zz::sim::Pty m_pty;
    // The attributes the console had before the receive loop took it.
    struct termios m_cooked;
    std::string m_received;
    int m_savedStderr = -1;
    bool m_started = false;
};

// Puts a terminal into cooked input: line editing, echo, signals, CR and
// NL translation and flow control on, as a console is before the receive
// loop takes it. The output modes stay as they are (the binary terminal
// passes every byte unchanged). Returns the attributes it then has.
struct termios CookConsole(int fd);
// What raw input mode clears: in the local modes, and in the input modes.
constexpr tcflag_t kRawClearsLocal =
    ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE;
constexpr tcflag_t kRawClearsInput = INPCK | INLCR | ICRNL | IUCLC | IXON | IXOFF;
// Every mode, speed and control character alike.
::testing::AssertionResult SameAttributes(const struct termios& actual, const struct termios& expected);

// "\n" + block + checksum line, as FlushLog frames a block.
using zz::oracle::Block;
// Bytes from a list of values.
std::string Bytes(std::initializer_list<int> values);
// Journal lines that start with prefix.
std::vector<std::string> JournalWith(const std::string& prefix);
// Index of a journal line, or -1.
int JournalIndex(const std::string& line, int from = 0);

}  // namespace zz::test

#endif
