// Helpers of the key provisioning tests: Intel HEX images in lines, and a
// fixture that hands lines to the text dispatch
// directly, catching the acknowledge bytes and standard error of each.
#ifndef ZZ_TESTS_TEST_KEYS_UTIL_H
#define ZZ_TESTS_TEST_KEYS_UTIL_H

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "ConsoleFixture.h"
#include "console.h"
#include "zz_oracle.h"
#include "zz_sim.h"

namespace zz::test::keys {

// Intel HEX records with their checksums, in upper or lower case.
using zz::oracle::DataRecord;
using zz::oracle::HexRecord;
using zz::oracle::kEndRecord;

// A command with a known answer: once its status block has arrived, every
// line sent before it has been handled.
const std::string kSentinel = "at+wtest=30,1\r";
const std::string kSentinelDone =
    "======== FLUSH COMMAND 30 RESULT 0 ======== \n" + zz::test::Block("\n*KS*\nKER\n%KS%\n");

// Data records of an image in lines of lineSize bytes from address 0, and
// the end record.
inline std::vector<std::string> HexLinesOf(const std::vector<uint8_t>& image, size_t lineSize,
                                           std::mt19937* pRandomCase = nullptr) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < image.size(); at += lineSize) {
        size_t n = image.size() - at < lineSize ? image.size() - at : lineSize;
        std::vector<uint8_t> data(image.begin() + static_cast<long>(at),
                                  image.begin() + static_cast<long>(at + n));
        bool lower = pRandomCase != nullptr && ((*pRandomCase)() & 1) != 0;
        lines.push_back(DataRecord(static_cast<unsigned>(at), data, lower));
    }
    lines.push_back(kEndRecord);
    return lines;
}

inline std::vector<uint8_t> RandomBytes(size_t n, std::mt19937* pRandom) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>((*pRandom)() & 0xFF);
    return out;
}

// The bytes of a data line's data field as the line spells them.
inline std::string DataFieldOf(const std::string& line) { return line.substr(9, line.size() - 11); }

inline unsigned PermissionsOf(const std::string& libraryPath) {
    struct stat st;
    if (stat(zz::sim::HostPath(libraryPath).c_str(), &st) != 0) return 07777;
    return static_cast<unsigned>(st.st_mode & 07777);
}

inline size_t CountOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

struct Fed {
    int acks = 0;     // acknowledge bytes sent
    std::string err;  // what went to standard error
};

// The manager without its receive thread: each line goes straight to the
// text dispatch, as the receive loop hands it over.
class KeyLineTest : public zz::test::SandboxTest {
protected:
    void SetUp() override {
        zz::test::SandboxTest::SetUp();
        m = AT_CmdManager::GetInstance();
        m_pConsole = tmpfile();
        ASSERT_NE(m_pConsole, nullptr);
        g_pConsoleOut = m_pConsole;
    }
    void TearDown() override {
        g_pConsoleOut = nullptr;
        if (m_pConsole != nullptr) fclose(m_pConsole);
        zz::test::SandboxTest::TearDown();
    }

    Fed Feed(const std::string& line) {
        Fed fed;
        std::vector<unsigned char> bytes(line.begin(), line.end());
        fflush(stderr);
        int saved = dup(STDERR_FILENO);
        FILE* pCapture = tmpfile();
        dup2(fileno(pCapture), STDERR_FILENO);
        m->MainCmdHandler(bytes.data(), static_cast<unsigned>(bytes.size()));
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        rewind(pCapture);
        for (int c = fgetc(pCapture); c != EOF; c = fgetc(pCapture)) fed.err.push_back(static_cast<char>(c));
        fclose(pCapture);

        fflush(m_pConsole);
        fseek(m_pConsole, m_consoleRead, SEEK_SET);
        for (int c = fgetc(m_pConsole); c != EOF; c = fgetc(m_pConsole)) {
            if (c == 0x06) ++fed.acks;
        }
        m_consoleRead = ftell(m_pConsole);
        m_allErr += fed.err;
        return fed;
    }

    // Sends every line as its own chunk; the number of acknowledged chunks.
    int FeedEach(const std::vector<std::string>& lines) {
        int acks = 0;
        for (const std::string& line : lines) acks += Feed(line + "\r").acks;
        return acks;
    }

    bool InTransfer() const {
        return m->m_bWriteMac || m->m_bWriteCip || m->m_bWriteHc2 || m->m_bWriteDip || m->m_bWriteWdv ||
               m->m_bWriteNfx;
    }

    static bool Exists(const std::string& libraryPath) {
        return access(zz::sim::HostPath(libraryPath).c_str(), F_OK) == 0;
    }

    AT_CmdManager* m = nullptr;
    FILE* m_pConsole = nullptr;
    long m_consoleRead = 0;
    std::string m_allErr;  // standard error of every line fed
};

}  // namespace zz::test::keys

#endif
