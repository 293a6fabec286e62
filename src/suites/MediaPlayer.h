// What the movie, music and photo suites share: the console labels of the
// state queries, the stepping of trick mode, zoom scale and rotation from
// the player's current value, the reports of a mode or scale, and the query
// and step sequences written once for every player suite.
#ifndef ZUZUZIZEZAZ_SUITES_MEDIAPLAYER_H
#define ZUZUZIZEZAZ_SUITES_MEDIAPLAYER_H

#include <stdint.h>

#include <string>
#include <tuple>

#include "AT_CMD.h"
#include "AT_MediaBrowser.h"
#include "suites/SuiteDispatch.h"

namespace zz::media {

// Labels written by both the movie and the music suite.
inline constexpr char kPlaylistInfoLabel[] = "EN_AUTO_TEST_MM_PLAYLIST_INFO:\n";
inline constexpr char kIsPlayingLabel[] = "EN_AUTO_TEST_MM_ISPLAYING_STATE: ";
inline constexpr char kTrickModeLabel[] = "EN_AUTO_TEST_MM_TRICKMODE_STATE: ";
inline constexpr char kRepeatLabel[] = "EN_AUTO_TEST_MM_REPEAT_STATE: ";

// Step of the window moves of the movie and photo suites.
inline constexpr unsigned long kMoveStep = 10;

// Appends a text to the command manager's console log.
void WriteText(const char* pText);

// Writes the name of a trick mode (of a zoom scale) and a newline; true for
// a known value, "UNKNOWN\n" and false otherwise.
bool ReportTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE eMode);
bool ReportZoomScale(EN_AT_MEDIA_BROWSER_ZOOM_SCALE eScale);

// "---" for a negative value, else its decimal digits; the value counts by
// its low 32 bits, as on the TV where long is 32 bits wide.
std::string IntToStr(long s32Value);

// The next mode or value from what the player reports; only the low 8 bits
// of the reported value count.
EN_AT_MEDIA_BROWSER_TRICK_MODE NextFastForward(int32_t s32Current);
EN_AT_MEDIA_BROWSER_TRICK_MODE NextRewind(int32_t s32Current);
EN_AT_MEDIA_BROWSER_TRICK_MODE NextSlow(int32_t s32Current);
EN_AT_MEDIA_BROWSER_ZOOM_SCALE NextLargerZoom(int32_t s32Current);
EN_AT_MEDIA_BROWSER_ZOOM_SCALE NextSmallerZoom(int32_t s32Current);
EN_AT_MEDIA_BROWSER_DEGREE NextAngleUp(int32_t s32Current);
EN_AT_MEDIA_BROWSER_DEGREE NextAngleDown(int32_t s32Current);

using NextTrickMode = EN_AT_MEDIA_BROWSER_TRICK_MODE (*)(int32_t);
using NextZoomScale = EN_AT_MEDIA_BROWSER_ZOOM_SCALE (*)(int32_t);

// Writes a label unless it is null.
inline void WriteLabel(const char* pLabel) {
    if (pLabel != nullptr) {
        WriteText(pLabel);
    }
}

// Row invoker: reads the trick mode, writes the label (if any), sets the
// next mode.
template <class Player, EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType, NextTrickMode pNext,
          const char* pLabel = nullptr>
bool StepTrickMode(Player& player, const AT_CMD&) {
    const EN_AT_MEDIA_BROWSER_TRICK_MODE eNext = pNext(player.MMGetTrickMode(eType));
    WriteLabel(pLabel);
    return player.MMSetTrickMode(eNext) != 0;
}

// Row invoker: reads the zoom scale, writes the label (if any), zooms to the
// next scale.
template <class Player, EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType, NextZoomScale pNext,
          const char* pLabel = nullptr>
bool StepZoom(Player& player, const AT_CMD&) {
    const EN_AT_MEDIA_BROWSER_ZOOM_SCALE eNext = pNext(player.MMGetZoomScale(eType));
    WriteLabel(pLabel);
    return player.MMZoomWindow(eType, eNext) != 0;
}

