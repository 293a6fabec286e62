// The miscellaneous suite (command type 21): channel database and factory
// resets, reboot, clearing programmes, local storage, automatic scan and
// debug mode.
#ifndef ZUZUZIZEZAZ_TESTSUITE_MISC_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_MISC_CMD_H

#include "TestSuite.h"

// Every operation returns its verdict (true: success), except SystemReboot,
// after which the command succeeds. The operations are virtual and keep this
// declaration order: hosts and subclasses rely on the layout of the virtual
// table.
class ZZ_EXPORT TestSuite_MISC_Cmd : public TestSuite {
public:
    TestSuite_MISC_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_MISC_Cmd() override;

    virtual bool ProgramDbReset();
    virtual bool ResetToFactoryDefault();
    virtual void SystemReboot();
    virtual bool ClearProgram();
    virtual bool ReplaceLocalstorage();
    virtual bool JumpToAutoscan();
    virtual bool ToogleMufDebug();
};

#endif
