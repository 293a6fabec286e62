/*
 * Sends one factory frame to the command manager on the simulated TV and records what comes out.
 * Run prepares the middleware, replaces the console with a recording stream, calls the frame
 * handler while capturing standard error, then cuts the recorded bytes into timed frames. The
 * simulator's state and the console pointer are global, so runs must follow one another, and each
 * one starts with a reset.
 */
#include "catalogue_run.h"

#include <stdio.h>

#include <utility>

#include "Capture.h"
#include "console.h"
#include "zz_oracle.h"

namespace zz::test::catalogue {

namespace {

// The console device of a run: keeps every byte and the driven clock's
// time of each write.
struct ConsoleRecord {
    std::string bytes;
    std::vector<std::pair<size_t, uint64_t>> writes;  // offset, time
};

// Notes the offset before appending, so each entry in writes points at the first byte of its own
// write. Returning n tells the stream that everything was taken.
ssize_t RecordWrite(void* pCookie, const char* pData, size_t n) {
    ConsoleRecord* pRecord = static_cast<ConsoleRecord*>(pCookie);
    pRecord->writes.emplace_back(pRecord->bytes.size(), zz::sim::VirtualMicros());
    pRecord->bytes.append(pData, n);
    return static_cast<ssize_t>(n);
}

// Finds the last write that starts at or before the offset. With writes at offset 0 (time 100) and
// offset 9 (time 250), offset 5 gives 100 and offset 9 gives 250. Offsets only grow, so the search
// can stop at the first larger one; with no writes the result is 0.
uint64_t TimeAt(const ConsoleRecord& record, size_t offset) {
    uint64_t at = 0;
    for (const auto& write : record.writes) {
        if (write.first > offset) break;
        at = write.second;
    }
    return at;
}

// Splits the console bytes into answer-layout frames; a frame whose bytes
// differ from what the tests' encoder makes of its status and text ends
// the split.
void SplitFrames(const ConsoleRecord& record, RowRun* pRun) {
    const std::string& bytes = record.bytes;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t left = bytes.size() - pos;
        const unsigned char length = left >= 3 ? static_cast<unsigned char>(bytes[pos + 2]) : 0;
        // The length byte counts everything in the frame but one byte. Four bytes come before the
        // text and one after it, so a text of 4 bytes has length 8 and takes 9 bytes in all. A
        // length below 4 would make the text size wrap around, so it is refused here; frames
        // already split off are kept.
        if (left < 5 || static_cast<unsigned char>(bytes[pos]) != 0xFF || length < 4 || left < length + 1u) {
            pRun->framesWhole = false;
            return;
        }
        SentFrame frame;
        frame.status = static_cast<unsigned char>(bytes[pos + 1]);
        frame.text = bytes.substr(pos + 4, length - 4u);
        frame.bytes = bytes.substr(pos, length + 1u);
        frame.atUs = TimeAt(record, pos);
        if (frame.bytes != zz::oracle::AnswerFrame(frame.status, frame.text)) {
            pRun->framesWhole = false;
            return;
        }
        pRun->frames.push_back(frame);
        pos += frame.bytes.size();
    }
}

// Operations the failing middleware refuses (answering 0), and the input
// getters it answers with an input nobody asked for.
const char* const kRefusingOps[] = {
    "CtlATV_DirectTuningATCmd",      "CtlDVBS_DirectTuningATCmd",  "CtlDVBT_DirectTuningATCmd",
    "CtlEnableUSBAutoDetection",     "CtlTeletextOnOffForUARTCmd", "GetADCResult",
    "GetATVManualTuneFinishChannel", "SetCtlDual1Dual2ForUARTCmd", "SetCtlMonoSteroForUARTCmd",
    "SetCtlVolMuteForUARTCmd",       "StartAPScanningForFactory",  "WakeOnWLAN_Testing",
    "WriteSerialNumForATCmd",        "ReadSerialNumForATCmd",      "GetManagerInformation",
};
const char* const kInputGetters[] = {"GetCurrentInputSource", "GetInputSouce"};
constexpr int kNoSuchInput = 99;

// Resets the simulator before setting anything, so scripts and results of the run before do not
// leak into this one.
void PrepareMiddleware(Middleware middleware) {
    zz::sim::Reset();
    zz::sim::JournalSleeps(true);
    zz::sim::SimState& state = zz::sim::State();
    switch (middleware) {
        case Middleware::kDone:
            break;
        case Middleware::kFailing:
            state.executingResultAfterAction = 0;
            for (const char* pOp : kRefusingOps) state.scripted[pOp] = [] { return 0; };
            for (const char* pOp : kInputGetters) state.scripted[pOp] = [] { return kNoSuchInput; };
            // Actions never report in this mode, so the release request is raised in advance to
            // end the waits for them.
            zz::sim::ReleaseFlag() = 1;
            break;
        case Middleware::kResultTwo:
            state.executingResultAfterAction = 2;
            break;
    }
}

}  // namespace

