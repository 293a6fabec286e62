/*
 * Routes the recorder's test commands through a table that covers an unbroken range of subtypes,
 * although only nine of them have an operation. ProcessATCommand names the lowest subtype, the
 * dispatcher finds the row, and the operation's bool becomes the result of the command.
 */
#include "TestSuite_PVR_Cmd.h"

#include "suites/SuiteDispatch.h"
#include "suites/SuiteRangeDispatch.h"

namespace {

using zz::suite::Call;
using zz::suite::kGap;
using zz::suite::SuiteRow;
using V = TestSuite_PVR_Cmd;

// The recorder's subtypes run from 5 to 56.
constexpr int32_t kLowestSubtype = 5;

// One row per subtype, from 5 on: the operation that serves it. Subtypes 6
// to 48 are not used.
constexpr SuiteRow<V> kRows[] = {
    {5, Call<&V::PVRRecordStop>},
    {6, kGap<V>},
    {7, kGap<V>},
    {8, kGap<V>},
    {9, kGap<V>},
    {10, kGap<V>},
    {11, kGap<V>},
    {12, kGap<V>},
    {13, kGap<V>},
    {14, kGap<V>},
    {15, kGap<V>},
    {16, kGap<V>},
    {17, kGap<V>},
    {18, kGap<V>},
    {19, kGap<V>},
    {20, kGap<V>},
    {21, kGap<V>},
    {22, kGap<V>},
    {23, kGap<V>},
    {24, kGap<V>},
    {25, kGap<V>},
    {26, kGap<V>},
    {27, kGap<V>},
    {28, kGap<V>},
    {29, kGap<V>},
    {30, kGap<V>},
    {31, kGap<V>},
    {32, kGap<V>},
    {33, kGap<V>},
    {34, kGap<V>},
    {35, kGap<V>},
    {36, kGap<V>},
    {37, kGap<V>},
    {38, kGap<V>},
    {39, kGap<V>},
    {40, kGap<V>},
    {41, kGap<V>},
    {42, kGap<V>},
    {43, kGap<V>},
    {44, kGap<V>},
    {45, kGap<V>},
    {46, kGap<V>},
    {47, kGap<V>},
    {48, kGap<V>},
    {49, Call<&V::PVRSelectDevice>},
    {50, Call<&V::PVROneTouchRecord>},
    {51, Call<&V::PVRSetTimeShiftFileSize>},
    {52, Call<&V::PVRAlwaysTimeShift>},
    {53, Call<&V::PVRStartPaddingTime>},
    {54, Call<&V::PVREndPaddingTime>},
    {55, Call<&V::PVRDeviceTest>},
    {56, Call<&V::PVRFormatDevice>},
};
// The range has 56 - 5 + 1 = 52 rows, 43 of them gaps. The gaps cannot be dropped to shorten the
// table, because the rows must follow on from one another.
static_assert(zz::suite::IsDenseFrom<kLowestSubtype>(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_PVR_Cmd::TestSuite_PVR_Cmd() {}

TestSuite_PVR_Cmd::~TestSuite_PVR_Cmd() {}

// Uses the same constant as the check above. Subtype 49 thus belongs to position 49 - 5 = 44,
// PVRSelectDevice.
bool TestSuite_PVR_Cmd::ProcessATCommand(AT_CMD cmd) {
    return zz::suite::DispatchFrom<kLowestSubtype>(*this, kRows, cmd);
}

// The operations are placeholders on this TV: they change nothing and report
// failure.
bool TestSuite_PVR_Cmd::PVRSelectDevice() { return false; }
bool TestSuite_PVR_Cmd::PVROneTouchRecord() { return false; }
// Serves subtype 5, far from the other operations, which fill 49 to 56.
bool TestSuite_PVR_Cmd::PVRRecordStop() { return false; }
// Like the other operations here it takes no argument, so a size sent with the command does not
// reach it.
bool TestSuite_PVR_Cmd::PVRSetTimeShiftFileSize() { return false; }
bool TestSuite_PVR_Cmd::PVRAlwaysTimeShift() { return false; }
bool TestSuite_PVR_Cmd::PVRStartPaddingTime() { return false; }
bool TestSuite_PVR_Cmd::PVREndPaddingTime() { return false; }
bool TestSuite_PVR_Cmd::PVRDeviceTest() { return false; }
bool TestSuite_PVR_Cmd::PVRFormatDevice() { return false; }
