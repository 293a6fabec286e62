// The movie (type 27), music (type 28) and photo (type 29) player suites:
// which subtype reaches which player operation with which values, the
// labels each command writes to the answer block and where they fall
// relative to the calls, the stepping of trick mode, zoom and rotation from
// the player's current value, the state reports, and the slot of every
// operation in the virtual table.
#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "AT_CmdManager.h"
#include "AT_TestSuiteManager.h"
#include "ConsoleFixture.h"
#include "SuiteTestKit.h"
#include "TestSuite_MM_Movie_Cmd.h"
#include "TestSuite_MM_Music_Cmd.h"
#include "TestSuite_MM_Photo_Cmd.h"
#include "zz_sim.h"

namespace {

using zz::test::CallLog;
using zz::test::k2Pow32;
using zz::test::LogSince;
using zz::test::MakeCmd;
using MT = EN_AT_MEDIA_BROWSER_MEDIA_TYPE;

// ---- Recording a player ---------------------------------------------------------

// Records every call, and before it the text the suite wrote to the answer
// block since the previous call (in double quotes), so the order of label
// and call shows in one line: "LABEL:" MM_PlayerInit(e1). The query
// operations (current trick mode, zoom scale, rotation, play position)
// report the values of m_Values in turn, the last one again once the list
// is used up, and 0 without a list; every other operation reports its
// verdict as 1 or 0.
class PlayerLog : public CallLog {
public:
    // The key is the bare method name, because the recorders pass __func__, which inside a member
    // function holds the name without its class. Tests must therefore write "MMGetTrickMode", with
    // no class prefix.
    std::map<std::string, std::vector<int32_t>> m_Values;

    // The pending text is logged before the call, so a label written ahead of an operation also
    // stands ahead of it in the transcript. The result is Note's verdict turned into 1 or 0, which
    // lets one flag, m_bVerdict, make every operation recorded here succeed or fail at once.
    template <class... Args>
    int32_t Op(const char* pName, Args... args) {
        NoteText();
        return Note(pName, args...) ? 1 : 0;
    }

    // Note's verdict is dropped here, so m_bVerdict has no influence on what a query reports. That
    // keeps the calls of a command identical in the succeeding and the failing run, since the next
    // step depends on the reported value alone.
    template <class... Args>
    int32_t Query(const char* pName, Args... args) {
        NoteText();
        Note(pName, args...);
        // This has to be a reference: the erase below must shorten the stored list, or a second
        // query would get the first value again. Looking up a name without a list adds an empty
        // one, which the next line turns into 0.
        std::vector<int32_t>& values = m_Values[pName];
        if (values.empty()) return 0;
        const int32_t s32Value = values.front();
        // The last value is never removed, so it answers all later queries. With {7, 9} the first
        // call returns 7 and leaves {9}; the second and every later call return 9.
        if (values.size() > 1) values.erase(values.begin());
        return s32Value;
    }

    // The calls and texts of the command, the text written after the last call included.
    std::string Transcript() {
        // Text is otherwise noted only when an operation is called, so a command that writes after
        // its last call, or writes without calling anything, would lose that text without this
        // step.
        NoteText();
        return Calls();
    }

private:
    // Takes over whatever the answer block gained since m_u32Mark as one quoted entry between the
    // calls. For the music fast forward this runs before MMGetTrickMode, where nothing is new, and
    // before MMSetTrickMode, where it adds "EN_AUTO_TEST_MM_MUSIC_FF:". Equal lengths add no
    // entry, so a transcript never contains empty quotes.
    void NoteText() {
        const uint32_t u32Now = AT_CmdManager::GetInstance()->m_u32LogLen;
        if (u32Now > m_u32Mark) m_Calls.push_back('"' + LogSince(m_u32Mark) + '"');
        // The mark moves after each look, so the same text is not recorded twice.
        m_u32Mark = u32Now;
    }

    // Starting at the present length rather than 0 keeps the text of earlier commands out of this
    // recorder's transcript. A recorder must therefore be created before the command it observes,
    // as RunPlayerCases does for each run.
    uint32_t m_u32Mark = AT_CmdManager::GetInstance()->m_u32LogLen;
};

// Overrides every operation with the declared signature (so a changed
// signature does not compile).
class MovieRecorder : public TestSuite_MM_Movie_Cmd, public PlayerLog {
public:
    // In the movie transcripts the media type appears as e2: an enum argument is logged as "e"
    // with its number, an unsigned one as "u" with its number. The choice between Op and Query in
    // the overrides below matters: Query is for operations whose number the suite evaluates, Op
    // for those whose result is only a success or failure.
    int32_t MM_PlayerInit(MT a) override { return Op(__func__, a); }
    int32_t MMPlay() override { return Op(__func__); }
    int32_t MMSetTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE a) override { return Op(__func__, a); }
    // A query, because fast forward, rewind, slow motion and the trick mode report all work from
    // the number returned here.
    int32_t MMGetTrickMode(MT a) override { return Query(__func__, a); }
    int32_t MMStop() override { return Op(__func__); }
    int32_t MMPlayNextFile() override { return Op(__func__); }
    int32_t MMPlayPrevFile() override { return Op(__func__); }
    int32_t MMZoomWindow(MT a, EN_AT_MEDIA_BROWSER_ZOOM_SCALE b) override { return Op(__func__, a, b); }
    int32_t MMGetZoomScale(MT a) override { return Query(__func__, a); }
    // Recorded with Op although it is a getter. Subtype 12 calls it before MMSetPlayPosition and
    // goes on even when it answers 0, which the failing run of that case shows.
    int32_t MMGetMetaData(MT a) override { return Op(__func__, a); }
    // The position arrives as unsigned long, which may be 64 bits wide. The expected u3 for a
    // parameter of 2^32 + 3 then proves that the suite itself cut the value to 32 bits before the
    // call.
    int32_t MMSetPlayPosition(MT a, unsigned long b) override { return Op(__func__, a, b); }
    int32_t MMSetRepeatAB(MT a, EN_AT_MEDIA_BROWSER_REPEAT_AB b) override { return Op(__func__, a, b); }
    int32_t MMSetRepeatMode(MT a, EN_AT_MEDIA_BROWSER_REPEAT_MODE b) override { return Op(__func__, a, b); }
    int32_t MMMoveWindow(MT a, EN_AT_MEDIA_BROWSER_MOVE_DIRECTION b, unsigned long c) override {
        return Op(__func__, a, b, c);
    }
    int32_t MMSetAudioTrack(MT a, unsigned long b) override { return Op(__func__, a, b); }
    int32_t MMChangeChannel(MT a, unsigned long b) override { return Op(__func__, a, b); }
    int32_t MMGetPlaylistInfo(MT a) override { return Op(__func__, a); }
    int32_t MMGetFileInfo(MT a) override { return Op(__func__, a); }
    int32_t MMIsMediaFilePlaying(MT a) override { return Op(__func__, a); }
    // A query, since the suite both tests the position against 0 and writes it out as a number; a
    // plain 1 or 0 could not tell the two reads apart.
    int32_t MMGetPlayPosition(MT a) override { return Query(__func__, a); }
    // Unlike the trick mode and the zoom scale, the repeat mode is not turned into text by the
    // suite. Its return value is used directly as the verdict of the command, hence Op.
    int32_t MMGetRepeatMode(MT a) override { return Op(__func__, a); }
    int32_t MM_DriveFolderFile(MT a, unsigned long b, unsigned long c) override {
        return Op(__func__, a, b, c);
    }
    int32_t MM_PlayerExit() override { return Op(__func__); }
    int32_t MM_MovieInterfaceInit(EN_AUTO_MOVIE_FILE a) override { return Op(__func__, a); }
    int32_t MM_MovieInterfaceStartPlay() override { return Op(__func__); }
    int32_t MM_InterfaceSetTrickMode(EN_MEDIA_FILE_INTERFACE_PLAYER_TRICK_MODE a) override {
        return Op(__func__, a);
    }
    int32_t MM_MovieInterfaceStop() override { return Op(__func__); }
    int32_t MM_MovieInterfaceExit() override { return Op(__func__); }
    int32_t MM_MovieInterfaceTrickModeState() override { return Op(__func__); }
};

