// The photo viewer suite (command type 29).
#ifndef ZUZUZIZEZAZ_TESTSUITE_MM_PHOTO_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_MM_PHOTO_CMD_H

#include <stdint.h>

#include "AT_MediaBrowser.h"
#include "TestSuite.h"

// Every player operation returns its verdict (non-zero: success). The
// operations are virtual and keep this declaration order: hosts and
// subclasses rely on the layout of the virtual table.
class ZZ_EXPORT TestSuite_MM_Photo_Cmd : public TestSuite {
public:
    TestSuite_MM_Photo_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_MM_Photo_Cmd() override;

    virtual int32_t MM_PlayerInit(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    // Plays the photos, or with the music type the background music.
    virtual int32_t MMPlay(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMSetTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE eMode);
    // Declared for hosts; no command of the suite calls it.
    virtual int32_t MMGetTrickMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMStop();
    virtual int32_t MMPlayNextFile();
    virtual int32_t MMPlayPrevFile();
    virtual int32_t MMZoomWindow(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType, EN_AT_MEDIA_BROWSER_ZOOM_SCALE eScale);
    virtual int32_t MMGetZoomScale(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMGetRotateDegree(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMRotateWindow(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType, EN_AT_MEDIA_BROWSER_DEGREE eDegree);
    virtual int32_t MMSetRepeatMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType,
                                    EN_AT_MEDIA_BROWSER_REPEAT_MODE eRepeatMode);
    virtual int32_t MMMoveWindow(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType,
                                 EN_AT_MEDIA_BROWSER_MOVE_DIRECTION eDirection, unsigned long u32Step);
    virtual int32_t MM_PhotoInterfaceInit(EN_AUTO_PHOTO_FILE eFile);
    virtual int32_t MM_PhotoInterfaceStartPlay();
    virtual int32_t MM_PhotoInterfaceStop();
    virtual int32_t MM_PhotoInterfaceExit();
};

#endif
