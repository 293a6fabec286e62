// The PC client's knowledge of how each factory command answers, checked
// against what the simulated TV does: every entry of the TV's catalogue is
// run once with the middleware carrying it out and once with it failing,
// and the client's expectation for that code, index and value must match
// the number of answer frames, the silence on failure and the time the TV
// takes on the driven clock before it answers.
#include <gtest/gtest.h>

#include <sstream>

#include "catalogue_run.h"
#include "pc_protocol.h"

namespace {

using namespace zz::test::catalogue;

// The pause the TV makes after every answer frame before the next step.
constexpr uint64_t kAnswerPauseUs = 1000000;

std::string Timeline(const std::vector<SentFrame>& answers) {
    std::ostringstream out;
    for (const SentFrame& a : answers)
        out << " @" << a.atUs << "us status " << a.status << " \"" << a.text << "\"";
    return out.str();
}

class FactoryTieTest : public CatalogueTest {};

TEST_F(FactoryTieTest, ThePcSideExpectsWhatTheTvDoesForEveryCatalogueEntry) {
    const std::vector<CatalogueKey> keys = Keys();
    ASSERT_FALSE(keys.empty());
    for (const CatalogueKey& key : keys) {
        SCOPED_TRACE(Describe(key));
        const zz::pc::FactoryAnswers expect = zz::pc::LookUpFactoryAnswers(key.cmd, key.idx, key.value);
        const RowRun done = Run(RequestFor(key, key.value), Middleware::kDone);
        const RowRun failing = Run(RequestFor(key, key.value), Middleware::kFailing);
        ASSERT_TRUE(done.framesWhole && failing.framesWhole) << "console bytes that are not frames";
        ASSERT_FALSE(done.frames.empty()) << "the TV did not acknowledge the frame";
        const std::vector<SentFrame> answers = done.Answers();
        const std::vector<SentFrame> failed = failing.Answers();
        const std::string seen = "done:" + Timeline(answers) + "\nfailing:" + Timeline(failed);

        // How many answers the client waits for.
        if (expect.untilQuiet) {
            EXPECT_GE(answers.size(), 1u) << seen;
        } else {
            EXPECT_EQ(answers.size(), static_cast<size_t>(expect.count)) << seen;
        }

        // Silence is the failure verdict exactly where the TV answers when
        // the action works and says nothing when it fails. Elsewhere a
        // failing action still answers as many frames (a wait given up for
        // the release request has no failure answer to compare).
        const bool silentOnFailure = !answers.empty() && failed.empty() && !failing.GaveUp();
        EXPECT_EQ(expect.silentOnFailure, silentOnFailure) << seen;
        if (!expect.silentOnFailure && !expect.untilQuiet && !failing.GaveUp()) {
            EXPECT_EQ(failed.size(), static_cast<size_t>(expect.count)) << seen;
        }

        // The client allows extraWaitS seconds beyond its usual answer time
        // for the first answer; the TV's time before it, in whole seconds,
        // is that allowance. Later answers follow one pause apart.
        if (!answers.empty()) {
            EXPECT_EQ(answers[0].atUs / 1000000, expect.extraWaitS) << seen;
            for (size_t i = 1; i < answers.size(); ++i) {
                EXPECT_EQ((answers[i].atUs - answers[i - 1].atUs - kAnswerPauseUs) / 1000000, 0u) << seen;
            }
        }
    }
}

}  // namespace
