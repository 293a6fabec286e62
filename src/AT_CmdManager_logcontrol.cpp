// The ring log's level and target, set from the serial console.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AT_CmdManager.h"
#include "console.h"

namespace {

const char kLogLevel[] = "loglevel";
const char kLogTarget[] = "logtarget";
const char kLevelCmdFormat[] = "echo %d > /sys/class/misc/ringlog/log_level_write";
const int kLevelMin = 1;
const int kLevelMax = 4;
// A target word is cut to this many characters, and its last one dropped
// (the line's terminator when the target ends the line).
const size_t kTargetKeep = 9;

// Only the start of the line is compared, with case, so whatever follows the word does not matter
// here.
bool HasPrefix(const unsigned char* pLine, const char* pPrefix) {
    return strncmp(reinterpret_cast<const char*>(pLine), pPrefix, strlen(pPrefix)) == 0;
}

// The second blank-separated word of the line, copied into pWord; false
// when there is none.
bool SecondWord(const unsigned char* pLine, char* pWord, size_t size) {
    // strtok_r writes terminators into its input. The copy keeps the line whole, because
    // MainCmdHandler passes it on to CmdParser when the log control parser returns 0.
    char copy[AT_CMD_LINE_SIZE];
    snprintf(copy, sizeof copy, "%s", reinterpret_cast<const char*>(pLine));
    char* pSave = nullptr;
    if (strtok_r(copy, " ", &pSave) == nullptr) return false;
    char* pSecond = strtok_r(nullptr, " ", &pSave);
    if (pSecond == nullptr) return false;
    snprintf(pWord, size, "%s", pSecond);
    return true;
}

// Returns 1 only after a level from 1 to 4 was sent to the ring log. strtol stops at the first
// non-digit, so a trailing CR does no harm, and a word without leading digits gives 0, which is
// out of range.
int SetLogLevel(const unsigned char* pLine) {
    char word[AT_CMD_LINE_SIZE];
    if (!SecondWord(pLine, word, sizeof word)) {
        fprintf(stderr, "%s\n", zz::text::kLogLevelUnknown);
        return 0;
    }
    long level = strtol(word, nullptr, 10);
    fprintf(stderr, "%s%d\n", zz::text::kLogLevel, static_cast<int>(level));
    // The range check comes before the shell command is built, so only a number from 1 to 4 is put
    // into it.
    if (level < kLevelMin || level > kLevelMax) return 0;
    char command[64];
    snprintf(command, sizeof command, kLevelCmdFormat, static_cast<int>(level));
    zz::RunSystemCmd(command);
    return 1;
}

struct TargetRow {
    const char* pName;
    const char* pMessage;
    const char* pSerialCmd;
};

int SetLogTarget(const unsigned char* pLine) {
    static const TargetRow kTargets[] = {
        {"tty", zz::text::kLogTargetTty, zz::kCmdRingLogSerialOn},
        {"ram", zz::text::kLogTargetRam, zz::kCmdRingLogSerialOff},
    };
    char word[AT_CMD_LINE_SIZE] = "";
    // Without a second word the buffer stays empty, and the search below ends in the
    // unknown-target message.
    SecondWord(pLine, word, sizeof word);
    fprintf(stderr, "%s[%s]\n", zz::text::kLogTarget, word);
    if (strlen(word) > kTargetKeep) word[kTargetKeep] = '\0';
    size_t kept = strlen(word);
    // With "tty" and a CR, four characters are kept and dropping the last leaves "tty" for the
    // table. An empty word is skipped, as kept - 1 would wrap around.
    if (kept != 0) word[kept - 1] = '\0';
    for (const TargetRow& row : kTargets) {
        if (strcmp(word, row.pName) == 0) {
            fprintf(stderr, "%s\n", row.pMessage);
            zz::RunSystemCmd(zz::kCmdRingLogWriteOn);
            zz::RunSystemCmd(row.pSerialCmd);
            return 1;
        }
    }
    fprintf(stderr, "%s\n", zz::text::kLogTargetUnknown);
    return 0;
}

}  // namespace

bool AT_CmdManager::IsLogControlCmd() {
    return HasPrefix(m_CmdLine, kLogLevel) || HasPrefix(m_CmdLine, kLogTarget);
}

// A result of 0 does not end the handling: MainCmdHandler then offers the same line to CmdParser.
int AT_CmdManager::LogControlCmdParser(unsigned char* pLine, U16 /*u16Length*/) {
    if (HasPrefix(pLine, kLogLevel)) return SetLogLevel(pLine);
    if (HasPrefix(pLine, kLogTarget)) return SetLogTarget(pLine);
    return 0;
}
