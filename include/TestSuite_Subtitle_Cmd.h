// The subtitle suite (command type 22): subtitles and hard-of-hearing
// subtitles on and off, and the subtitle languages and type.
#ifndef ZUZUZIZEZAZ_TESTSUITE_SUBTITLE_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_SUBTITLE_CMD_H

#include "TestSuite.h"

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_Subtitle_Cmd : public TestSuite {
public:
    TestSuite_Subtitle_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_Subtitle_Cmd() override;

    virtual bool OpenSubtitle(unsigned long u32Index);
    virtual bool CloseSubtitle();
    virtual bool OpenSubtitleHH();
    virtual bool CloseSubtitleHH();
    virtual bool GetSubtitleLanguage();
    virtual bool GetSubtitleLanguageList();
    virtual bool GetSubtitlePrimaryLanguage();
    virtual bool GetSubtitleSecondaryLanguage();
    virtual bool GetSubtitleType();
};

#endif
