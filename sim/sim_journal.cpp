// Journal of middleware calls and the scriptable state of the simulated TV.
#include <stdio.h>

#include <deque>

#include "zz_sim.h"

namespace {

std::mutex g_journalMutex;
std::deque<std::string> g_journal;
size_t g_journalLimit = 0;
FILE* g_journalFile = nullptr;

zz::sim::SimState* g_state = new zz::sim::SimState();  // lives for the process

void JournalSleep(unsigned long micros) { zz::sim::JournalAppend("SleepUs " + std::to_string(micros)); }

// The journal text of a line: printable ASCII as it is, the backslash
// doubled, every other byte escaped ("\n", "\r", "\t", "\xHH"), so one call
// is always one line and an argument cannot forge a line of its own.
std::string JournalText(const std::string& line) {
    std::string text;
    text.reserve(line.size());
    for (unsigned char c : line) {
        switch (c) {
            case '\\':
                text += "\\\\";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    text += static_cast<char>(c);
                } else {
                    char hex[5];
                    snprintf(hex, sizeof hex, "\\x%02x", c);
                    text += hex;
                }
        }
    }
    return text;
}

}  // namespace

namespace zz::sim {

std::vector<std::string> Journal() {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    return std::vector<std::string>(g_journal.begin(), g_journal.end());
}

void ClearJournal() {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    g_journal.clear();
}

void JournalAppend(const std::string& line) {
    std::string text = JournalText(line);
    std::lock_guard<std::mutex> lock(g_journalMutex);
    g_journal.push_back(text);
    if (g_journalLimit != 0 && g_journal.size() > g_journalLimit) g_journal.pop_front();
    if (g_journalFile != nullptr) {
        fprintf(g_journalFile, "%s\n", text.c_str());
        fflush(g_journalFile);
    }
}

void SetJournalFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    if (g_journalFile != nullptr) fclose(g_journalFile);
    g_journalFile = path.empty() ? nullptr : fopen(path.c_str(), "a");
}

void SetJournalMemoryLimit(size_t lines) {
    std::lock_guard<std::mutex> lock(g_journalMutex);
    g_journalLimit = lines;
    while (g_journalLimit != 0 && g_journal.size() > g_journalLimit) g_journal.pop_front();
}

void JournalSleeps(bool on) { ObserveSleeps(on ? &JournalSleep : nullptr); }

SimState& State() { return *g_state; }

std::atomic<int>& ReleaseFlag() {
    static std::atomic<int> flag{0};
    return flag;
}

void Reset() {
    *g_state = SimState();
    ReleaseFlag() = 0;
    ClearJournal();
    ResetOs();
}

bool Scripted(const char* op, int* pValue) {
    auto it = g_state->scripted.find(op);
    if (it == g_state->scripted.end()) return false;
    *pValue = it->second();
    return true;
}

}  // namespace zz::sim