std::vector<SentFrame> RowRun::Answers() const {
    std::vector<SentFrame> answers;
    for (const SentFrame& frame : frames) {
        // Drops a frame equal to the acknowledge wherever it stands, not just the first one.
        if (frame.bytes != zz::oracle::AckFrame()) answers.push_back(frame);
    }
    return answers;
}

bool RowRun::GaveUp() const {
    // Relies on the exact wording of the diagnostic line; a change of that text must be made here
    // too.
    return diag.find("given up: the command channel is released") != std::string::npos;
}

const char* MiddlewareName(Middleware middleware) {
    switch (middleware) {
        case Middleware::kDone:
            return "done";
        case Middleware::kFailing:
            return "failing";
        case Middleware::kResultTwo:
            return "result 2";
    }
    return "?";
}

std::vector<CatalogueKey> Keys() { return zz::factory::CatalogueKeys(); }

std::string Describe(const CatalogueKey& key) {
    char text[64];
    snprintf(text, sizeof text, "cmd %02X idx %02X value %02X", key.cmd, key.idx, key.value);
    return text;
}

std::string RequestFor(const CatalogueKey& key, int value) {
    return zz::oracle::RequestFrame(key.cmd, key.idx, {value});
}

void CatalogueTest::SetUp() {
    SandboxTest::SetUp();
    m_manager = AT_CmdManager::GetInstance();
}

void CatalogueTest::TearDown() {
    // Lowered here as well as in Run, so the global flag does not stay raised for later tests.
    zz::sim::ReleaseFlag() = 0;
    zz::sim::JournalSleeps(false);
    SandboxTest::TearDown();
}

RowRun CatalogueTest::Run(const std::string& frame, Middleware middleware) {
    PrepareMiddleware(middleware);
    RowRun run;
    run.request = frame;

    ConsoleRecord record;
    cookie_io_functions_t io = {nullptr, RecordWrite, nullptr, nullptr};
    FILE* pConsole = fopencookie(&record, "w", io);
    // Without a buffer each write reaches RecordWrite at once and gets the clock's time of that
    // moment, not the time of a later flush.
    setvbuf(pConsole, nullptr, _IONBF, 0);
    g_pConsoleOut = pConsole;
    // Adds the 0xFF that the receive loop appends, in a writable copy, since the handler takes a
    // non-const pointer.
    std::string bytes = frame + '\xFF';
    run.diag = zz::test::CaptureStderr([&] {
        m_manager->FactoryCmdHandler(reinterpret_cast<unsigned char*>(&bytes[0]),
                                     static_cast<unsigned>(bytes.size()));
    });
    // Cleared before fclose, so the global never points at a closed stream.
    g_pConsoleOut = nullptr;
    fclose(pConsole);

    zz::sim::ReleaseFlag() = 0;
    run.console = record.bytes;
    SplitFrames(record, &run);
    run.journal = zz::sim::Journal();
    return run;
}

}  // namespace zz::test::catalogue
