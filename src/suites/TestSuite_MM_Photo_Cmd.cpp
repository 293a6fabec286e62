/*
 * Serves the photo viewer's test commands: ProcessATCommand hands the command to a table with one
 * row per subtype, and the row's function picks the arguments and calls the matching operation on
 * the suite. A rotation or zoom step first reads the current state from the suite and derives the
 * next value from it, so its getter runs before its setter. The operations answer with an int32_t
 * in which 0 stands for failure, and the row turns that into the bool the dispatcher expects. No
 * state is kept in this code between two commands.
 */
#include "TestSuite_MM_Photo_Cmd.h"

#include "suites/MediaPlayer.h"
#include "suites/SuiteDispatch.h"
#include "suites/SuiteRangeDispatch.h"

namespace {

using Photo = TestSuite_MM_Photo_Cmd;
using zz::media::LabelOnly;
using zz::media::LabelOp;
using zz::media::LabelOpP0;
using zz::media::Op;
using zz::media::OpP0;
using zz::media::StepZoom;
using zz::suite::ArgFromParam;
using zz::suite::kGap;
using zz::suite::SuiteRow;

// Has to stay a compile-time constant, because the rows pass it as a template argument. It tells
// the operations shared with music, such as MMPlay, which medium is meant.
constexpr EN_AT_MEDIA_BROWSER_MEDIA_TYPE kPhoto = E_AT_MEDIA_BROWSER_MEDIA_TYPE_PHOTO;
// Background music of a slide show.
constexpr EN_AT_MEDIA_BROWSER_MEDIA_TYPE kMusic = E_AT_MEDIA_BROWSER_MEDIA_TYPE_MUSIC;

// The labels are named arrays because a string literal cannot be used directly as a template
// argument, while an array with static storage can.
constexpr char kInitLabel[] = "EN_AUTO_TEST_MM_PHOTO_INIT:";
constexpr char kStartPlayLabel[] = "EN_AUTO_TEST_MM_PHOTO_START_PLAY:";
constexpr char kPauseLabel[] = "EN_AUTO_TEST_MM_PHOTO_PAUSE:";
constexpr char kResumeLabel[] = "EN_AUTO_TEST_MM_PHOTO_RESUME:";
constexpr char kStopLabel[] = "EN_AUTO_TEST_MM_PHOTO_STOP:";
constexpr char kPrevLabel[] = "EN_AUTO_TEST_MM_PHOTO_PREV:";
constexpr char kNextLabel[] = "EN_AUTO_TEST_MM_PHOTO_NEXT:";
constexpr char kEnlargeLabel[] = "EN_AUTO_TEST_MM_PHOTO_ENLARGE:";
constexpr char kShrinkLabel[] = "EN_AUTO_TEST_MM_PHOTO_SHRINK:";
constexpr char kRotateLeftLabel[] = "EN_AUTO_TEST_MM_PHOTO_ROTATE_L:";
constexpr char kRotateRightLabel[] = "EN_AUTO_TEST_MM_PHOTO_ROTATE_R:";
constexpr char kSwitchBgmLabel[] = "EN_AUTO_TEST_MM_PHOTO_SWITCH_BGM:";
constexpr char kSwitchRepeatLabel[] = "EN_AUTO_TEST_MM_PHOTO_SWITCH_REPEAT:";
constexpr char kMoveLabel[] = "EN_AUTO_TEST_MM_PHOTO_MOVE:";
// The space and newline at the end are part of the text, as is the space at the end of the exit
// label.
constexpr char kDriveFolderFileLabel[] = "EN_AUTO_TEST_MM_PHOTO_DRIVE_FOLDER_FILE: \n";
constexpr char kExitLabel[] = "EN_AUTO_TEST_MM_PHOTO_EXIT: ";

// Writes the label, then rotates from the angle the viewer reports to the
// next one.
template <EN_AT_MEDIA_BROWSER_DEGREE (*pNext)(int32_t), const char* pLabel>
bool Rotate(Photo& photo, const AT_CMD&) {
    // Written before the angle is read, so the label appears even when the rotation then fails.
    zz::media::WriteText(pLabel);
    // The reported angle goes through pNext, and the result is the angle to set. With the getter's
    // 0, pNext(0) chooses the angle, MMRotateWindow returns 0, and 0 != 0 makes the command fail.
    return photo.MMRotateWindow(kPhoto, pNext(photo.MMGetRotateDegree(kPhoto))) != 0;
}

// One row per subtype from 0: the label is written before the operation is
// called, except that a zoom step reads the scale first. Drive, folder and
// file selection and exit have no operation on the photo viewer: they write
// their label and are refused.
constexpr SuiteRow<Photo> kRows[] = {
    {0, LabelOp<kInitLabel, &Photo::MM_PlayerInit, kPhoto>},
    {1, LabelOp<kStartPlayLabel, &Photo::MMPlay, kPhoto>},
    {2, LabelOp<kPauseLabel, &Photo::MMSetTrickMode, E_AT_MEDIA_BROWSER_TRICK_PAUSE>},
    {3, LabelOp<kResumeLabel, &Photo::MMSetTrickMode, E_AT_MEDIA_BROWSER_TRICK_NORMAL>},
    {4, LabelOp<kStopLabel, &Photo::MMStop>},
    {5, LabelOp<kPrevLabel, &Photo::MMPlayPrevFile>},
    {6, LabelOp<kNextLabel, &Photo::MMPlayNextFile>},
    {7, StepZoom<Photo, kPhoto, zz::media::NextLargerZoom, kEnlargeLabel>},
    {8, StepZoom<Photo, kPhoto, zz::media::NextSmallerZoom, kShrinkLabel>},
    {9, Rotate<zz::media::NextAngleUp, kRotateLeftLabel>},
    {10, Rotate<zz::media::NextAngleDown, kRotateRightLabel>},
    {11, LabelOp<kSwitchBgmLabel, &Photo::MMPlay, kMusic>},
    {12, LabelOpP0<kSwitchRepeatLabel, &Photo::MMSetRepeatMode, kPhoto>},
    {13,
     [](Photo& s, const AT_CMD& c) {
         // Only the direction comes from the command, as P0; the distance is the fixed kMoveStep.
         zz::media::WriteText(kMoveLabel);
         return s.MMMoveWindow(kPhoto, ArgFromParam<EN_AT_MEDIA_BROWSER_MOVE_DIRECTION>(c.s64Param[0]),
                               zz::media::kMoveStep) != 0;
     }},
    {14, kGap<Photo>},
    {15, kGap<Photo>},
    {16, LabelOnly<kDriveFolderFileLabel, Photo>},
    {17, LabelOnly<kExitLabel, Photo>},
    {18, OpP0<&Photo::MM_PhotoInterfaceInit>},
    {19, Op<&Photo::MM_PhotoInterfaceStartPlay>},
    {20, Op<&Photo::MM_PhotoInterfaceStop>},
    {21, Op<&Photo::MM_PhotoInterfaceExit>},
};
// Stops the build when a subtype is skipped, repeated or out of order. That is why the unused
// subtypes 14 and 15 still need their gap rows.
static_assert(zz::suite::IsDenseFrom<0>(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_MM_Photo_Cmd::TestSuite_MM_Photo_Cmd() {}

TestSuite_MM_Photo_Cmd::~TestSuite_MM_Photo_Cmd() {}

// The 0 given to DispatchFrom has to equal the first subtype in kRows and the start checked by the
// static_assert.
bool TestSuite_MM_Photo_Cmd::ProcessATCommand(AT_CMD cmd) {
    return zz::suite::DispatchFrom<0>(*this, kRows, cmd);
}

// The player operations are placeholders on this TV: they change nothing
// and report failure.
int32_t TestSuite_MM_Photo_Cmd::MM_PlayerInit(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
// Serves two subtypes: 1 passes the photo type and 11 the music type, so the argument alone tells
// them apart.
int32_t TestSuite_MM_Photo_Cmd::MMPlay(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
// Pause and resume both end here and differ only in the mode passed.
int32_t TestSuite_MM_Photo_Cmd::MMSetTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE) { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MMGetTrickMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MMStop() { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MMPlayNextFile() { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MMPlayPrevFile() { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MMZoomWindow(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, EN_AT_MEDIA_BROWSER_ZOOM_SCALE) {
    return 0;
}
int32_t TestSuite_MM_Photo_Cmd::MMGetZoomScale(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
// Rotate takes this 0 as the current angle and not as a failure, so turns in both directions start
// from 0.
int32_t TestSuite_MM_Photo_Cmd::MMGetRotateDegree(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MMRotateWindow(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, EN_AT_MEDIA_BROWSER_DEGREE) {
    return 0;
}
int32_t TestSuite_MM_Photo_Cmd::MMSetRepeatMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE,
                                                EN_AT_MEDIA_BROWSER_REPEAT_MODE) {
    return 0;
}
int32_t TestSuite_MM_Photo_Cmd::MMMoveWindow(EN_AT_MEDIA_BROWSER_MEDIA_TYPE,
                                             EN_AT_MEDIA_BROWSER_MOVE_DIRECTION, unsigned long) {
    return 0;
}
// Serves subtype 18, whose row, like those of 19 to 21, is given no label.
int32_t TestSuite_MM_Photo_Cmd::MM_PhotoInterfaceInit(EN_AUTO_PHOTO_FILE) { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MM_PhotoInterfaceStartPlay() { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MM_PhotoInterfaceStop() { return 0; }
int32_t TestSuite_MM_Photo_Cmd::MM_PhotoInterfaceExit() { return 0; }