// Counterpart of MovieRecorder for the music player, whose calls carry e1 as media type. It has no
// zoom, window, audio track or file interface operations, so a case naming one of these could not
// be met by this recorder.
class MusicRecorder : public TestSuite_MM_Music_Cmd, public PlayerLog {
public:
    int32_t MM_PlayerInit(MT a) override { return Op(__func__, a); }
    int32_t MMPlay() override { return Op(__func__); }
    int32_t MMSetTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE a) override { return Op(__func__, a); }
    int32_t MMGetTrickMode(MT a) override { return Query(__func__, a); }
    int32_t MMStop() override { return Op(__func__); }
    int32_t MMPlayNextFile() override { return Op(__func__); }
    int32_t MMPlayPrevFile() override { return Op(__func__); }
    int32_t MMSetRepeatMode(MT a, EN_AT_MEDIA_BROWSER_REPEAT_MODE b) override { return Op(__func__, a, b); }
    int32_t MMGetPlaylistInfo(MT a) override { return Op(__func__, a); }
    int32_t MMGetFileInfo(MT a) override { return Op(__func__, a); }
    int32_t MMIsMediaFilePlaying(MT a) override { return Op(__func__, a); }
    int32_t MMGetPlayPosition(MT a) override { return Query(__func__, a); }
    int32_t MMGetRepeatMode(MT a) override { return Op(__func__, a); }
    int32_t MM_DriveFolderFile(MT a, unsigned long b, unsigned long c) override {
        return Op(__func__, a, b, c);
    }
    int32_t MM_PlayerExit() override { return Op(__func__); }
};

// Counterpart for the photo player, with e0 as its own media type. It adds the rotation pair and
// has no play position or repeat query.
class PhotoRecorder : public TestSuite_MM_Photo_Cmd, public PlayerLog {
public:
    int32_t MM_PlayerInit(MT a) override { return Op(__func__, a); }
    // Only the photo player's MMPlay takes a media type: subtype 1 passes e0 to start the pictures
    // and subtype 11 passes e1 to start the background music. The argument is what separates the
    // two in the transcript.
    int32_t MMPlay(MT a) override { return Op(__func__, a); }
    int32_t MMSetTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE a) override { return Op(__func__, a); }
    int32_t MMGetTrickMode(MT a) override { return Query(__func__, a); }
    int32_t MMStop() override { return Op(__func__); }
    int32_t MMPlayNextFile() override { return Op(__func__); }
    int32_t MMPlayPrevFile() override { return Op(__func__); }
    int32_t MMZoomWindow(MT a, EN_AT_MEDIA_BROWSER_ZOOM_SCALE b) override { return Op(__func__, a, b); }
    int32_t MMGetZoomScale(MT a) override { return Query(__func__, a); }
    int32_t MMGetRotateDegree(MT a) override { return Query(__func__, a); }
    int32_t MMRotateWindow(MT a, EN_AT_MEDIA_BROWSER_DEGREE b) override { return Op(__func__, a, b); }
    int32_t MMSetRepeatMode(MT a, EN_AT_MEDIA_BROWSER_REPEAT_MODE b) override { return Op(__func__, a, b); }
    int32_t MMMoveWindow(MT a, EN_AT_MEDIA_BROWSER_MOVE_DIRECTION b, unsigned long c) override {
        return Op(__func__, a, b, c);
    }
    int32_t MM_PhotoInterfaceInit(EN_AUTO_PHOTO_FILE a) override { return Op(__func__, a); }
    int32_t MM_PhotoInterfaceStartPlay() override { return Op(__func__); }
    int32_t MM_PhotoInterfaceStop() override { return Op(__func__); }
    int32_t MM_PhotoInterfaceExit() override { return Op(__func__); }
};

// Each test starts with a fresh sandbox, simulated TV and manager.
class test_suites_media : public zz::test::SandboxTest {
protected:
    // The base fixture goes first, so that the manager is fetched only when the sandbox and the
    // simulated TV are in place. The result of GetInstance is not used; the call is there so that
    // the manager exists before a test reads its log length.
    void SetUp() override {
        zz::test::SandboxTest::SetUp();
        AT_CmdManager::GetInstance();
    }
};

// ---- Cases -------------------------------------------------------------------------

// The verdict of a command: that of the player operation it ends with, or
// one the suite decides itself.
enum class Verdict { kOperation, kTrue, kFalse };

struct PlayerCase {
    int32_t s32SubType;
    // Kept in 64 bits so that cases can pass values beyond 32 bits. Some subtypes cut them down,
    // others compare them whole, and only wide values show which is which.
    std::vector<int64_t> params;
    std::string transcript;  // PlayerLog::Transcript(); empty when nothing is called or written
    Verdict eVerdict;
    // The answers for the query operations, copied to PlayerLog::m_Values. The default lets most
    // cases leave it out, and their queries then report 0.
    std::map<std::string, std::vector<int32_t>> values = {};
};

