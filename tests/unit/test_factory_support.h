// Test bench of the factory command tests: runs one frame through the
// manager's frame handler and collects what the PC would see on the
// console (frame bytes), the diagnostic lines and the middleware calls.
#ifndef ZZ_TESTS_FACTORY_SUPPORT_H
#define ZZ_TESTS_FACTORY_SUPPORT_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "ConsoleFixture.h"
#include "console.h"
#include "zz_oracle.h"
#include "zz_sim.h"

namespace zz::test::factory {

// Request, answer and acknowledge frames as the PC and the TV send them.
using zz::oracle::AckFrame;
using zz::oracle::AnswerFrame;
using zz::oracle::RequestFrame;

// One answer frame as the PC reads it.
struct ParsedFrame {
    int status;
    std::string text;
};

// Splits console bytes into answer frames, checking each one's length byte,
// complement and check byte; a malformed frame fails the test and ends the
// parse.
inline std::vector<ParsedFrame> ParseFrames(const std::string& bytes) {
    std::vector<ParsedFrame> frames;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
        size_t left = bytes.size() - pos;
        EXPECT_GE(left, 5u) << "truncated frame at " << pos;
        if (left < 5) break;
        EXPECT_EQ(p[0], 0xFF) << "frame start at " << pos;
        EXPECT_EQ(static_cast<unsigned char>(~p[2]), p[3]) << "length complement at " << pos;
        size_t n = p[2] >= 4 ? p[2] - 4u : 0u;
        EXPECT_GE(left, n + 5) << "length byte beyond the bytes at " << pos;
        if (p[0] != 0xFF || p[2] < 4 || left < n + 5) break;
        unsigned sum = 0;
        for (size_t i = 1; i < n + 5; ++i) sum += p[i];
        EXPECT_EQ(sum & 0xFF, 0u) << "check byte at " << pos;
        frames.push_back({p[1], std::string(reinterpret_cast<const char*>(p) + 4, n)});
        pos += n + 5;
    }
    return frames;
}

inline std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

const char kRestoreDmesg[] = "SystemCmd dmesg -n4";
const char kRestoreRingLog[] = "SystemCmd echo 0 > /sys/class/misc/ringlog/log_stop_serial";
const char kAnswerPause[] = "SleepUs 1000000";

// The journal lines one answer frame leaves: its pause and the restore.
inline std::vector<std::string> AnswerSteps() { return {kAnswerPause, kRestoreDmesg, kRestoreRingLog}; }

inline std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + l + "\n";
    return out;
}

const char kUiOff[] = "SetUARTEnableUIForATCmd 0";
const char kUiOn[] = "SetUARTEnableUIForATCmd 1";

// Joins expected journal lines; "ANSWER" stands for the pause and restore
// of one answer frame.
inline std::string Expect(const std::vector<std::string>& parts) {
    std::vector<std::string> lines;
    for (const std::string& p : parts) {
        if (p == "ANSWER") {
            for (const std::string& s : AnswerSteps()) lines.push_back(s);
        } else {
            lines.push_back(p);
        }
    }
    return Join(lines);
}

// The journal of a frame refused after its acknowledge: the restore only.
inline std::string Refused() { return Join({kRestoreDmesg, kRestoreRingLog}); }

struct Outcome {
    std::string console;               // bytes written to the console device
    std::string diag;                  // standard error
    std::vector<std::string> journal;  // middleware calls and sleeps
};

class FactoryTest : public zz::test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        m_manager = AT_CmdManager::GetInstance();
        zz::sim::JournalSleeps(true);
    }
    void TearDown() override {
        zz::sim::ReleaseFlag() = 0;
        zz::sim::JournalSleeps(false);
        SandboxTest::TearDown();
    }

    // Hands a frame to the frame handler as the receive loop does (with the
    // appended 0xFF) and collects the outcome.
    Outcome Run(const std::string& frame) {
        Outcome out;
        char* pBuf = nullptr;
        size_t size = 0;
        FILE* pConsole = open_memstream(&pBuf, &size);
        g_pConsoleOut = pConsole;
        fflush(stderr);
        FILE* pDiag = tmpfile();
        int savedStderr = dup(STDERR_FILENO);
        dup2(fileno(pDiag), STDERR_FILENO);
        zz::sim::ClearJournal();

        std::vector<unsigned char> bytes(frame.begin(), frame.end());
        bytes.push_back(0xFF);
        m_manager->FactoryCmdHandler(bytes.data(), static_cast<unsigned>(bytes.size()));

        fflush(stderr);
        dup2(savedStderr, STDERR_FILENO);
        close(savedStderr);
        rewind(pDiag);
        char chunk[4096];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof chunk, pDiag)) > 0) out.diag.append(chunk, n);
        fclose(pDiag);
        g_pConsoleOut = nullptr;
        fclose(pConsole);
        out.console.assign(pBuf, size);
        free(pBuf);
        out.journal = zz::sim::Journal();
        return out;
    }

    AT_CmdManager* m_manager = nullptr;
};

}  // namespace zz::test::factory

#endif
