// Version self-check: has the middleware write the version record and
// answers its 33 texts in five answers.
#include <stdio.h>
#include <string.h>

#include "FactoryCatalogue.h"
#include "kapi_system.h"
#include "zz_os.h"

namespace zz::factory {

namespace {

const char kVersionRecordPath[] = "/OAD/ATCmdVersionCheck.txt";
const size_t kRecordSize = 1230;
const size_t kVersionAnswerSize = 1024;
const uint32_t kQueryWindowMs = 500;
// The query window is measured on the middleware's clock; the thread naps
// this long between looks instead of spinning on the CPU.
const unsigned long kQueryNapUs = 10000;

// One NUL-terminated text of the record and the answer (1 to 5) it goes in.
struct VersionSlot {
    uint16_t offset;
    uint8_t size;
    uint8_t answer;
};

// clang-format off
constexpr VersionSlot kSlots[] = {
    {   0, 20, 1}, {  20, 30, 1}, {  50, 30, 1}, {  80, 50, 1}, { 130, 50, 1}, { 180, 50, 1}, { 230, 40, 1},
    { 270, 30, 2}, { 300, 30, 2}, { 330, 30, 2}, { 360, 30, 2}, { 390, 30, 2},
    { 420, 30, 3}, { 450, 30, 3}, { 480, 30, 3}, { 510, 30, 3}, { 540, 30, 3}, { 570, 30, 3},
    { 600, 30, 4}, { 630, 30, 4}, { 660, 50, 4}, { 710, 50, 4}, { 760, 40, 4}, { 800, 40, 4}, { 840, 30, 4}, { 870, 30, 4},
    { 900, 30, 5}, { 930, 50, 5}, { 980, 50, 5}, {1030, 50, 5}, {1080, 50, 5}, {1130, 50, 5}, {1180, 50, 5},
};
// clang-format on
const uint8_t kAnswerCount = 5;
// Slots shown on the console once the record is read (numbered from 1).
const size_t kConsoleSlotFirst = 7;
const size_t kConsoleSlotSecond = 21;

constexpr bool SlotsFollowEachOther() {
    size_t next = 0;
    for (const VersionSlot& slot : kSlots) {
        if (slot.offset != next) return false;
        next += slot.size;
    }
    return next == kRecordSize;
}
static_assert(SlotsFollowEachOther(), "the version slots must tile the record");

// The text of a slot, never read past the slot even when its NUL is missing.
size_t SlotLength(const char* pRecord, const VersionSlot& slot) {
    return strnlen(pRecord + slot.offset, slot.size);
}

// Waits until the middleware reports the record written (SetATCmdInfo),
// looking once per 500 ms window of the middleware's clock. False when the
// channel is released before that.
bool WaitForVersionRecord(AT_CmdManager& m) {
    for (;;) {
        const uint32_t start = kapi_time_utility::GetTime0();
        while (kapi_time_utility::TimeDiffFromNow0(start) <= kQueryWindowMs) zz::os::SleepUs(kQueryNapUs);
        // Set by the middleware's own thread through SetATCmdInfo.
        if (__atomic_load_n(&m.m_u8ATCmdInfo, __ATOMIC_ACQUIRE) != 0) return true;
        if (ReleaseRequested()) return false;
    }
}

}  // namespace

bool VersionSelfCheck(AT_CmdManager& m, const FACTORY_CMD& cmd) {
    if (cmd.CmdValue[0] != 0) return false;
    Line("Versions-Self Check (Direct)\n");
    Tv()->GetManagerInformation();
    if (!WaitForVersionRecord(m)) {
        NoteGivenUp("version query");
        return false;
    }
    Line("~~ Stop Query\n");
    __atomic_store_n(&m.m_u8ATCmdInfo, 0, __ATOMIC_RELEASE);

    FILE* pFile = zz::os::OpenFile(kVersionRecordPath, "rb");
    if (pFile == nullptr) {
        Line("~~ File2 open failed !!  \n");
        return false;
    }
    Line("~~ File open successed !!  \n");
    // A short record leaves the missing slots empty.
    char record[kRecordSize];
    memset(record, 0, sizeof record);
    if (fread(record, 1, sizeof record, pFile) != sizeof record) {
        fprintf(stderr, "~~ [%s] version record shorter than %zu bytes\n", kFunctionName, sizeof record);
    }
    const VersionSlot& first = kSlots[kConsoleSlotFirst - 1];
    const VersionSlot& second = kSlots[kConsoleSlotSecond - 1];
    fprintf(stderr, "~~4 %.*s, %.*s \n", static_cast<int>(SlotLength(record, first)), record + first.offset,
            static_cast<int>(SlotLength(record, second)), record + second.offset);
    fclose(pFile);

    for (uint8_t answer = 1; answer <= kAnswerCount; ++answer) {
        char text[kVersionAnswerSize];
        memset(text, 0, sizeof text);
        for (const VersionSlot& slot : kSlots) {
            if (slot.answer == answer)
                AppendBounded(text, sizeof text, record + slot.offset, SlotLength(record, slot));
        }
        Respond(m, text, UART_STATUS_DONE);
    }
    return true;
}

}  // namespace zz::factory
