// A line to a scripted TV on a virtual clock: what the client writes is
// recorded and may trigger the TV's reply; input arrives at chosen virtual
// times; a read with nothing due advances the clock by its whole timeout, so
// timeouts are tested without waiting.
#ifndef ZUZUZIZEZAZ_TESTS_PC_FAKE_LINE_H
#define ZUZUZIZEZAZ_TESTS_PC_FAKE_LINE_H

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc_script.h"
#include "pc_session.h"
#include "pc_transport.h"
#include "zz_oracle.h"

namespace zz::test::pc {

// A pseudo-terminal's PC side, open while the object lives.
struct Pty {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    std::string path;
    Pty() {
        if (fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0) path = ptsname(fd);
    }
    ~Pty() {
        if (fd >= 0) close(fd);
    }
};

class FakeLine : public zz::pc::Transport {
public:
    // Called with every write; replies with Send.
    std::function<void(const std::string&)> onWrite;
    std::string written;
    bool broken = false;
    std::string refusal;  // what Refusal says of the line once it is broken

    // Input that arrives `delayUs` after the current virtual time.
    void Send(const std::string& bytes, uint64_t delayUs = 0) { m_input.push_back({m_now + delayUs, bytes}); }
    void Send(const std::vector<uint8_t>& bytes, uint64_t delayUs = 0) {
        Send(std::string(bytes.begin(), bytes.end()), delayUs);
    }

    bool Write(const uint8_t* pBytes, size_t n) override {
        if (broken) return false;
        std::string bytes(reinterpret_cast<const char*>(pBytes), n);
        written += bytes;
        if (onWrite) onWrite(bytes);
        return true;
    }

    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        if (broken) return -1;
        if (m_input.empty() || m_input.front().at > m_now + timeoutUs) {
            m_now += timeoutUs;
            return 0;
        }
        Pending& next = m_input.front();
        if (next.at > m_now) m_now = next.at;
        size_t n = next.bytes.size() < size ? next.bytes.size() : size;
        memcpy(pBuffer, next.bytes.data(), n);
        next.bytes.erase(0, n);
        if (next.bytes.empty()) m_input.pop_front();
        return static_cast<long>(n);
    }

    uint64_t NowUs() override { return m_now; }
    std::string Describe() const override { return "fake line"; }
    std::string Refusal() const override { return broken ? refusal : std::string(); }
    // Input that was sent and not read yet.
    bool InputPending() const { return !m_input.empty(); }

private:
    struct Pending {
        uint64_t at;
        std::string bytes;
    };
    std::deque<Pending> m_input;
    uint64_t m_now = 1000000;
};

// The runner owns the lines it opens; this one leaves the TV's fake line
// with the test, to look at afterwards.
class BorrowedLine : public zz::pc::Transport {
public:
    explicit BorrowedLine(zz::pc::Transport* pLine) : m_pLine(pLine) {}
    bool Write(const uint8_t* pBytes, size_t n) override { return m_pLine->Write(pBytes, n); }
    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        return m_pLine->Read(pBuffer, size, timeoutUs);
    }
    uint64_t NowUs() override { return m_pLine->NowUs(); }
    std::string Describe() const override { return m_pLine->Describe(); }
    std::string Refusal() const override { return m_pLine->Refusal(); }

private:
    zz::pc::Transport* m_pLine;
};

// A session's events as the client shows them (RenderEvent): the lines of
// the transcript and the notes (-v) go to the lists given (either may be null).
inline std::function<void(const zz::pc::Event&)> RenderInto(std::vector<std::string>* pTranscript,
                                                            std::vector<std::string>* pNotes) {
    return [pTranscript, pNotes](const zz::pc::Event& event) {
        std::string line;
        switch (zz::pc::RenderEvent(event, &line)) {
            case zz::pc::EventLine::kTranscript:
                if (pTranscript != nullptr) pTranscript->push_back(line);
                break;
            case zz::pc::EventLine::kNote:
                if (pNotes != nullptr) pNotes->push_back(line);
                break;
            case zz::pc::EventLine::kNone:
                break;
        }
    };
}

// The lines of a key transfer's progress events: lines acknowledged.
inline std::function<void(const zz::pc::Event&)> ProgressInto(std::vector<size_t>* pDone) {
    return [pDone](const zz::pc::Event& event) {
        if (event.kind == zz::pc::EventKind::kKeyProgress) pDone->push_back(event.done);
    };
}

