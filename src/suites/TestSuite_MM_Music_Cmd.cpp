/*
 * Maps music test subtypes 0 to 13 to player operations, with most rows pairing an operation with
 * a label to write. ProcessATCommand hands the command to the shared dispatcher, which works from
 * the table. Subtype 11 leads to a second table indexed by the first parameter. Its empty slot 2
 * keeps play position at 3 and repeat mode at 4, the same selectors as in the movie suite.
 */
#include "TestSuite_MM_Music_Cmd.h"

#include "suites/MediaPlayer.h"
#include "suites/SuiteDispatch.h"
#include "suites/SuiteRangeDispatch.h"

namespace {

using Music = TestSuite_MM_Music_Cmd;
using zz::media::LabelOp;
using zz::media::LabelOpP0;
using zz::media::StepTrickMode;
using zz::suite::ArgFromParam;
using zz::suite::SuiteRow;

// A compile-time constant because the rows use it as a template argument too.
constexpr EN_AT_MEDIA_BROWSER_MEDIA_TYPE kMusic = E_AT_MEDIA_BROWSER_MEDIA_TYPE_MUSIC;

// The labels are named arrays because most of them are template arguments of the rows, where a
// string literal is not allowed.
constexpr char kInitLabel[] = "EN_AUTO_TEST_MM_MUSIC_INIT:";
constexpr char kStartPlayLabel[] = "EN_AUTO_TEST_MM_MUSIC_START_PLAY:";
constexpr char kPauseLabel[] = "EN_AUTO_TEST_MM_MUSIC_PAUSE:";
constexpr char kResumeLabel[] = "EN_AUTO_TEST_MM_MUSIC_RESUME:";
constexpr char kStopLabel[] = "EN_AUTO_TEST_MM_MUSIC_STOP:";
constexpr char kFastForwardLabel[] = "EN_AUTO_TEST_MM_MUSIC_FF:";
constexpr char kRewindLabel[] = "EN_AUTO_TEST_MM_MUSIC_FB:";
constexpr char kPrevLabel[] = "EN_AUTO_TEST_MM_MUSIC_PREV:";
constexpr char kNextLabel[] = "EN_AUTO_TEST_MM_MUSIC_NEXT:";
constexpr char kSwitchRepeatLabel[] = "EN_AUTO_TEST_MM_MUSIC_SWITCH_REPEAT:";
// Written at run time by the lambda of subtype 12, not through a template argument, and ends with
// its own line break.
constexpr char kDriveFolderFileLabel[] = "EN_AUTO_TEST_MM_MUSIC_DRIVE_FOLDER_FILE: \n";
constexpr char kExitLabel[] = "EN_AUTO_TEST_MM_MUSIC_EXIT: ";

// State queries of subtype 11, indexed by the selector P0; music has no
// zoom state.
constexpr zz::suite::Invoker<Music> kStateQueries[] = {
    [](Music& s, const AT_CMD&) { return zz::media::PlayingState(s, kMusic); },
    [](Music& s, const AT_CMD&) { return zz::media::TrickModeState(s, kMusic); },
    nullptr,
    [](Music& s, const AT_CMD&) { return zz::media::PlayPositionState(s, kMusic); },
    [](Music& s, const AT_CMD&) { return zz::media::RepeatState(s, kMusic); },
};

// One row per subtype from 0: the label is written before the operation is
// called, except that a trick-mode step reads the mode first.
constexpr SuiteRow<Music> kRows[] = {
    {0, LabelOp<kInitLabel, &Music::MM_PlayerInit, kMusic>},
    {1, LabelOp<kStartPlayLabel, &Music::MMPlay>},
    {2, LabelOp<kPauseLabel, &Music::MMSetTrickMode, E_AT_MEDIA_BROWSER_TRICK_PAUSE>},
    {3, LabelOp<kResumeLabel, &Music::MMSetTrickMode, E_AT_MEDIA_BROWSER_TRICK_NORMAL>},
    {4, LabelOp<kStopLabel, &Music::MMStop>},
    {5, StepTrickMode<Music, kMusic, zz::media::NextFastForward, kFastForwardLabel>},
    {6, StepTrickMode<Music, kMusic, zz::media::NextRewind, kRewindLabel>},
    {7, LabelOp<kPrevLabel, &Music::MMPlayPrevFile>},
    {8, LabelOp<kNextLabel, &Music::MMPlayNextFile>},
    {9, LabelOpP0<kSwitchRepeatLabel, &Music::MMSetRepeatMode, kMusic>},
    {10, [](Music& s, const AT_CMD& c) { return zz::media::ListInfo(s, kMusic, c); }},
    {11, [](Music& s, const AT_CMD& c) { return zz::suite::DispatchBySelector(s, kStateQueries, c); }},
    {12,
     [](Music& s, const AT_CMD& c) {
         zz::media::WriteText(kDriveFolderFileLabel);
         // The command's first two parameters go on in this order, and a result other than 0 means
         // success.
         return s.MM_DriveFolderFile(kMusic, ArgFromParam<unsigned long>(c.s64Param[0]),
                                     ArgFromParam<unsigned long>(c.s64Param[1])) != 0;
     }},
    {13, LabelOp<kExitLabel, &Music::MM_PlayerExit>},
};
// Adding an operation in the middle would renumber the later rows, and the build stops if a number
// is skipped, so new subtypes belong at the end.
static_assert(zz::suite::IsDenseFrom<0>(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_MM_Music_Cmd::TestSuite_MM_Music_Cmd() {}

TestSuite_MM_Music_Cmd::~TestSuite_MM_Music_Cmd() {}

bool TestSuite_MM_Music_Cmd::ProcessATCommand(AT_CMD cmd) {
    // Subtype numbers are the suite's own: 9 changes the repeat mode here but steps slow motion in
    // the movie suite, and the state queries are 11 here but 19 there.
    return zz::suite::DispatchFrom<0>(*this, kRows, cmd);
}

bool TestSuite_MM_Music_Cmd::MM_ReportTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE eMode) {
    return zz::media::ReportTrickMode(eMode);
}

std::string TestSuite_MM_Music_Cmd::IntToStr(long s32Value) { return zz::media::IntToStr(s32Value); }

// The player operations are placeholders on this TV: they change nothing
// and report failure; the play position reads 5.
int32_t TestSuite_MM_Music_Cmd::MM_PlayerInit(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Music_Cmd::MMPlay() { return 0; }
int32_t TestSuite_MM_Music_Cmd::MMSetTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE) { return 0; }
// Stays 0 after a pause or resume request, since MMSetTrickMode keeps nothing.
int32_t TestSuite_MM_Music_Cmd::MMGetTrickMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Music_Cmd::MMStop() { return 0; }
int32_t TestSuite_MM_Music_Cmd::MMPlayNextFile() { return 0; }
int32_t TestSuite_MM_Music_Cmd::MMPlayPrevFile() { return 0; }
// Subtype 9 supplies the mode from its parameter and the media type from kMusic.
int32_t TestSuite_MM_Music_Cmd::MMSetRepeatMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE,
                                                EN_AT_MEDIA_BROWSER_REPEAT_MODE) {
    return 0;
}
int32_t TestSuite_MM_Music_Cmd::MMGetPlaylistInfo(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Music_Cmd::MMGetFileInfo(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Music_Cmd::MMIsMediaFilePlaying(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
// Not tied to playback: it reads 5 before a start and after a stop alike.
int32_t TestSuite_MM_Music_Cmd::MMGetPlayPosition(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 5; }
int32_t TestSuite_MM_Music_Cmd::MMGetRepeatMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
// With 0 returned, subtype 12 writes its label and then reports failure for whatever drive, folder
// or file numbers it was given.
int32_t TestSuite_MM_Music_Cmd::MM_DriveFolderFile(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, unsigned long,
                                                   unsigned long) {
    return 0;
}
int32_t TestSuite_MM_Music_Cmd::MM_PlayerExit() { return 0; }
