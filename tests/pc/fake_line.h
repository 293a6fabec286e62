// A line to a scripted TV on a virtual clock: what the client writes is
// recorded and may trigger the TV's reply; input arrives at chosen virtual
// times; a read with nothing due advances the clock by its whole timeout, so
// timeouts are tested without waiting.
#ifndef ZUZUZIZEZAZ_TESTS_PC_FAKE_LINE_H
#define ZUZUZIZEZAZ_TESTS_PC_FAKE_LINE_H

#include <string.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc_transport.h"
#include "zz_oracle.h"

namespace zz::test::pc {

class FakeLine : public zz::pc::Transport {
public:
    // Called with every write; replies with Send.
    std::function<void(const std::string&)> onWrite;
    std::string written;
    bool broken = false;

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

private:
    struct Pending {
        uint64_t at;
        std::string bytes;
    };
    std::deque<Pending> m_input;
    uint64_t m_now = 1000000;
};

// A TV that acknowledges every factory frame and answers each with a text.
struct FrameTv {
    FakeLine line;
    std::map<std::string, std::string> answers;  // request bytes -> reply
    FrameTv() {
        line.onWrite = [this](const std::string& bytes) {
            auto it = answers.find(bytes);
            if (it != answers.end()) line.Send(it->second, 2000);
        };
    }
    void Answer(uint8_t cmd, uint8_t idx, uint8_t value, const std::string& reply) {
        answers[zz::oracle::RequestFrame(cmd, idx, {value})] = reply;
    }
};

}  // namespace zz::test::pc

#endif
