/*
 * Maps movie test subtypes 0 to 32 to player operations through a table. ProcessATCommand leaves
 * the lookup to the shared dispatcher, and a row names an operation with fixed arguments, one fed
 * from the command's parameter, or a lambda for cases that need more steps. Subtype 19 goes
 * through a second table, where the first parameter selects the state to report. The operations
 * return integers, and the lambdas here count a result other than 0 as success.
 */
#include "TestSuite_MM_Movie_Cmd.h"

#include "suites/MediaPlayer.h"
#include "suites/SuiteDispatch.h"
#include "suites/SuiteRangeDispatch.h"

namespace {

using Movie = TestSuite_MM_Movie_Cmd;
using zz::media::LabelOp;
using zz::media::Op;
using zz::media::OpP0;
using zz::media::StepTrickMode;
using zz::media::StepZoom;
using zz::suite::ArgFromParam;
using zz::suite::kGap;
using zz::suite::SuiteRow;

// Serves as a template argument in the rows as well as a call argument, so it has to stay a
// compile-time constant.
constexpr EN_AT_MEDIA_BROWSER_MEDIA_TYPE kMovie = E_AT_MEDIA_BROWSER_MEDIA_TYPE_MOVIE;

// Repeat-AB values the player knows: 0 to 2.
constexpr uint64_t kRepeatABHighest = 2;

// The label ends without a line break, so the reported scale can follow on the same line.
constexpr char kZoomStateLabel[] = "EN_AUTO_TEST_MM_ZOOM_STATE: ";
constexpr char kDriveFolderFileLabel[] = "EN_AUTO_TEST_MM_MOVIE_DRIVE_FOLDER_FILE: \n";
// A named array because it is passed to LabelOp as a template argument, which a string literal
// cannot be.
constexpr char kExitLabel[] = "EN_AUTO_TEST_MM_MOVIE_EXIT:\n ";

// State queries of subtype 19, indexed by the selector P0.
constexpr zz::suite::Invoker<Movie> kStateQueries[] = {
    [](Movie& s, const AT_CMD&) { return zz::media::PlayingState(s, kMovie); },
    [](Movie& s, const AT_CMD&) { return zz::media::TrickModeState(s, kMovie); },
    [](Movie& s, const AT_CMD&) {
        // Written before the scale is read, so the label appears whatever the report's verdict is.
        zz::media::WriteText(kZoomStateLabel);
        return s.MM_ReportZoomScale(static_cast<EN_AT_MEDIA_BROWSER_ZOOM_SCALE>(s.MMGetZoomScale(kMovie)));
    },
    [](Movie& s, const AT_CMD&) { return zz::media::PlayPositionState(s, kMovie); },
    [](Movie& s, const AT_CMD&) { return zz::media::RepeatState(s, kMovie); },
    [](Movie& s, const AT_CMD&) { return s.MMGetFileInfo(kMovie) != 0; },
};

// One row per subtype from 0; gaps are refused.
constexpr SuiteRow<Movie> kRows[] = {
    {0, Op<&Movie::MM_PlayerInit, kMovie>},
    {1, Op<&Movie::MMPlay>},
    {2, Op<&Movie::MMSetTrickMode, E_AT_MEDIA_BROWSER_TRICK_PAUSE>},
    {3, Op<&Movie::MMSetTrickMode, E_AT_MEDIA_BROWSER_TRICK_NORMAL>},
    {4, Op<&Movie::MMStop>},
    {5, StepTrickMode<Movie, kMovie, zz::media::NextFastForward>},
    {6, StepTrickMode<Movie, kMovie, zz::media::NextRewind>},
    {7, Op<&Movie::MMPlayPrevFile>},
    {8, Op<&Movie::MMPlayNextFile>},
    {9, StepTrickMode<Movie, kMovie, zz::media::NextSlow>},
    {10, StepZoom<Movie, kMovie, zz::media::NextLargerZoom>},
    {11, StepZoom<Movie, kMovie, zz::media::NextSmallerZoom>},
    {12,
     [](Movie& s, const AT_CMD& c) {
         s.MMGetMetaData(kMovie);  // read before the position is set; its verdict does not count
         // The position comes from the first parameter, and the row succeeds if the operation
         // returns something other than 0.
         return s.MMSetPlayPosition(kMovie, ArgFromParam<unsigned long>(c.s64Param[0])) != 0;
     }},
    {13,
     [](Movie& s, const AT_CMD& c) {
         // The unsigned comparison refuses both ends at once: 3 is above the limit, and -1 turns
         // into 18446744073709551615, which is above it too. Values 0, 1 and 2 go on to the
         // player.
         if (static_cast<uint64_t>(c.s64Param[0]) > kRepeatABHighest) {
             return false;
         }
         return s.MMSetRepeatAB(kMovie, ArgFromParam<EN_AT_MEDIA_BROWSER_REPEAT_AB>(c.s64Param[0])) != 0;
     }},
    {14, OpP0<&Movie::MMSetRepeatMode, kMovie>},
    {15,
     [](Movie& s, const AT_CMD& c) {
         // The command chooses just the direction; the distance is the shared fixed step, so a
         // longer move takes several commands.
         return s.MMMoveWindow(kMovie, ArgFromParam<EN_AT_MEDIA_BROWSER_MOVE_DIRECTION>(c.s64Param[0]),
                               zz::media::kMoveStep) != 0;
     }},
    {16, OpP0<&Movie::MMSetAudioTrack, kMovie>},
    {17, OpP0<&Movie::MMChangeChannel, kMovie>},
    {18, [](Movie& s, const AT_CMD& c) { return zz::media::ListInfo(s, kMovie, c); }},
    {19, [](Movie& s, const AT_CMD& c) { return zz::suite::DispatchBySelector(s, kStateQueries, c); }},
    {20,
     [](Movie& s, const AT_CMD& c) {
         zz::media::WriteText(kDriveFolderFileLabel);
         // Takes both parameters of the command, in this order. The label above has been written
         // by then, even if the operation reports failure.
         return s.MM_DriveFolderFile(kMovie, ArgFromParam<unsigned long>(c.s64Param[0]),
                                     ArgFromParam<unsigned long>(c.s64Param[1])) != 0;
     }},
    {21, LabelOp<kExitLabel, &Movie::MM_PlayerExit>},
    {22, OpP0<&Movie::MM_MovieInterfaceInit>},
    {23, Op<&Movie::MM_MovieInterfaceStartPlay>},
    {24, Op<&Movie::MM_InterfaceSetTrickMode, E_MEDIA_FILE_INTERFACE_PLAYER_TRICK_PAUSE>},
    {25, Op<&Movie::MM_InterfaceSetTrickMode, E_MEDIA_FILE_INTERFACE_PLAYER_TRICK_NORMAL>},
    {26, Op<&Movie::MM_MovieInterfaceStop>},
    {27, kGap<Movie>},
    {28, kGap<Movie>},
    {29, kGap<Movie>},
    {30, kGap<Movie>},
    {31, Op<&Movie::MM_MovieInterfaceExit>},
    {32, Op<&Movie::MM_MovieInterfaceTrickModeState>},
};
// Stops the build when a row is missing or out of order. That is why the unused subtypes 27 to 30
// have gap rows of their own; a new operation for one of them replaces its gap row.
static_assert(zz::suite::IsDenseFrom<0>(kRows), "one row per subtype, in order");

}  // namespace