// Runs each case through a TestSuite pointer, once with every operation
// succeeding and once with every one failing: the calls and texts stay the
// same, the verdict follows eVerdict.
template <class Recorder>
void RunPlayerCases(const std::vector<PlayerCase>& cases) {
    for (const PlayerCase& c : cases) {
        SCOPED_TRACE("subtype " + std::to_string(c.s32SubType));
        for (bool bSucceed : {true, false}) {
            // A new recorder for each run gives an empty call list and a fresh text mark, so
            // neither the previous run nor the previous case can leak into this transcript.
            Recorder recorder;
            recorder.m_bVerdict = bSucceed;
            // Assigned anew for each run because Query uses up the list. If the recorder worked on
            // the case's own list, {7, 9} would already be down to {9} when the failing run
            // starts.
            recorder.m_Values = c.values;
            // The call goes through the base class, the way a caller holding only a TestSuite
            // pointer reaches a suite. This checks that ProcessATCommand is dispatched virtually
            // and that the operations inside it land in the recorder's overrides.
            TestSuite* pSuite = &recorder;
            const bool bVerdict = pSuite->ProcessATCommand(MakeCmd(c.s32SubType, c.params));
            // The same transcript is expected in both runs, which also rules out that a suite
            // skips, repeats or adds a call after a failed operation.
            EXPECT_EQ(recorder.Transcript(), c.transcript)
                << (bSucceed ? "operations succeed" : "operations fail");
            // kTrue and kFalse expect the same verdict in both runs, and kOperation expects it to
            // flip. A suite that ignored the result of its last operation would pass the
            // succeeding run and be caught only by the failing one.
            const bool bExpected =
                c.eVerdict == Verdict::kTrue || (c.eVerdict == Verdict::kOperation && bSucceed);
            EXPECT_EQ(bVerdict, bExpected) << (bSucceed ? "operations succeed" : "operations fail");
        }
    }
}

// Subtypes outside the table call nothing and write nothing.
template <class Recorder>
void ExpectRefusedSilently(const std::vector<int32_t>& subtypes) {
    // The cases carry two parameters although they should be ignored, so the refusal is shown to
    // come from the subtype and not from missing parameters.
    std::vector<PlayerCase> cases;
    for (int32_t s : subtypes) cases.push_back({s, {1, 2}, "", Verdict::kFalse});
    RunPlayerCases<Recorder>(cases);
}

// Covers each movie subtype once or more with its exact call. Where a query comes first and no
// values are given, it reports 0, so the second call shows the step from 0: fast forward sets 1,
// rewind 6, slow motion 11, zoom in 1, and zoom out stays at 0. The other starting values are
// covered by MovieStepsFromTheCurrentValue.
TEST_F(test_suites_media, MovieSubtypesReachTheirOperations) {
    // The value tells truncation from a full comparison. Subtype 14 gets 2^32 + 3 and passes on 3,
    // while the selectors of 13 and 18 are checked in 64 bits, so 2^32 is refused there instead of
    // counting as 0. A parameter of -1 cut to 32 unsigned bits becomes 4294967295, as subtype 17
    // shows.
    const int64_t kBig = k2Pow32 + 3;  // operations taking a 32-bit value receive 3
    RunPlayerCases<MovieRecorder>({
        {0, {}, "MM_PlayerInit(e2)", Verdict::kOperation},
        {1, {}, "MMPlay()", Verdict::kOperation},
        {2, {}, "MMSetTrickMode(e16)", Verdict::kOperation},
        {3, {}, "MMSetTrickMode(e0)", Verdict::kOperation},
        {4, {}, "MMStop()", Verdict::kOperation},
        {5, {}, "MMGetTrickMode(e2) MMSetTrickMode(e1)", Verdict::kOperation},
        {6, {}, "MMGetTrickMode(e2) MMSetTrickMode(e6)", Verdict::kOperation},
        {7, {}, "MMPlayPrevFile()", Verdict::kOperation},
        {8, {}, "MMPlayNextFile()", Verdict::kOperation},
        {9, {}, "MMGetTrickMode(e2) MMSetTrickMode(e11)", Verdict::kOperation},
        {10, {}, "MMGetZoomScale(e2) MMZoomWindow(e2,e1)", Verdict::kOperation},
        {11, {}, "MMGetZoomScale(e2) MMZoomWindow(e2,e0)", Verdict::kOperation},
        // The meta data is read first; only setting the position counts.
        {12, {kBig}, "MMGetMetaData(e2) MMSetPlayPosition(e2,u3)", Verdict::kOperation},
        {13, {0}, "MMSetRepeatAB(e2,e0)", Verdict::kOperation},
        {13, {2}, "MMSetRepeatAB(e2,e2)", Verdict::kOperation},
        {13, {3}, "", Verdict::kFalse},
        {13, {k2Pow32}, "", Verdict::kFalse},  // above 2 in 64 bits, though 0 in the low 32
        {13, {-1}, "", Verdict::kFalse},
        {14, {kBig}, "MMSetRepeatMode(e2,e3)", Verdict::kOperation},
        {15, {kBig}, "MMMoveWindow(e2,e3,u10)", Verdict::kOperation},
        {16, {kBig}, "MMSetAudioTrack(e2,u3)", Verdict::kOperation},
        {17, {-1}, "MMChangeChannel(e2,u4294967295)", Verdict::kOperation},
        {18, {0}, "\"EN_AUTO_TEST_MM_PLAYLIST_INFO:\n\" MMGetPlaylistInfo(e2)", Verdict::kOperation},
        {18, {1}, "MMGetFileInfo(e2)", Verdict::kOperation},
        {18, {2}, "", Verdict::kFalse},
        {18, {k2Pow32}, "", Verdict::kFalse},
        {18, {k2Pow32 + 1}, "", Verdict::kFalse},
        {20,
         {kBig, 7},
         "\"EN_AUTO_TEST_MM_MOVIE_DRIVE_FOLDER_FILE: \n\" MM_DriveFolderFile(e2,u3,u7)",
         Verdict::kOperation},
        {21, {}, "\"EN_AUTO_TEST_MM_MOVIE_EXIT:\n \" MM_PlayerExit()", Verdict::kOperation},
        {22, {kBig}, "MM_MovieInterfaceInit(e3)", Verdict::kOperation},
        {23, {}, "MM_MovieInterfaceStartPlay()", Verdict::kOperation},
        {24, {}, "MM_InterfaceSetTrickMode(e16)", Verdict::kOperation},
        {25, {}, "MM_InterfaceSetTrickMode(e0)", Verdict::kOperation},
        {26, {}, "MM_MovieInterfaceStop()", Verdict::kOperation},
        {31, {}, "MM_MovieInterfaceExit()", Verdict::kOperation},
        {32, {}, "MM_MovieInterfaceTrickModeState()", Verdict::kOperation},
    });
    // 27 to 30 is the gap between the file interface's stop (26) and exit (31); 33 and 34 lie just
    // past the last subtype. The negative and extreme values check that the subtype is not used as
    // an unchecked index.
    ExpectRefusedSilently<MovieRecorder>({-1, 27, 28, 29, 30, 33, 34, INT32_MIN, INT32_MAX});
}

