#include "TestSuite_KeyShortPress_Cmd.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "zz_os.h"

namespace {

constexpr char kKeyMapPath[] = "/config/mufirkeymap";

// A key map line: the marker, then the infrared code ("0x" and two digits)
// starting 9 characters after the marker's start, and the test key code (up
// to 6 characters) starting 36 characters after it.
constexpr char kMarker[] = "keycode  0x";
constexpr size_t kIRCodeOffset = 9;
constexpr size_t kIRCodeLength = 4;
constexpr size_t kTestCodeOffset = 36;
constexpr size_t kTestCodeLength = 6;

}  // namespace

TestSuite_KeyShortPress_Cmd::TestSuite_KeyShortPress_Cmd() {}

TestSuite_KeyShortPress_Cmd::~TestSuite_KeyShortPress_Cmd() {}

int32_t TestSuite_KeyShortPress_Cmd::Hex2Long(const char* pText) {
    return static_cast<int32_t>(strtol(pText, nullptr, 16));
}

void TestSuite_KeyShortPress_Cmd::LoadKeyMap() {
    FILE* pFile = zz::os::OpenFile(kKeyMapPath, "r");
    if (pFile == nullptr) {
        fprintf(stderr, "error open %s\n", kKeyMapPath);
        return;
    }
    // getline grows its buffer to the longest line, so no line is split.
    char* pLine = nullptr;
    size_t capacity = 0;
    ssize_t s32Length;
    while ((s32Length = getline(&pLine, &capacity, pFile)) >= 0) {
        std::string line(pLine, static_cast<size_t>(s32Length));
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        const size_t pos = line.find(kMarker);
        if (pos == std::string::npos || line.size() <= pos + kTestCodeOffset) {
            continue;
        }
        const int32_t s32IRCode = Hex2Long(line.substr(pos + kIRCodeOffset, kIRCodeLength).c_str());
        const int32_t s32TestCode = Hex2Long(line.substr(pos + kTestCodeOffset, kTestCodeLength).c_str());
        m_KeyMap.emplace(s32TestCode, s32IRCode);
    }
    free(pLine);
    fclose(pFile);
}

bool TestSuite_KeyShortPress_Cmd::ProcessATCommand(AT_CMD cmd) {
    // Read on every command, so keys added to the file meanwhile are found.
    LoadKeyMap();
    const auto it = m_KeyMap.find(cmd.s32SubType);
    if (it == m_KeyMap.end()) {
        return false;
    }
    return SendIRKey(static_cast<unsigned char>(it->second), 0);
}

// Placeholder: no middleware call; AT_CmdManager::SendIRKey is the
// operation that reaches the IR device.
bool TestSuite_KeyShortPress_Cmd::SendIRKey(unsigned char, unsigned char) { return false; }
