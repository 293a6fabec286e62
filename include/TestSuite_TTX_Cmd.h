// The teletext suite (command type 19): the teletext mode setting.
#ifndef ZUZUZIZEZAZ_TESTSUITE_TTX_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_TTX_CMD_H

#include <stdint.h>

#include "TestSuite.h"

// The teletext modes carry the TV's own numbering; the suite passes the
// 32-bit value through without checking its range.
enum EN_AT_TELETEXT_MODE : int32_t {};

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_TTX_Cmd : public TestSuite {
public:
    TestSuite_TTX_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_TTX_Cmd() override;

    virtual bool GetTTXModeSetting();
    virtual bool SetTTXModeSetting(EN_AT_TELETEXT_MODE eMode);
};

#endif