// Subtype 19 chooses its report by the first parameter. For the trick mode and the zoom scale, the
// verdict tells whether the value has a name: 19 and 7 are one past the last enumerator, so they
// give UNKNOWN and a refusal. The position counts as available when the first read is not 0; with
// {7, 9} the 7 passes that test and the 9 of the second read is written. A first read of 0 ends
// the command without text.
TEST_F(test_suites_media, MovieStateQueries) {
    RunPlayerCases<MovieRecorder>({
        {19, {0}, "\"EN_AUTO_TEST_MM_ISPLAYING_STATE: \" MMIsMediaFilePlaying(e2)", Verdict::kOperation},
        // The report decides the verdict, whatever the player answers otherwise.
        {19,
         {1},
         "\"EN_AUTO_TEST_MM_TRICKMODE_STATE: \" MMGetTrickMode(e2) \"E_AT_MEDIA_BROWSER_TRICK_NORMAL\n\"",
         Verdict::kTrue},
        {19,
         {1},
         "\"EN_AUTO_TEST_MM_TRICKMODE_STATE: \" MMGetTrickMode(e2) \"UNKNOWN\n\"",
         Verdict::kFalse,
         {{"MMGetTrickMode", {19}}}},
        {19,
         {2},
         "\"EN_AUTO_TEST_MM_ZOOM_STATE: \" MMGetZoomScale(e2) \"E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_8\n\"",
         Verdict::kTrue},
        {19,
         {2},
         "\"EN_AUTO_TEST_MM_ZOOM_STATE: \" MMGetZoomScale(e2) \"UNKNOWN\n\"",
         Verdict::kFalse,
         {{"MMGetZoomScale", {7}}}},
        // The position is read twice; the second answer is written.
        {19,
         {3},
         "MMGetPlayPosition(e2) MMGetPlayPosition(e2) \"5\n\"",
         Verdict::kTrue,
         {{"MMGetPlayPosition", {5}}}},
        {19,
         {3},
         "MMGetPlayPosition(e2) MMGetPlayPosition(e2) \"9\n\"",
         Verdict::kTrue,
         {{"MMGetPlayPosition", {7, 9}}}},
        {19, {3}, "MMGetPlayPosition(e2)", Verdict::kFalse, {{"MMGetPlayPosition", {0}}}},
        {19, {4}, "\"EN_AUTO_TEST_MM_REPEAT_STATE: \" MMGetRepeatMode(e2)", Verdict::kOperation},
        {19, {5}, "MMGetFileInfo(e2)", Verdict::kOperation},
        {19, {6}, "", Verdict::kFalse},
        {19, {-1}, "", Verdict::kFalse},
        {19, {k2Pow32 + 1}, "", Verdict::kFalse},  // selector read in all 64 bits
    });
}

// In contrast to the movie suite, nearly every music subtype writes a label. The steps 5 and 6
// query the player first, so their label stands between the two calls. The selector of subtype 10
// is checked before anything is written: 2 leaves the transcript empty.
TEST_F(test_suites_media, MusicSubtypesWriteTheirLabelBeforeTheCall) {
    const int64_t kBig = k2Pow32 + 3;
    RunPlayerCases<MusicRecorder>({
        {0, {}, "\"EN_AUTO_TEST_MM_MUSIC_INIT:\" MM_PlayerInit(e1)", Verdict::kOperation},
        {1, {}, "\"EN_AUTO_TEST_MM_MUSIC_START_PLAY:\" MMPlay()", Verdict::kOperation},
        {2, {}, "\"EN_AUTO_TEST_MM_MUSIC_PAUSE:\" MMSetTrickMode(e16)", Verdict::kOperation},
        {3, {}, "\"EN_AUTO_TEST_MM_MUSIC_RESUME:\" MMSetTrickMode(e0)", Verdict::kOperation},
        {4, {}, "\"EN_AUTO_TEST_MM_MUSIC_STOP:\" MMStop()", Verdict::kOperation},
        // A step reads the mode before the label.
        {5, {}, "MMGetTrickMode(e1) \"EN_AUTO_TEST_MM_MUSIC_FF:\" MMSetTrickMode(e1)", Verdict::kOperation},
        {6, {}, "MMGetTrickMode(e1) \"EN_AUTO_TEST_MM_MUSIC_FB:\" MMSetTrickMode(e6)", Verdict::kOperation},
        {7, {}, "\"EN_AUTO_TEST_MM_MUSIC_PREV:\" MMPlayPrevFile()", Verdict::kOperation},
        {8, {}, "\"EN_AUTO_TEST_MM_MUSIC_NEXT:\" MMPlayNextFile()", Verdict::kOperation},
        {9, {kBig}, "\"EN_AUTO_TEST_MM_MUSIC_SWITCH_REPEAT:\" MMSetRepeatMode(e1,e3)", Verdict::kOperation},
        {10, {0}, "\"EN_AUTO_TEST_MM_PLAYLIST_INFO:\n\" MMGetPlaylistInfo(e1)", Verdict::kOperation},
        {10, {1}, "MMGetFileInfo(e1)", Verdict::kOperation},
        {10, {2}, "", Verdict::kFalse},
        {12,
         {kBig, k2Pow32 + 8},
         "\"EN_AUTO_TEST_MM_MUSIC_DRIVE_FOLDER_FILE: \n\" MM_DriveFolderFile(e1,u3,u8)",
         Verdict::kOperation},
        {13, {}, "\"EN_AUTO_TEST_MM_MUSIC_EXIT: \" MM_PlayerExit()", Verdict::kOperation},
    });
    // 14 and 15 lie just past the last music subtype, 13.
    ExpectRefusedSilently<MusicRecorder>({-1, 14, 15, INT32_MIN, INT32_MAX});
}

