#include "suites/MediaPlayer.h"

#include <stddef.h>

#include "AT_CmdManager.h"

namespace zz::media {

namespace {

// Names of the trick modes, indexed by mode.
constexpr const char* kTrickModeNames[] = {
    "E_AT_MEDIA_BROWSER_TRICK_NORMAL\n",        "E_AT_MEDIA_BROWSER_TRICK_FF_2X\n",
    "E_AT_MEDIA_BROWSER_TRICK_FF_4X\n",         "E_AT_MEDIA_BROWSER_TRICK_FF_8X\n",
    "E_AT_MEDIA_BROWSER_TRICK_FF_16X\n",        "E_AT_MEDIA_BROWSER_TRICK_FF_32X\n",
    "E_AT_MEDIA_BROWSER_TRICK_FB_2X\n",         "E_AT_MEDIA_BROWSER_TRICK_FB_4X\n",
    "E_AT_MEDIA_BROWSER_TRICK_FB_8X\n",         "E_AT_MEDIA_BROWSER_TRICK_FB_16X\n",
    "E_AT_MEDIA_BROWSER_TRICK_FB_32X\n",        "E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_2\n",
    "E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_4\n",  "E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_8\n",
    "E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_16\n", "E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_32\n",
    "E_AT_MEDIA_BROWSER_TRICK_PAUSE\n",         "E_AT_MEDIA_BROWSER_TRICK_STEP\n",
    "E_AT_MEDIA_BROWSER_TRICK_INVALID\n",
};
static_assert(sizeof(kTrickModeNames) / sizeof(kTrickModeNames[0]) == E_AT_MEDIA_BROWSER_TRICK_INVALID + 1,
              "one name per trick mode");

// Names of the zoom scales, indexed by scale.
constexpr const char* kZoomScaleNames[] = {
    "E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_8\n", "E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_4\n",
    "E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_2\n", "E_AT_MEDIA_BROWSER_ZOOM_SCALE_1\n",
    "E_AT_MEDIA_BROWSER_ZOOM_SCALE_2\n",   "E_AT_MEDIA_BROWSER_ZOOM_SCALE_4\n",
    "E_AT_MEDIA_BROWSER_ZOOM_SCALE_8\n",
};
static_assert(sizeof(kZoomScaleNames) / sizeof(kZoomScaleNames[0]) == E_AT_MEDIA_BROWSER_ZOOM_SCALE_8 + 1,
              "one name per zoom scale");

constexpr char kUnknownName[] = "UNKNOWN\n";

// Writes entry s32Value of a name table (the value read as unsigned).
template <size_t N>
bool Report(const char* const (&names)[N], int32_t s32Value) {
    const uint32_t u32Index = static_cast<uint32_t>(s32Value);
    if (u32Index >= N) {
        WriteText(kUnknownName);
        return false;
    }
    WriteText(names[u32Index]);
    return true;
}

uint8_t Low8(int32_t s32Value) { return static_cast<uint8_t>(s32Value); }

}  // namespace

void WriteText(const char* pText) { AT_CmdManager::GetInstance()->WriteLog(pText, false); }

bool ReportTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE eMode) { return Report(kTrickModeNames, eMode); }

bool ReportZoomScale(EN_AT_MEDIA_BROWSER_ZOOM_SCALE eScale) { return Report(kZoomScaleNames, eScale); }

std::string IntToStr(long s32Value) {
    const int32_t s32Low = static_cast<int32_t>(static_cast<uint32_t>(s32Value));
    if (s32Low < 0) {
        return "---";
    }
    // Independent of the process locale: no grouping of digits.
    return std::to_string(s32Low);
}

// Fast forward speeds up to FF 32x; a fast rewind of 4x or more slows by one
// step; anything else returns to normal play.
EN_AT_MEDIA_BROWSER_TRICK_MODE NextFastForward(int32_t s32Current) {
    const uint8_t u8Mode = Low8(s32Current);
    if (u8Mode <= E_AT_MEDIA_BROWSER_TRICK_FF_16X) {
        return static_cast<EN_AT_MEDIA_BROWSER_TRICK_MODE>(u8Mode + 1);
    }
    if (u8Mode >= E_AT_MEDIA_BROWSER_TRICK_FB_4X && u8Mode <= E_AT_MEDIA_BROWSER_TRICK_FB_32X) {
        return static_cast<EN_AT_MEDIA_BROWSER_TRICK_MODE>(u8Mode - 1);
    }
    return E_AT_MEDIA_BROWSER_TRICK_NORMAL;
}