TestSuite_MM_Movie_Cmd::TestSuite_MM_Movie_Cmd() {}

TestSuite_MM_Movie_Cmd::~TestSuite_MM_Movie_Cmd() {}

bool TestSuite_MM_Movie_Cmd::ProcessATCommand(AT_CMD cmd) {
    // The 0 is the first subtype and has to agree with the one in the assertion on kRows.
    return zz::suite::DispatchFrom<0>(*this, kRows, cmd);
}

// Called by state query 2 with the number from MMGetZoomScale cast to the enumeration; the wording
// of the report comes from the shared media code.
bool TestSuite_MM_Movie_Cmd::MM_ReportZoomScale(EN_AT_MEDIA_BROWSER_ZOOM_SCALE eScale) {
    return zz::media::ReportZoomScale(eScale);
}

bool TestSuite_MM_Movie_Cmd::MM_ReportTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE eMode) {
    return zz::media::ReportTrickMode(eMode);
}

std::string TestSuite_MM_Movie_Cmd::IntToStr(long s32Value) { return zz::media::IntToStr(s32Value); }

// The player operations are placeholders on this TV: they change nothing
// and report failure; the play position reads 5.
int32_t TestSuite_MM_Movie_Cmd::MM_PlayerInit(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMPlay() { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMSetTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE) { return 0; }
// MMSetTrickMode stores nothing, so this reads 0 whichever mode was asked for last.
int32_t TestSuite_MM_Movie_Cmd::MMGetTrickMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMStop() { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMPlayNextFile() { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMPlayPrevFile() { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMZoomWindow(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, EN_AT_MEDIA_BROWSER_ZOOM_SCALE) {
    return 0;
}
// State query 2 therefore reports the scale numbered 0, also after a zoom step.
int32_t TestSuite_MM_Movie_Cmd::MMGetZoomScale(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
// Subtype 12 calls this ahead of setting the position and drops the result, so the 0 here does not
// end that command early.
int32_t TestSuite_MM_Movie_Cmd::MMGetMetaData(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMSetPlayPosition(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, unsigned long) { return 0; }
// Called with values 0 to 2, as subtype 13 refuses the rest beforehand. The command returns false
// either way, but for a refused value the player is not called.
int32_t TestSuite_MM_Movie_Cmd::MMSetRepeatAB(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, EN_AT_MEDIA_BROWSER_REPEAT_AB) {
    return 0;
}
int32_t TestSuite_MM_Movie_Cmd::MMSetRepeatMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE,
                                                EN_AT_MEDIA_BROWSER_REPEAT_MODE) {
    return 0;
}
int32_t TestSuite_MM_Movie_Cmd::MMMoveWindow(EN_AT_MEDIA_BROWSER_MEDIA_TYPE,
                                             EN_AT_MEDIA_BROWSER_MOVE_DIRECTION, unsigned long) {
    return 0;
}
int32_t TestSuite_MM_Movie_Cmd::MMSetAudioTrack(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, unsigned long) { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMChangeChannel(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, unsigned long) { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMGetPlaylistInfo(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
// State query 5 tests this for a value other than 0, so it answers false.
int32_t TestSuite_MM_Movie_Cmd::MMGetFileInfo(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MMIsMediaFilePlaying(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
// A constant that does not follow MMSetPlayPosition: after a request for position 30 it still
// reads 5.
int32_t TestSuite_MM_Movie_Cmd::MMGetPlayPosition(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 5; }
int32_t TestSuite_MM_Movie_Cmd::MMGetRepeatMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE) { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MM_DriveFolderFile(EN_AT_MEDIA_BROWSER_MEDIA_TYPE, unsigned long,
                                                   unsigned long) {
    return 0;
}
int32_t TestSuite_MM_Movie_Cmd::MM_PlayerExit() { return 0; }
// Takes a movie file selector and no media type, so its row passes the command's parameter alone.
int32_t TestSuite_MM_Movie_Cmd::MM_MovieInterfaceInit(EN_AUTO_MOVIE_FILE) { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MM_MovieInterfaceStartPlay() { return 0; }
// The interface operations have a trick mode enumeration of their own. C++ does not convert one
// enumeration to another implicitly, so the browser's pause value used for subtype 2 would not
// compile in row 24.
int32_t TestSuite_MM_Movie_Cmd::MM_InterfaceSetTrickMode(EN_MEDIA_FILE_INTERFACE_PLAYER_TRICK_MODE) {
    return 0;
}
int32_t TestSuite_MM_Movie_Cmd::MM_MovieInterfaceStop() { return 0; }
int32_t TestSuite_MM_Movie_Cmd::MM_MovieInterfaceExit() { return 0; }
// Has its own subtype, 32, and is not part of the state queries behind subtype 19.
int32_t TestSuite_MM_Movie_Cmd::MM_MovieInterfaceTrickModeState() { return 0; }
