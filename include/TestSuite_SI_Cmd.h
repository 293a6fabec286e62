// The service information suite (command type 18): on-screen language and
// country, programme and system locks, and parental control.
#ifndef ZUZUZIZEZAZ_TESTSUITE_SI_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_SI_CMD_H

#include "TestSuite.h"
#include "kapi_enums.h"

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_SI_Cmd : public TestSuite {
public:
    TestSuite_SI_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_SI_Cmd() override;

    virtual bool GetOSDLanguage();
    virtual bool GetOSDCountry();
    virtual bool SetProgramLock(unsigned short u16Program, unsigned char u8Kind, unsigned long u32Value,
                                bool bLock);
    virtual bool GetProgramPassword();
    virtual bool SetProgramPassword(unsigned short u16Password);
    virtual bool GetSystemLock();
    virtual bool SetSystemLock(unsigned char* pu8Lock);
    virtual bool GetCurrentInputSource(KAPI_INPUT_SOURCE_TYPE& eSource);
    virtual bool GetParentalControl();
    virtual bool SetParentalControl(unsigned char* pu8Control);
};

#endif