// Playlist (P0 = 0) or file (P0 = 1) information; other P0 give false.
template <class Player>
bool ListInfo(Player& player, EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType, const AT_CMD& cmd) {
    switch (static_cast<uint64_t>(cmd.s64Param[0])) {
        case 0:
            WriteText(kPlaylistInfoLabel);
            return player.MMGetPlaylistInfo(eType) != 0;
        case 1:
            return player.MMGetFileInfo(eType) != 0;
        default:
            return false;
    }
}

// The state queries that the movie and music suites share.
template <class Player>
bool PlayingState(Player& player, EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType) {
    WriteText(kIsPlayingLabel);
    return player.MMIsMediaFilePlaying(eType) != 0;
}

template <class Player>
bool TrickModeState(Player& player, EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType) {
    WriteText(kTrickModeLabel);
    return player.MM_ReportTrickMode(
        static_cast<EN_AT_MEDIA_BROWSER_TRICK_MODE>(player.MMGetTrickMode(eType)));
}

// A position of 0 means none is known; otherwise the position is read again
// and written in decimal.
template <class Player>
bool PlayPositionState(Player& player, EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType) {
    if (player.MMGetPlayPosition(eType) == 0) {
        return false;
    }
    const std::string strLine = player.IntToStr(player.MMGetPlayPosition(eType)) + "\n";
    WriteText(strLine.c_str());
    return true;
}

template <class Player>
bool RepeatState(Player& player, EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType) {
    WriteText(kRepeatLabel);
    return player.MMGetRepeatMode(eType) != 0;
}

// ---- Table rows that call one player operation ----------------------------

template <class Op>
struct PlayerOpTraits;

template <class Player, class... Args>
struct PlayerOpTraits<int32_t (Player::*)(Args...)> {
    using PlayerType = Player;
    using ArgTypes = std::tuple<Args...>;
};

template <auto pOp>
using PlayerOf = typename PlayerOpTraits<decltype(pOp)>::PlayerType;

// Writes the label (if any), then calls pOp with the fixed arguments kArgs
// and, with bWithP0, P0 converted to the next argument's type. Non-zero is
// success.
template <const char* pLabel, bool bWithP0, auto pOp, auto... kArgs>
bool InvokePlayerOp(PlayerOf<pOp>& player, const AT_CMD& cmd) {
    WriteLabel(pLabel);
    if constexpr (bWithP0) {
        using Arg = std::tuple_element_t<sizeof...(kArgs), typename PlayerOpTraits<decltype(pOp)>::ArgTypes>;
        return (player.*pOp)(kArgs..., zz::suite::ArgFromParam<Arg>(cmd.s64Param[0])) != 0;
    } else {
        (void)cmd;
        return (player.*pOp)(kArgs...) != 0;
    }
}

// Op<&Player::Op, a, b>: call Op(a, b).
template <auto pOp, auto... kArgs>
constexpr zz::suite::Invoker<PlayerOf<pOp>> Op = &InvokePlayerOp<nullptr, false, pOp, kArgs...>;
// OpP0<&Player::Op, a>: call Op(a, P0).
template <auto pOp, auto... kArgs>
constexpr zz::suite::Invoker<PlayerOf<pOp>> OpP0 = &InvokePlayerOp<nullptr, true, pOp, kArgs...>;
// LabelOp<label, &Player::Op, a>: write the label, then call Op(a).
template <const char* pLabel, auto pOp, auto... kArgs>
constexpr zz::suite::Invoker<PlayerOf<pOp>> LabelOp = &InvokePlayerOp<pLabel, false, pOp, kArgs...>;
// LabelOpP0<label, &Player::Op, a>: write the label, then call Op(a, P0).
template <const char* pLabel, auto pOp, auto... kArgs>
constexpr zz::suite::Invoker<PlayerOf<pOp>> LabelOpP0 = &InvokePlayerOp<pLabel, true, pOp, kArgs...>;

// Writes the label and refuses the command: the player has no operation for it.
template <const char* pLabel, class Player>
bool LabelOnly(Player&, const AT_CMD&) {
    WriteText(pLabel);
    return false;
}

}  // namespace zz::media

#endif
