// The golden journal of the factory catalogue: every entry run on the
// simulated TV with the middleware carrying it out, failing, and reporting
// the result 2, and once more with a value the entry refuses (or, where
// the entry takes a parameter, another parameter). What each run put on the
// console (answer frames with their times on the driven clock, standard
// error) and the middleware calls it made are written as text and compared
// with tests/golden/factory_catalogue.txt. A deliberate change regenerates
// the file (scripts/regen-golden.sh, or ZZ_REGENERATE_GOLDEN=1) and is
// reviewed as its diff.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "catalogue_run.h"

namespace {

using namespace zz::test::catalogue;

std::string HexOf(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
        out += b;
    }
    return out;
}

// Printable ASCII; a backslash doubled, LF as \n, other bytes as \xNN.
std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out;
}

std::string Seconds(uint64_t us) {
    char b[32];
    snprintf(b, sizeof b, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
             static_cast<unsigned long long>(us % 1000000));
    return b;
}

std::string Heading(const CatalogueKey& key, const char* pScenario) {
    return "== " + Describe(key) + ": " + pScenario + "\n";
}

// What one run did as text: one line per frame, per line of standard error
// and per middleware call.
std::string Body(const RowRun& run) {
    std::ostringstream out;
    out << "request " << HexOf(run.request) << "\n";
    for (const SentFrame& frame : run.frames) {
        out << "frame @" << Seconds(frame.atUs) << " " << HexOf(frame.bytes) << "  # status " << frame.status
            << " \"" << Escaped(frame.text) << "\"\n";
    }
    if (!run.framesWhole) out << "console " << HexOf(run.console) << "  # not whole frames\n";
    size_t begin = 0;
    while (begin < run.diag.size()) {
        size_t end = run.diag.find('\n', begin);
        end = end == std::string::npos ? run.diag.size() : end + 1;
        out << "stderr " << Escaped(run.diag.substr(begin, end - begin)) << "\n";
        begin = end;
    }
    for (const std::string& line : run.journal) out << "call " << line << "\n";
    return out.str();
}

// The entries of one catalogue key. A run of a failing or result-2
// middleware that did exactly what the done run did says so in one line.
using Runner = std::function<RowRun(const std::string& frame, Middleware middleware)>;
std::string KeyEntries(const CatalogueKey& key, const Runner& run) {
    const std::string request = RequestFor(key, key.value);
    const std::string done = Body(run(request, Middleware::kDone));
    std::string out = Heading(key, MiddlewareName(Middleware::kDone)) + done;
    for (Middleware middleware : {Middleware::kFailing, Middleware::kResultTwo}) {
        const std::string body = Body(run(request, middleware));
        out += Heading(key, MiddlewareName(middleware)) + (body == done ? "same as done\n" : body);
    }
    // A value no entry of a selecting group lists, or 1 where the entry
    // wants 0 or reads a parameter.
    const int other = key.valueSelects ? 0xEE : 1;
    out += Heading(key, key.valueSelects ? "value EE" : "value 01") +
           Body(run(RequestFor(key, other), Middleware::kDone));
    return out;
}

// The entries of a journal text, each with its heading line.
std::vector<std::string> Entries(const std::string& text) {
    std::vector<std::string> entries;
    size_t pos = text.find("== ");
    while (pos != std::string::npos) {
        size_t next = text.find("\n== ", pos);
        size_t end = next == std::string::npos ? text.size() : next + 1;
        entries.push_back(text.substr(pos, end - pos));
        pos = next == std::string::npos ? next : next + 1;
    }
    return entries;
}

const char kHeader[] =
    "# The factory catalogue on the simulated TV: every entry with the middleware\n"
    "# carrying it out (done), failing, reporting the result 2, and with a refused or\n"
    "# other first value. Regenerate with scripts/regen-golden.sh; review the diff.\n";

class FactoryGoldenTest : public CatalogueTest {};

TEST_F(FactoryGoldenTest, EveryEntryDoesWhatTheGoldenJournalRecords) {
    std::string journal = kHeader;
    const Runner run = [this](const std::string& frame, Middleware middleware) {
        return Run(frame, middleware);
    };
    for (const CatalogueKey& key : Keys()) journal += KeyEntries(key, run);

    const char* pRegenerate = getenv("ZZ_REGENERATE_GOLDEN");
    if (pRegenerate != nullptr && *pRegenerate != '\0' && *pRegenerate != '0') {
        std::ofstream out(ZZ_GOLDEN_FILE, std::ios::binary | std::ios::trunc);
        out << journal;
        ASSERT_TRUE(out.good()) << "cannot write " << ZZ_GOLDEN_FILE;
        printf("wrote %s\n", ZZ_GOLDEN_FILE);
        return;
    }

    std::ifstream in(ZZ_GOLDEN_FILE, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden journal at " << ZZ_GOLDEN_FILE << "; run scripts/regen-golden.sh";
    std::stringstream golden;
    golden << in.rdbuf();
    if (golden.str() == journal) return;

    // Name the entries that differ, the first few in full.
    const std::vector<std::string> expected = Entries(golden.str());
    const std::vector<std::string> actual = Entries(journal);
    EXPECT_EQ(expected.size(), actual.size()) << "number of entries";
    int shown = 0;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] == actual[i]) continue;
        if (++shown > 5) {
            ADD_FAILURE() << "more entries differ";
            break;
        }
        ADD_FAILURE() << "golden:\n" << expected[i] << "now:\n" << actual[i];
    }
    ADD_FAILURE() << "the catalogue differs from " << ZZ_GOLDEN_FILE
                  << "; if the change is meant, run scripts/regen-golden.sh and review the diff";
}

}  // namespace
