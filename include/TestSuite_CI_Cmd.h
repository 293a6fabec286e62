// The common interface suite (command type 23): module insertion and
// removal, and the module's menu.
#ifndef ZUZUZIZEZAZ_TESTSUITE_CI_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_CI_CMD_H

#include "TestSuite.h"

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_CI_Cmd : public TestSuite {
public:
    TestSuite_CI_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_CI_Cmd() override;

    virtual bool CICardInsert(bool bInserted);
    virtual bool CICardRemove(bool bInserted);
    virtual bool CIEnterMenu();
    virtual bool CIGetCIMMI();
    virtual bool CIAnswerMenu(unsigned char u8Answer);
    virtual bool CIExitMenu();
    virtual bool CIGetCardState();
};

#endif
