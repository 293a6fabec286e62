// The music player suite (command type 28).
#ifndef ZUZUZIZEZAZ_TESTSUITE_MM_MUSIC_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_MM_MUSIC_CMD_H

#include <stdint.h>

#include <string>

#include "AT_MediaBrowser.h"
#include "TestSuite.h"

// Every player operation returns its verdict (non-zero: success). The
// operations are virtual and keep this declaration order: hosts and
// subclasses rely on the layout of the virtual table.
class ZZ_EXPORT TestSuite_MM_Music_Cmd : public TestSuite {
public:
    TestSuite_MM_Music_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_MM_Music_Cmd() override;

    virtual int32_t MM_PlayerInit(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMPlay();
    virtual int32_t MMSetTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE eMode);
    virtual int32_t MMGetTrickMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMStop();
    virtual int32_t MMPlayNextFile();
    virtual int32_t MMPlayPrevFile();
    virtual int32_t MMSetRepeatMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType,
                                    EN_AT_MEDIA_BROWSER_REPEAT_MODE eRepeatMode);
    virtual int32_t MMGetPlaylistInfo(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMGetFileInfo(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMIsMediaFilePlaying(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMGetPlayPosition(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MMGetRepeatMode(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType);
    virtual int32_t MM_DriveFolderFile(EN_AT_MEDIA_BROWSER_MEDIA_TYPE eType, unsigned long u32Drive,
                                       unsigned long u32Folder);
    virtual int32_t MM_PlayerExit();

    // Writes the trick mode's name and a newline to the console log; true
    // for a known mode, "UNKNOWN\n" and false otherwise.
    bool MM_ReportTrickMode(EN_AT_MEDIA_BROWSER_TRICK_MODE eMode);
    // Decimal text of the low 32 bits of the value, read as signed; "---"
    // for a negative value.
    std::string IntToStr(long s32Value);
};

#endif
