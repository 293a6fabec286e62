// The simulator's --value options: what each form answers call by call,
// the same draws for the same seed, and the malformed ones refused.
#include <gtest/gtest.h>
#include <math.h>

#include "sim_values.h"

namespace {

std::vector<int> Calls(const std::string& text, size_t count, uint64_t seed = 1) {
    std::string getter, error;
    std::function<int()> next;
    EXPECT_TRUE(zz::sim::ParseValueOption(text, seed, &getter, &next, &error)) << text << ": " << error;
    std::vector<int> values;
    for (size_t i = 0; next && i < count; ++i) values.push_back(next());
    return values;
}

TEST(SimValues, EachFormCallByCall) {
    EXPECT_EQ(Calls("Y_Gain=128", 3), std::vector<int>({128, 128, 128}));
    EXPECT_EQ(Calls("Y_Gain=seq:120,125,131", 5), std::vector<int>({120, 125, 131, 131, 131}));
    EXPECT_EQ(Calls("Y_Gain=ramp:124,1.5", 5), std::vector<int>({124, 126, 127, 129, 130}));
    EXPECT_EQ(Calls("GetRDRVData=-3", 1), std::vector<int>({-3}));
}

TEST(SimValues, NormalIsSeededAndCentred) {
    const std::vector<int> a = Calls("Y_Gain=normal:128,2", 2000, 7);
    EXPECT_EQ(a, Calls("Y_Gain=normal:128,2", 2000, 7)) << "the same seed draws the same values";
    EXPECT_NE(a, Calls("Y_Gain=normal:128,2", 2000, 8));
    EXPECT_NE(a, Calls("Y_Offset=normal:128,2", 2000, 7)) << "two getters draw apart";
    double sum = 0, squares = 0;
    for (int v : a) sum += v;
    const double mean = sum / static_cast<double>(a.size());
    for (int v : a) squares += (v - mean) * (v - mean);
    const double sd = sqrt(squares / static_cast<double>(a.size() - 1));
    // Over 2000 draws the mean is within 0.25 of 128 (more than 5 standard errors)
    // and the spread near 2 (rounding adds 1/12 to the variance).
    EXPECT_NEAR(mean, 128, 0.25);
    EXPECT_NEAR(sd, 2.02, 0.2);
    EXPECT_EQ(Calls("Y_Gain=normal:128,0", 3), std::vector<int>({128, 128, 128}));
}

TEST(SimValues, MalformedOptionsAreRefused) {
    for (const char* text : {"Y_Gain", "=128", "1Y=128", "Y Gain=1", "Y_Gain=", "Y_Gain=abc", "Y_Gain=1,2",
                             "Y_Gain=seq:", "Y_Gain=seq:1,,2", "Y_Gain=ramp:1", "Y_Gain=normal:128",
                             "Y_Gain=normal:128,-1", "Y_Gain=uniform:1,2", "Y_Gain=1e99", "Y_Gain=nan"}) {
        std::string getter, error;
        std::function<int()> next;
        EXPECT_FALSE(zz::sim::ParseValueOption(text, 1, &getter, &next, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
