// The on-screen display suite (command type 24): the menu country and the
// menu, audio and subtitle languages.
#ifndef ZUZUZIZEZAZ_TESTSUITE_OSD_DUMP_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_OSD_DUMP_CMD_H

#include "TestSuite.h"
#include "kapi_enums.h"

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_OSD_Dump_Cmd : public TestSuite {
public:
    TestSuite_OSD_Dump_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_OSD_Dump_Cmd() override;

    virtual bool SetOSDCountry(MEMBER_COUNTRY eCountry);
    virtual bool SetOSDLanguage(MEMBER_LANGUAGE eLanguage);
    virtual bool SetAudioPrimaryLanguage(MEMBER_LANGUAGE eLanguage);
    virtual bool SetAudioSecondaryLanguage(MEMBER_LANGUAGE eLanguage);
    virtual bool SetSubtitlePrimaryLanguage(MEMBER_LANGUAGE eLanguage);
    virtual bool SetSubtitleSecondaryLanguage(MEMBER_LANGUAGE eLanguage);
};

#endif