// Subtype 11 is the music counterpart of the movie's 19, but selectors 2 (zoom) and 5 (file info)
// are refused here. A position of -7 is not 0, so the command succeeds and writes the "---" that
// IntToStr gives for negative numbers. The case without values reads 0 and is refused after a
// single call.
TEST_F(test_suites_media, MusicStateQueries) {
    RunPlayerCases<MusicRecorder>({
        {11, {0}, "\"EN_AUTO_TEST_MM_ISPLAYING_STATE: \" MMIsMediaFilePlaying(e1)", Verdict::kOperation},
        {11,
         {1},
         "\"EN_AUTO_TEST_MM_TRICKMODE_STATE: \" MMGetTrickMode(e1) \"E_AT_MEDIA_BROWSER_TRICK_PAUSE\n\"",
         Verdict::kTrue,
         {{"MMGetTrickMode", {16}}}},
        // No zoom on the music player.
        {11, {2}, "", Verdict::kFalse},
        {11,
         {3},
         "MMGetPlayPosition(e1) MMGetPlayPosition(e1) \"5\n\"",
         Verdict::kTrue,
         {{"MMGetPlayPosition", {5}}}},
        {11,
         {3},
         "MMGetPlayPosition(e1) MMGetPlayPosition(e1) \"---\n\"",
         Verdict::kTrue,
         {{"MMGetPlayPosition", {-7}}}},
        {11, {3}, "MMGetPlayPosition(e1)", Verdict::kFalse},
        {11, {4}, "\"EN_AUTO_TEST_MM_REPEAT_STATE: \" MMGetRepeatMode(e1)", Verdict::kOperation},
        {11, {5}, "", Verdict::kFalse},
        {11, {k2Pow32 + 1}, "", Verdict::kFalse},
    });
}

// From an angle of 0 the left rotation sets 1 and the right rotation wraps to 3. Subtypes 16 and
// 17 write their label and then refuse without calling an operation, so they are expected to fail
// even in the run where all operations succeed.
TEST_F(test_suites_media, PhotoSubtypesWriteTheirLabelBeforeTheCall) {
    const int64_t kBig = k2Pow32 + 3;
    RunPlayerCases<PhotoRecorder>({
        {0, {}, "\"EN_AUTO_TEST_MM_PHOTO_INIT:\" MM_PlayerInit(e0)", Verdict::kOperation},
        {1, {}, "\"EN_AUTO_TEST_MM_PHOTO_START_PLAY:\" MMPlay(e0)", Verdict::kOperation},
        {2, {}, "\"EN_AUTO_TEST_MM_PHOTO_PAUSE:\" MMSetTrickMode(e16)", Verdict::kOperation},
        {3, {}, "\"EN_AUTO_TEST_MM_PHOTO_RESUME:\" MMSetTrickMode(e0)", Verdict::kOperation},
        {4, {}, "\"EN_AUTO_TEST_MM_PHOTO_STOP:\" MMStop()", Verdict::kOperation},
        {5, {}, "\"EN_AUTO_TEST_MM_PHOTO_PREV:\" MMPlayPrevFile()", Verdict::kOperation},
        {6, {}, "\"EN_AUTO_TEST_MM_PHOTO_NEXT:\" MMPlayNextFile()", Verdict::kOperation},
        // A zoom step reads the scale before the label.
        {7,
         {},
         "MMGetZoomScale(e0) \"EN_AUTO_TEST_MM_PHOTO_ENLARGE:\" MMZoomWindow(e0,e1)",
         Verdict::kOperation},
        {8,
         {},
         "MMGetZoomScale(e0) \"EN_AUTO_TEST_MM_PHOTO_SHRINK:\" MMZoomWindow(e0,e0)",
         Verdict::kOperation},
        // A rotation writes the label before it reads the angle.
        {9,
         {},
         "\"EN_AUTO_TEST_MM_PHOTO_ROTATE_L:\" MMGetRotateDegree(e0) MMRotateWindow(e0,e1)",
         Verdict::kOperation},
        {10,
         {},
         "\"EN_AUTO_TEST_MM_PHOTO_ROTATE_R:\" MMGetRotateDegree(e0) MMRotateWindow(e0,e3)",
         Verdict::kOperation},
        // Background music plays with the music type.
        {11, {}, "\"EN_AUTO_TEST_MM_PHOTO_SWITCH_BGM:\" MMPlay(e1)", Verdict::kOperation},
        {12, {kBig}, "\"EN_AUTO_TEST_MM_PHOTO_SWITCH_REPEAT:\" MMSetRepeatMode(e0,e3)", Verdict::kOperation},
        {13, {kBig}, "\"EN_AUTO_TEST_MM_PHOTO_MOVE:\" MMMoveWindow(e0,e3,u10)", Verdict::kOperation},
        // Label only, refused.
        {16, {1, 2}, "\"EN_AUTO_TEST_MM_PHOTO_DRIVE_FOLDER_FILE: \n\"", Verdict::kFalse},
        {17, {}, "\"EN_AUTO_TEST_MM_PHOTO_EXIT: \"", Verdict::kFalse},
        {18, {kBig}, "MM_PhotoInterfaceInit(e3)", Verdict::kOperation},
        {19, {}, "MM_PhotoInterfaceStartPlay()", Verdict::kOperation},
        {20, {}, "MM_PhotoInterfaceStop()", Verdict::kOperation},
        {21, {}, "MM_PhotoInterfaceExit()", Verdict::kOperation},
    });
    // 14 and 15 are a gap inside the table and must stay silent, unlike their neighbours 16 and
    // 17, which refuse too but write a label first. 22 and 23 lie past the end.
    ExpectRefusedSilently<PhotoRecorder>({-1, 14, 15, 22, 23, INT32_MIN, INT32_MAX});
}

// ---- Stepping from the current value ----------------------------------------------

struct Step {
    int32_t s32Current;  // what the query operation reports
    int32_t s32Next;     // what the setting operation receives
};