// Rewind starts at FB 2x from normal play, speeds up to FB 32x; a fast
// forward slows by one step; anything else returns to normal play.
EN_AT_MEDIA_BROWSER_TRICK_MODE NextRewind(int32_t s32Current) {
    const uint8_t u8Mode = Low8(s32Current);
    if (u8Mode == E_AT_MEDIA_BROWSER_TRICK_NORMAL) {
        return E_AT_MEDIA_BROWSER_TRICK_FB_2X;
    }
    if (u8Mode <= E_AT_MEDIA_BROWSER_TRICK_FF_32X) {
        return static_cast<EN_AT_MEDIA_BROWSER_TRICK_MODE>(u8Mode - 1);
    }
    if (u8Mode <= E_AT_MEDIA_BROWSER_TRICK_FB_16X) {
        return static_cast<EN_AT_MEDIA_BROWSER_TRICK_MODE>(u8Mode + 1);
    }
    return E_AT_MEDIA_BROWSER_TRICK_NORMAL;
}

// Slow motion slows down to 1/32, then returns to normal play; from any
// other mode it starts at 1/2.
EN_AT_MEDIA_BROWSER_TRICK_MODE NextSlow(int32_t s32Current) {
    const uint8_t u8Mode = Low8(s32Current);
    if (u8Mode >= E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_2 && u8Mode <= E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_16) {
        return static_cast<EN_AT_MEDIA_BROWSER_TRICK_MODE>(u8Mode + 1);
    }
    if (u8Mode == E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_32) {
        return E_AT_MEDIA_BROWSER_TRICK_NORMAL;
    }
    return E_AT_MEDIA_BROWSER_TRICK_SLOW_1_DIV_2;
}

// The largest scale stays.
EN_AT_MEDIA_BROWSER_ZOOM_SCALE NextLargerZoom(int32_t s32Current) {
    const uint8_t u8Scale = Low8(s32Current);
    if (u8Scale < E_AT_MEDIA_BROWSER_ZOOM_SCALE_8) {
        return static_cast<EN_AT_MEDIA_BROWSER_ZOOM_SCALE>(u8Scale + 1);
    }
    return E_AT_MEDIA_BROWSER_ZOOM_SCALE_8;
}

// The smallest scale stays, and an unknown scale falls back to it.
EN_AT_MEDIA_BROWSER_ZOOM_SCALE NextSmallerZoom(int32_t s32Current) {
    const uint8_t u8Scale = static_cast<uint8_t>(Low8(s32Current) - 1);
    if (u8Scale >= E_AT_MEDIA_BROWSER_ZOOM_SCALE_8) {
        return E_AT_MEDIA_BROWSER_ZOOM_SCALE_1_8;
    }
    return static_cast<EN_AT_MEDIA_BROWSER_ZOOM_SCALE>(u8Scale);
}

EN_AT_MEDIA_BROWSER_DEGREE NextAngleUp(int32_t s32Current) {
    const uint8_t u8Degree = Low8(s32Current);
    if (u8Degree < E_AT_MEDIA_BROWSER_DEGREE_270) {
        return static_cast<EN_AT_MEDIA_BROWSER_DEGREE>(u8Degree + 1);
    }
    return E_AT_MEDIA_BROWSER_DEGREE_0;
}

EN_AT_MEDIA_BROWSER_DEGREE NextAngleDown(int32_t s32Current) {
    const uint8_t u8Degree = Low8(s32Current);
    if (u8Degree == E_AT_MEDIA_BROWSER_DEGREE_0) {
        return E_AT_MEDIA_BROWSER_DEGREE_270;
    }
    return static_cast<EN_AT_MEDIA_BROWSER_DEGREE>(u8Degree - 1);
}

}  // namespace zz::media
