// Abstract base of every AT command suite.
#ifndef ZUZUZIZEZAZ_TESTSUITE_H
#define ZUZUZIZEZAZ_TESTSUITE_H

#include "AT_CMD.h"
#include "AT_Types.h"

class ZZ_EXPORT TestSuite {
public:
    virtual bool ProcessATCommand(AT_CMD cmd) = 0;
    virtual ~TestSuite();
};

#endif