// Current value -> next value; only the low 8 bits of the current value count.
const std::vector<Step> kFastForward = {
    {0, 1},  {1, 2},  {2, 3},  {3, 4},  {4, 5},   {5, 0},  {6, 0},       {7, 6},
    {8, 7},  {9, 8},  {10, 9}, {11, 0}, {12, 0},  {13, 0}, {14, 0},      {15, 0},
    {16, 0}, {17, 0}, {18, 0}, {19, 0}, {255, 0}, {-1, 0}, {256 + 3, 4}, {256 + 8, 7},
};
// Rewind moves 1 to 5 down by one, so a fast forward slows down until 1 gives 0. From 0 it enters
// its own range at 6 and climbs to 10, after which it falls back to 0. Every other value listed
// also gives 0. 256 + 7 has the low byte 7 and so gives 8.
const std::vector<Step> kRewind = {
    {0, 6},  {1, 0},  {2, 1},  {3, 2},  {4, 3},  {5, 4},  {6, 7},   {7, 8},   {8, 9},
    {9, 10}, {10, 0}, {11, 0}, {15, 0}, {16, 0}, {18, 0}, {255, 0}, {256, 6}, {256 + 7, 8},
};
// Slow motion climbs from 11 to 15 and then returns to 0. Any value listed outside that range, the
// fast modes and 255 included, starts it at 11. This differs from fast forward and rewind, where
// unlisted modes fall back to 0.
const std::vector<Step> kSlow = {
    {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 0},   {0, 11},        {5, 11},
    {10, 11}, {16, 11}, {17, 11}, {18, 11}, {255, 11}, {256 + 11, 12}, {256 + 15, 0},
};
// Zooming in stops at 6 and does not wrap. Values above the range, such as 7 and 255, are also set
// to 6, while 256 has the low byte 0 and gives 1.
const std::vector<Step> kZoomIn = {
    {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 6}, {7, 6}, {255, 6}, {256, 1},
};
// Zooming out stops at 0. A value above the range goes to 0 as well, not to the largest scale: 7
// gives 0 where 6 gives 5.
const std::vector<Step> kZoomOut = {
    {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 0}, {255, 0}, {256 + 3, 2},
};
// The four angles wrap upwards, 3 to 0, and a value above 3 also gives 0. 256 + 2 counts as 2 and
// gives 3.
const std::vector<Step> kAngleUp = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 0}, {255, 0}, {256 + 2, 3}};
// Only 0 is special when turning down: it wraps to 3. All other values are lowered by one without
// a range check, so 4 gives 3 and 255 gives 254. 256 has the low byte 0 and therefore gives 3.
const std::vector<Step> kAngleDown = {{0, 3}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {255, 254}, {256, 3}};

// Builds one case per step: the query reports the current value, the
// setting call receives the next one; the text stands in front of or after
// the query as the command writes it.
std::vector<PlayerCase> StepCases(int32_t s32SubType, const std::vector<Step>& steps,
                                  const std::string& query, const std::string& queryArgs,
                                  const std::string& setFormat, const std::string& label = "",
                                  bool bLabelFirst = false) {
    std::vector<PlayerCase> cases;
    for (const Step& step : steps) {
        // setFormat ends right before the number, for example "MMZoomWindow(e2,e", so the next
        // value and the closing bracket complete the call: step {3, 4} gives
        // "MMZoomWindow(e2,e4)".
        const std::string set = setFormat + std::to_string(step.s32Next) + ")";
        // The blank after the quotes belongs to the label, so a command without a label leaves no
        // double blank in the transcript.
        const std::string quoted = label.empty() ? "" : "\"" + label + "\" ";
        // For the music suite's step {7, 6} this gives MMGetTrickMode(e1)
        // "EN_AUTO_TEST_MM_MUSIC_FF:" MMSetTrickMode(e6). With bLabelFirst the label moves to the
        // front, as the photo rotations write it.
        const std::string transcript =
            bLabelFirst ? quoted + query + queryArgs + " " + set : query + queryArgs + " " + quoted + set;
        // The query's name serves twice, as the start of the transcript and as the key under which
        // the recorder finds the current value. The setting call comes last, so its result is the
        // verdict.
        cases.push_back({s32SubType, {}, transcript, Verdict::kOperation, {{query, {step.s32Current}}}});
    }
    return cases;
}

// The movie steps write no label, so the transcripts consist of the query and the setting call
// alone.
TEST_F(test_suites_media, MovieStepsFromTheCurrentValue) {
    RunPlayerCases<MovieRecorder>(StepCases(5, kFastForward, "MMGetTrickMode", "(e2)", "MMSetTrickMode(e"));
    RunPlayerCases<MovieRecorder>(StepCases(6, kRewind, "MMGetTrickMode", "(e2)", "MMSetTrickMode(e"));
    RunPlayerCases<MovieRecorder>(StepCases(9, kSlow, "MMGetTrickMode", "(e2)", "MMSetTrickMode(e"));
    RunPlayerCases<MovieRecorder>(StepCases(10, kZoomIn, "MMGetZoomScale", "(e2)", "MMZoomWindow(e2,e"));
    RunPlayerCases<MovieRecorder>(StepCases(11, kZoomOut, "MMGetZoomScale", "(e2)", "MMZoomWindow(e2,e"));
}

// Both music steps share the tables of the movie player, so a change of stepping in only one of
// the two suites makes a test fail. There is no slow motion subtype here.
TEST_F(test_suites_media, MusicStepsFromTheCurrentValue) {
    RunPlayerCases<MusicRecorder>(StepCases(5, kFastForward, "MMGetTrickMode", "(e1)", "MMSetTrickMode(e",
                                            "EN_AUTO_TEST_MM_MUSIC_FF:"));
    RunPlayerCases<MusicRecorder>(
        StepCases(6, kRewind, "MMGetTrickMode", "(e1)", "MMSetTrickMode(e", "EN_AUTO_TEST_MM_MUSIC_FB:"));
}

// The zoom uses the movie's tables with media type e0 and the label after the query. The rotations
// pass true, because they write the label before they read the angle.
TEST_F(test_suites_media, PhotoStepsFromTheCurrentValue) {
    RunPlayerCases<PhotoRecorder>(StepCases(7, kZoomIn, "MMGetZoomScale", "(e0)", "MMZoomWindow(e0,e",
                                            "EN_AUTO_TEST_MM_PHOTO_ENLARGE:"));
    RunPlayerCases<PhotoRecorder>(StepCases(8, kZoomOut, "MMGetZoomScale", "(e0)", "MMZoomWindow(e0,e",
                                            "EN_AUTO_TEST_MM_PHOTO_SHRINK:"));
    RunPlayerCases<PhotoRecorder>(StepCases(9, kAngleUp, "MMGetRotateDegree", "(e0)", "MMRotateWindow(e0,e",
                                            "EN_AUTO_TEST_MM_PHOTO_ROTATE_L:", true));
    RunPlayerCases<PhotoRecorder>(StepCases(10, kAngleDown, "MMGetRotateDegree", "(e0)",
                                            "MMRotateWindow(e0,e", "EN_AUTO_TEST_MM_PHOTO_ROTATE_R:", true));
}

