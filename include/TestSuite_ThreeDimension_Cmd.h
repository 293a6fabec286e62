// The 3D settings suite: automatic start, 2D-to-3D depth, PIN, start
// message, lock, timer lock and period, important information. The library
// does not register it; a host that wants it registers one with
// AT_TestSuiteManager::SetTestSuite under a type of its choosing.
#ifndef ZUZUZIZEZAZ_TESTSUITE_THREEDIMENSION_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_THREEDIMENSION_CMD_H

#include <stdint.h>

#include "TestSuite.h"

// These enumerations carry the TV's own numbering; the suite passes the
// 32-bit values through without checking their range.
enum EN_AT_3D_AUTO_START : int32_t {};
enum EN_AT_2DTO3D_DEPTH : int32_t {};
enum EN_AT_3D_TIMER_PERIOD : int32_t {};

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_ThreeDimension_Cmd : public TestSuite {
public:
    TestSuite_ThreeDimension_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_ThreeDimension_Cmd() override;

    virtual bool Get3dAutoStart();
    virtual bool Set3dAutoStart(EN_AT_3D_AUTO_START eAutoStart);
    virtual bool Get2dTo3dDepth();
    virtual bool Set2dTo3dDepth(EN_AT_2DTO3D_DEPTH eDepth);
    virtual bool Get3dPin();
    virtual bool Set3dPin(unsigned short u16Pin);
    virtual bool Get3dStartMsg();
    virtual bool Set3dStartMsg(bool bOn);
    virtual bool Get3dLock();
    virtual bool Set3dLock(bool bLock);
    virtual bool Get3dTimerLock();
    virtual bool Set3dTimerLock(bool bLock);
    virtual bool Get3dTimerPeriod();
    virtual bool Set3dTimerPeriod(EN_AT_3D_TIMER_PERIOD ePeriod);
    virtual bool Get3dImportantInfo();
    virtual bool Set3dImportantInfo(bool bOn);
};

#endif
