// Simulated control service: channel, factory handshake and key codes.
#include <stdio.h>

#include "SimControl.h"

// Models the TV side that factory commands act on. Service calls other than the release poll are
// journaled, and their effects land in the shared simulator state. CMD_Handle passes a key code to
// ApplyKeyCode, then arms the result that GetUARTExecutingResult hands out, after as many zero
// answers as the state asks for. Answer lets a scripted value replace a modelled one.
uint8_t KSrv_Control_common::m_isWriteKeydone = 0;

namespace zz::sim {

void JournalCall(const char* op, std::initializer_list<std::string> args) {
    std::string line = op;
    for (const std::string& arg : args) {
        line += ' ';
        line += arg;
    }
    JournalAppend(line);
}

std::string Hex2(unsigned value) {
    char text[8];
    // The mask keeps the text at two digits: 0x1FF gives "FF".
    snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

int Answer(const char* op, int defaultValue) {
    int value = 0;
    // Scripted reports separately whether a value was set, so a scripted 0 still replaces the
    // default.
    return Scripted(op, &value) ? value : defaultValue;
}

}  // namespace zz::sim

using zz::sim::Answer;
using zz::sim::JournalCall;

KSrv_Control* KSrv_Control::GetInstance() {
    static SimControl* s_control = new SimControl();  // lives for the process
    return s_control;
}

void SimControl::OpenAT_CMDFlag(uint8_t u8Open) { JournalCall("OpenAT_CMDFlag", {std::to_string(u8Open)}); }

void SimControl::SetATCmdStatus(uint8_t u8Status) {
    JournalCall("SetATCmdStatus", {std::to_string(u8Status)});
}

// Polled every pass of the receive loop, so not journaled.
int SimControl::IsReleaseAT_CmdManagerInstance() {
    const std::function<void()>& hook = zz::sim::State().onReleaseCheck;
    // The hook runs before the flag is read, so a flag it sets counts in this same poll.
    if (hook) hook();
    return zz::sim::ReleaseFlag().load();
}

void SimControl::SetUARTEnableUIForATCmd(uint8_t u8Enable) {
    JournalCall("SetUARTEnableUIForATCmd", {std::to_string(u8Enable)});
}

void SimControl::SetUARTEnablePath(uint8_t u8Enable) {
    JournalCall("SetUARTEnablePath", {std::to_string(u8Enable)});
}

void SimControl::SetUARTExecutingResult(uint8_t u8Result) {
    JournalCall("SetUARTExecutingResult", {std::to_string(u8Result)});
    zz::sim::State().executingResult = u8Result;
}

uint8_t SimControl::GetUARTExecutingResult() {
    zz::sim::SimState& s = zz::sim::State();
    uint8_t result = s.executingResult;
    // With pollsLeft at 2, two calls report 0 and the third reports the stored result, which the
    // countdown leaves untouched.
    if (s.pollsLeft > 0) {
        --s.pollsLeft;
        result = 0;
    }
    // A script overrides even the countdown's 0, but the countdown has already moved on.
    result = static_cast<uint8_t>(Answer("GetUARTExecutingResult", result));
    JournalCall("GetUARTExecutingResult", {std::to_string(result)});
    return result;
}

void SimControl::CMD_Handle(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    using zz::sim::Hex2;
    JournalCall("CMD_Handle", {Hex2(a), Hex2(b), Hex2(c), Hex2(d)});
    zz::sim::SimState& s = zz::sim::State();
    // A failing code is journaled but changes nothing else: the TV state, the previous result and
    // the remaining polls stay as they were.
    if (s.failingCodes.count(b) != 0) return;
    ApplyKeyCode(a, b, c, d);
    s.executingResult = s.executingResultAfterAction;
    s.pollsLeft = s.pollsBeforeResult;
}

void SimControl::ApplyKeyCode(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    zz::sim::SimState& s = zz::sim::State();
    if (a != 0x40) return;
    if (b == 0xEE && c == 0x01) {
        s.mMode = true;
        s.factoryData97 = 1;
    }
    if (b == 0xE2) {
        switch (c) {
            case 0x33:
                s.rDrv = d;
                break;
            case 0x34:
                s.bDrv = d;
                break;
            case 0x35:
                s.gDrv = d;
                break;
            case 0x10:
                s.volume = d;
                break;
            default:
                break;
        }
    }
    if (b == 0xEB) {
        // The sources are KAPI_INPUT_SOURCE_TYPE values: 0x81 selects 20 (SCART), 0x85 selects 23
        // (HDMI1). A code not listed leaves the input unchanged.
        static const struct {
            uint8_t code;
            int source;
        } kInputKeys[] = {{0x81, 20}, {0x83, 16}, {0x85, 23}, {0x86, 24}, {0x87, 25}, {0x88, 26}, {0x89, 0}};
        for (const auto& key : kInputKeys) {
            if (key.code == c) s.inputSource = key.source;
        }
    }
    // Here d must be the bitwise complement of c (0x39 and 0xC6), as in the two checks below.
    if (b == 0xEE && c == 0x39 && d == 0xC6) {
        // The balance steps -50 -> 50 -> 0 -> -50.
        s.balance = s.balance == -50 ? 50 : (s.balance == 50 ? 0 : -50);
    }
    if (b == 0xBF && c == 0xB6 && d == 0x49) {
        // The mask keeps the index within the eight routes that GetTVInfo copies out.
        uint8_t& source = s.signalSource[s.dtvRoute & 7];
        source = source == 1 ? 0 : 1;
    }
    if (b == 0xEE && c == 0x07 && d == 0xF8) s.pictureMode = 1;
}

// Undoes both effects of key code 0x40 0xEE 0x01, even when the answer is scripted.
int SimControl::DisableMMode() {
    JournalCall("DisableMMode");
    zz::sim::State().mMode = false;
    zz::sim::State().factoryData97 = 0;
    return Answer("DisableMMode", 0);
}