// What the TV prints for an AT line ahead of its answer block: the echo of
// the line and the announcement of the type and subtype it runs.
inline std::string Announced(const std::string& fields) {
    long type = strtol(fields.c_str(), nullptr, 10);
    long subtype = strtol(fields.c_str() + fields.find(',') + 1, nullptr, 10);
    return "Input command : at+wtest=" + fields + "\n======== FLUSH COMMAND " + std::to_string(type) +
           " SUBTYPE " + std::to_string(subtype) + " ======== \n";
}

// The TV's side of the client's line check while no key transfer runs: the
// run of filler bytes ending in CR is a line no parser takes; the probe, an
// AT line with a type and no subtype, is echoed and runs nothing. True when
// `bytes` was one of them.
inline bool AnswerLineCheck(FakeLine* pLine, const std::string& bytes, uint64_t delayUs = 1000) {
    const std::string at = "at+wtest=";
    if (bytes.size() > 1000 && bytes.back() == '\r' && bytes.find_first_not_of(bytes[0]) == bytes.size() - 1)
        return true;
    if (bytes.compare(0, at.size(), at) == 0 && bytes.back() == '\r' &&
        bytes.find(',') == std::string::npos) {
        pLine->Send("Input command : " + bytes.substr(0, bytes.size() - 1) + "\n", delayUs);
        return true;
    }
    return false;
}

// A TV that acknowledges every factory frame and answers each with a text,
// and takes the client's line checks.
struct FrameTv {
    FakeLine line;
    std::map<std::string, std::string> answers;  // request bytes -> reply
    std::string commands;                        // what the client wrote but its line checks
    FrameTv() {
        line.onWrite = [this](const std::string& bytes) {
            if (AnswerLineCheck(&line, bytes)) return;
            commands += bytes;
            auto it = answers.find(bytes);
            if (it != answers.end()) line.Send(it->second, 2000);
        };
    }
    void Answer(uint8_t cmd, uint8_t idx, uint8_t value, const std::string& reply) {
        answers[zz::oracle::RequestFrame(cmd, idx, {value})] = reply;
    }
};

// A TV that answers each exact request with scripted pieces of input, and
// the client's line checks as the TV's receive loop does.
struct ScriptedTv {
    struct Piece {
        std::string bytes;
        uint64_t delayUs;
    };
    FakeLine line;
    std::map<std::string, std::vector<Piece>> replies;
    std::vector<std::string> transcript;
    std::vector<std::string> notes;
    std::string commands;  // what the client wrote but its line checks
    int lineChecks = 0;    // writes of the line check
    std::string dropOn;    // the line goes away once the client has written this

    ScriptedTv() {
        line.onWrite = [this](const std::string& bytes) {
            if (AnswerLineCheck(&line, bytes)) {
                ++lineChecks;
                return;
            }
            commands += bytes;
            if (!dropOn.empty() && bytes == dropOn) line.broken = true;
            auto it = replies.find(bytes);
            if (it == replies.end()) return;
            for (const Piece& piece : it->second) line.Send(piece.bytes, piece.delayUs);
        };
    }
    zz::pc::Session MakeSession() {
        zz::pc::Session session(&line);
        session.OnEvent(RenderInto(&transcript, &notes));
        return session;
    }
    bool Noted(const std::string& text) const {
        for (const std::string& note : notes) {
            if (note.find(text) != std::string::npos) return true;
        }
        return false;
    }
    bool Said(const std::string& text) const {
        for (const std::string& line : transcript) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// The TV's check of a line taken as key data, but for the address sequence:
// the character pairs after the first character are decoded (a character
// that is not a hexadecimal digit counts as 0); the line fails when there
// are not as many bytes as the first one plus 5 (unless that makes 2) or
// when they do not sum to 0. Lines of two characters or less pass.
inline bool PassesHexCheck(const std::string& line) {
    if (line.size() <= 2) return true;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9'
                   ? c - '0'
                   : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0));
    };
    std::vector<uint8_t> bytes;
    uint8_t sum = 0;
    for (size_t k = 0; 2 * k + 1 < line.size() - 1; ++k) {
        bytes.push_back(static_cast<uint8_t>(nibble(line[2 * k + 1]) * 16 + nibble(line[2 * k + 2])));
        sum = static_cast<uint8_t>(sum + bytes.back());
    }
    uint8_t expected = static_cast<uint8_t>(bytes[0] + 5);
    return (expected == 2 || bytes.size() == expected) && sum == 0;
}

}  // namespace zz::test::pc

#endif