// ---- Reports and numbers ------------------------------------------------------------

// A report writes the enumerator's own identifier: the expectation pairs
// every enumerator of the public header with its name as the preprocessor
// spells it, not with a copy of the suites' table of texts.
struct NamedValue {
    // A plain integer, so that trick modes and zoom scales can share this type; the tests cast it
    // back to the enum they need.
    int32_t value;
    const char* pText;
};
// The # operator turns the argument into text exactly as written, without evaluating it, and the
// adjacent "\n" literal is joined to it. Renaming an enumerator therefore changes the expected
// text along with the value.
#define ZZ_NAMED(enumerator) \
    NamedValue { enumerator, #enumerator "\n" }

// The last entry, the invalid mode, is a named value like the others: a report of it succeeds.
// Refusal starts with the value after it, 19.
const NamedValue kTrickModes[] = {
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_NORMAL),        ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FF_2X),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FF_4X),         ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FF_8X),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FF_16X),        ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FF_32X),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FB_2X),         ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FB_4X),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FB_8X),         ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FB_16X),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_FB_32X),        ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_2),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_4),  ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_8),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_16), ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_32),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_PAUSE),         ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_STEP),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_TRICK_INVALID),
};

const NamedValue kZoomScales[] = {
    ZZ_NAMED(E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_8), ZZ_NAMED(E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_4),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_2), ZZ_NAMED(E_AT_MEDIA_BROWSER_ZOOM_SCALE_1),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_ZOOM_SCALE_2),   ZZ_NAMED(E_AT_MEDIA_BROWSER_ZOOM_SCALE_4),
    ZZ_NAMED(E_AT_MEDIA_BROWSER_ZOOM_SCALE_8),
};
#undef ZZ_NAMED
// Every value from the first to the last enumerator is named once.
static_assert(sizeof kTrickModes / sizeof kTrickModes[0] == E_AT_MEDIA_BROWSER_TRICK_INVALID + 1,
              "trick modes");
// Seven entries have to match a last value of 6. An enumerator inserted before the last one raises
// that value and stops the build until the table gets its row.
static_assert(sizeof kZoomScales / sizeof kZoomScales[0] == E_AT_MEDIA_BROWSER_ZOOM_SCALE_8 + 1,
              "zoom scales");

// Runs report(value) and returns its verdict and text.
template <class Report>
std::pair<bool, std::string> Reported(Report report) {
    // The length is taken before the report runs, so the text returned is only what this one call
    // wrote and earlier reports in the same test do not count.
    const uint32_t u32Start = AT_CmdManager::GetInstance()->m_u32LogLen;
    const bool bVerdict = report();
    return {bVerdict, LogSince(u32Start)};
}

// Calls the report methods directly on plain suites, so no label and no query is involved, only
// the value, its text and the verdict. Both suites are held to the same trick mode names; the zoom
// report is tested on the movie suite alone.
TEST_F(test_suites_media, ReportsNameKnownValuesAndRefuseOthers) {
    TestSuite_MM_Movie_Cmd movie;
    TestSuite_MM_Music_Cmd music;
    const std::pair<bool, std::string> kUnknown = {false, "UNKNOWN\n"};
    for (const NamedValue& m : kTrickModes) {
        const std::pair<bool, std::string> expected = {true, m.pText};
        const auto mode = static_cast<EN_AT_MEDIA_BROWSER_TRICK_MODE>(m.value);
        EXPECT_EQ(Reported([&] { return movie.MM_ReportTrickMode(mode); }), expected);
        EXPECT_EQ(Reported([&] { return music.MM_ReportTrickMode(mode); }), expected);
    }
    // 19 is the first value past the enum. 256 shows that a report looks at the whole value: cut
    // to 8 bits, as the stepping does, it would be 0 and would get the name of that mode.
    for (int32_t m : {19, 256, -1, INT32_MIN}) {
        const auto mode = static_cast<EN_AT_MEDIA_BROWSER_TRICK_MODE>(m);
        EXPECT_EQ(Reported([&] { return movie.MM_ReportTrickMode(mode); }), kUnknown) << m;
        EXPECT_EQ(Reported([&] { return music.MM_ReportTrickMode(mode); }), kUnknown) << m;
    }
    for (const NamedValue& z : kZoomScales) {
        const std::pair<bool, std::string> expected = {true, z.pText};
        EXPECT_EQ(Reported([&] {
                      return movie.MM_ReportZoomScale(static_cast<EN_AT_MEDIA_BROWSER_ZOOM_SCALE>(z.value));
                  }),
                  expected);
    }
    // 7 is the first value past the largest zoom scale, and -1 checks the lower bound.
    for (int32_t z : {7, -1}) {
        EXPECT_EQ(Reported([&] {
                      return movie.MM_ReportZoomScale(static_cast<EN_AT_MEDIA_BROWSER_ZOOM_SCALE>(z));
                  }),
                  kUnknown)
            << z;
    }
}

// Joins the two halves tested separately elsewhere: the value passes from the player's query
// through subtype 19 into the report. The text must follow the label and the call, and the verdict
// is true for each named mode, the invalid one included.
TEST_F(test_suites_media, TrickModeStateNamesEveryModeTheMovieReports) {
    for (const NamedValue& m : kTrickModes) {
        MovieRecorder recorder;
        recorder.m_Values["MMGetTrickMode"] = {m.value};
        TestSuite* pSuite = &recorder;
        EXPECT_TRUE(pSuite->ProcessATCommand(MakeCmd(19, {1})));
        EXPECT_EQ(recorder.Transcript(), "\"EN_AUTO_TEST_MM_TRICKMODE_STATE: \" MMGetTrickMode(e2) \"" +
                                             std::string(m.pText) + "\"");
    }
}

