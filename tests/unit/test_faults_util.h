// Helpers of the fault-injection tests: the wire bytes (from the tests'
// encoder), answer frames found in what the PC received, and bounded waits
// on the library's threads.
#ifndef ZZ_TESTS_TEST_FAULTS_UTIL_H
#define ZZ_TESTS_TEST_FAULTS_UTIL_H

#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zz_oracle.h"

namespace zz::faults {

using zz::oracle::AnswerFrame;
using zz::oracle::DataRecord;
using zz::oracle::RequestFrame;

const std::string kAckFrame = zz::oracle::AckFrame();

// The texts of the well-formed answer frames with this status in bytes,
// from position `from` on.
inline std::vector<std::string> AnswersWithStatus(const std::string& bytes, int status, size_t from = 0) {
    std::vector<std::string> texts;
    for (size_t i = from; i + 4 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != 0xFF ||
            static_cast<unsigned char>(bytes[i + 1]) != status)
            continue;
        unsigned length = static_cast<unsigned char>(bytes[i + 2]);
        if (length < 4 || static_cast<unsigned char>(bytes[i + 3]) != (~length & 0xFF)) continue;
        if (i + length >= bytes.size()) continue;
        std::string text = bytes.substr(i + 4, length - 4);
        if (bytes.substr(i, length + 1) == AnswerFrame(status, text)) texts.push_back(text);
    }
    return texts;
}

// Runs f on a thread of its own; true when it returned within the time.
// A call that does not return is left running (the test has failed).
inline bool ReturnsWithin(std::function<void()> f, int timeoutMs) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([f, done] {
        f();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

// Polls a condition for up to timeoutMs of real time (by default room for
// a loaded machine: it ends as soon as the condition holds).
inline bool Eventually(std::function<bool()> condition, int timeoutMs = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace zz::faults

#endif
