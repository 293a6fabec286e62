// The suites whose command types are known but have no operations yet:
// every command of these types is refused.
#ifndef ZUZUZIZEZAZ_TESTSUITE_NOOP_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_NOOP_CMD_H

#include "TestSuite.h"

#define ZZ_DECLARE_NOOP_SUITE(ClassName)                    \
    class ZZ_EXPORT ClassName : public TestSuite {          \
    public:                                                 \
        ClassName();                                        \
        virtual bool ProcessATCommand(AT_CMD cmd) override; \
        virtual ~ClassName() override;                      \
    };

ZZ_DECLARE_NOOP_SUITE(TestSuite_KeyLongPress_Cmd)
ZZ_DECLARE_NOOP_SUITE(TestSuite_EPG_Cmd)
ZZ_DECLARE_NOOP_SUITE(TestSuite_APP_Cmd)
ZZ_DECLARE_NOOP_SUITE(TestSuite_HBBTV_Cmd)
ZZ_DECLARE_NOOP_SUITE(TestSuite_OAD_Cmd)
ZZ_DECLARE_NOOP_SUITE(TestSuite_Clock_Cmd)
ZZ_DECLARE_NOOP_SUITE(TestSuite_Network_Cmd)
ZZ_DECLARE_NOOP_SUITE(TestSuite_Video_Cmd)
ZZ_DECLARE_NOOP_SUITE(TestSuite_HSL_IFILE_Cmd)

#undef ZZ_DECLARE_NOOP_SUITE

#endif
