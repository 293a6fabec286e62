// Runs the entries of the factory catalogue one frame at a time on the
// simulated TV, as the receive loop hands a frame over, and records what
// a PC would see: the bytes on the console device with the driven clock's
// time of each answer frame, the diagnostic lines on standard error, and
// the middleware calls (sleeps included).
#ifndef ZZ_TESTS_CATALOGUE_RUN_H
#define ZZ_TESTS_CATALOGUE_RUN_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "ConsoleFixture.h"
#include "factory/FactoryCatalogue.h"
#include "zz_sim.h"

namespace zz::test::catalogue {

using zz::factory::CatalogueKey;

// One frame in the answer layout as it left the TV.
struct SentFrame {
    int status = 0;
    std::string text;
    std::string bytes;
    uint64_t atUs = 0;  // driven clock when its first byte was written
};

struct RowRun {
    std::string request;               // the frame sent, without the 0xFF the loop appends
    std::string console;               // every byte written to the console device
    std::vector<SentFrame> frames;     // the console bytes as frames, acknowledge included
    bool framesWhole = true;           // false when bytes were left that make no frame
    std::string diag;                  // standard error
    std::vector<std::string> journal;  // middleware calls and sleeps
    // The answer frames after the acknowledge.
    std::vector<SentFrame> Answers() const;
    // True when a wait of the command was given up for the release request.
    bool GaveUp() const;
};

// How the simulated middleware behaves during a run.
enum class Middleware {
    kDone,      // every action is carried out and reported at once
    kFailing,   // actions never report, setters and tunings refuse, the
                // inputs are not the ones asked for; the release request
                // ends the waits
    kResultTwo  // actions report the executing result 2
};
const char* MiddlewareName(Middleware middleware);

// Every entry of the catalogue, with the frame that reaches it.
std::vector<CatalogueKey> Keys();
std::string Describe(const CatalogueKey& key);
// The frame of a key: code, index and its one value byte.
std::string RequestFor(const CatalogueKey& key, int value);

class CatalogueTest : public zz::test::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh middleware in the given behaviour, the clock at 0, then the
    // frame through the frame handler.
    RowRun Run(const std::string& frame, Middleware middleware);

    AT_CmdManager* m_manager = nullptr;
};

}  // namespace zz::test::catalogue

#endif