TEST_F(test_suites_media, IntToStrWritesTheLow32BitsInDecimal) {
    struct Case {
        // long, so that on platforms where it has 64 bits the wide values below really reach
        // IntToStr uncut.
        long s32Value;
        const char* pText;
    };
    // The low 32 bits are read as a signed number, and any negative result is written as "---".
    // 2^32 + 5 keeps 5, while 0x80000000 is positive as a 64-bit long but becomes INT32_MIN in 32
    // bits and so gives the dashes.
    const Case cases[] = {
        {0, "0"},
        {5, "5"},
        {1234567, "1234567"},  // no grouping of digits
        {INT32_MAX, "2147483647"},
        {-7, "---"},
        {INT32_MIN, "---"},
        // A long wider than 32 bits counts by its low 32 bits.
        {static_cast<long>(k2Pow32 + 5), "5"},
        {static_cast<long>(INT64_C(0x80000000)), "---"},
    };
    TestSuite_MM_Movie_Cmd movie;
    TestSuite_MM_Music_Cmd music;
    for (const Case& c : cases) {
        EXPECT_EQ(movie.IntToStr(c.s32Value), c.pText) << c.s32Value;
        EXPECT_EQ(music.IntToStr(c.s32Value), c.pText) << c.s32Value;
    }
}

// ---- Placeholder suites: no middleware call, KER -------------------------------------

// The player operations are placeholders: only the suites' own reports and
// the play position (5) succeed.
TEST_F(test_suites_media, PlaceholderPlayersAnswerOnlyReportsAndThePosition) {
    struct Case {
        // Points to one of the local suites below, which outlive the table; nothing is freed
        // through it.
        TestSuite* pSuite;
        int32_t s32SubType;
        int64_t s64Selector;
        bool bVerdict;
        const char* pText;
    };
    TestSuite_MM_Movie_Cmd movie;
    TestSuite_MM_Music_Cmd music;
    TestSuite_MM_Photo_Cmd photo;
    // These are the plain suites without a recorder, so the results come from their own
    // operations. The trick mode and the zoom scale report the names for 0, and the position is 5.
    // A refused command may still leave its label in the block, as the movie exit and the music
    // fast forward do.
    const Case cases[] = {
        {&movie, 19, 1, true, "EN_AUTO_TEST_MM_TRICKMODE_STATE: E_AT_MEDIA_BROWSER_TRICK_NORMAL\n"},
        {&movie, 19, 2, true, "EN_AUTO_TEST_MM_ZOOM_STATE: E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_8\n"},
        {&movie, 19, 3, true, "5\n"},
        {&movie, 19, 0, false, "EN_AUTO_TEST_MM_ISPLAYING_STATE: "},
        {&movie, 19, 6, false, ""},
        {&movie, 0, 0, false, ""},
        {&movie, 21, 0, false, "EN_AUTO_TEST_MM_MOVIE_EXIT:\n "},
        {&music, 11, 1, true, "EN_AUTO_TEST_MM_TRICKMODE_STATE: E_AT_MEDIA_BROWSER_TRICK_NORMAL\n"},
        {&music, 11, 2, false, ""},
        {&music, 11, 3, true, "5\n"},
        {&music, 5, 0, false, "EN_AUTO_TEST_MM_MUSIC_FF:"},
        {&photo, 16, 0, false, "EN_AUTO_TEST_MM_PHOTO_DRIVE_FOLDER_FILE: \n"},
        {&photo, 9, 0, false, "EN_AUTO_TEST_MM_PHOTO_ROTATE_L:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("subtype " + std::to_string(c.s32SubType) + " P0 " + std::to_string(c.s64Selector));
        const uint32_t u32Start = AT_CmdManager::GetInstance()->m_u32LogLen;
        // The selector is passed for every case, also for subtypes such as 0 or 21 that take no
        // parameter, where it makes no difference.
        EXPECT_EQ(c.pSuite->ProcessATCommand(MakeCmd(c.s32SubType, {c.s64Selector})), c.bVerdict);
        EXPECT_EQ(LogSince(u32Start), c.pText);
    }
}

// ---- Through the command port -------------------------------------------------------------

class test_suites_media_channel : public zz::test::ConsoleTest {};

// Sends whole command lines, so parsing, the lookup of the suite and the framing of the answer are
// tested together. In "27,19,1" the numbers are the type, the subtype and the first parameter.
TEST_F(test_suites_media_channel, StateQueriesAnswerWithTextAndSuccess) {
    StartChannel();
    struct Case {
        const char* pLine;
        const char* pBlock;
    };
    // The verdict follows the suite's text directly, as KOK or KER. A report ends with its own
    // line break, so KOK stands on a line of its own, whereas the photo exit label ends with a
    // blank and KER follows on the same line.
    const Case cases[] = {
        {"at+wtest=27,19,1\r",
         "\n*KS*\nEN_AUTO_TEST_MM_TRICKMODE_STATE: E_AT_MEDIA_BROWSER_TRICK_NORMAL\nKOK\n%KS%\n"},
        {"at+wtest=27,19,3\r", "\n*KS*\n5\nKOK\n%KS%\n"},
        {"at+wtest=28,11,3\r", "\n*KS*\n5\nKOK\n%KS%\n"},
        // No zoom state on the music player: refused without text.
        {"at+wtest=28,11,2\r", "\n*KS*\nKER\n%KS%\n"},
        {"at+wtest=29,17\r", "\n*KS*\nEN_AUTO_TEST_MM_PHOTO_EXIT: KER\n%KS%\n"},
    };
    for (const Case& c : cases) {
        // Needed because the second and third cases expect the same block. Without clearing, the
        // movie's answer would satisfy the wait for the music player's.
        ClearReceived();
        Send(c.pLine);
        // The answer arrives some time after Send, so the test waits for the block instead of
        // comparing at once. On a failure the message shows the line sent and everything received
        // since it was cleared.
        EXPECT_TRUE(WaitFor(zz::test::Block(c.pBlock))) << c.pLine << Received();
    }
}

TEST_F(test_suites_media, RegistryServesThePlayersUnderTheirTypes) {
    AT_TestSuiteManager* pRegistry = AT_TestSuiteManager::GetInstance();
    // The suites are set up before the lookups below, which ask the registry for them by type.
    pRegistry->SetupAllTestSuite();
    // The cast gives null both when no suite is registered under the type and when it is a suite
    // of another class, so one check covers a missing entry and a mixed-up one.
    EXPECT_NE(dynamic_cast<TestSuite_MM_Movie_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_MM_MOVIE)),
              nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_MM_Music_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_MM_MUSIC)),
              nullptr);
    EXPECT_NE(dynamic_cast<TestSuite_MM_Photo_Cmd*>(pRegistry->GetTestSuite(E_AUTO_TEST_CMD_MM_PHOTO)),
              nullptr);
}

}  // namespace
