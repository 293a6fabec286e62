// The recorder suite (command type 26): recording device, one-touch
// recording, time shift, padding times, device test and formatting.
#ifndef ZUZUZIZEZAZ_TESTSUITE_PVR_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_PVR_CMD_H

#include "TestSuite.h"

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_PVR_Cmd : public TestSuite {
public:
    TestSuite_PVR_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_PVR_Cmd() override;

    virtual bool PVRSelectDevice();
    virtual bool PVROneTouchRecord();
    virtual bool PVRRecordStop();
    virtual bool PVRSetTimeShiftFileSize();
    virtual bool PVRAlwaysTimeShift();
    virtual bool PVRStartPaddingTime();
    virtual bool PVREndPaddingTime();
    virtual bool PVRDeviceTest();
    virtual bool PVRFormatDevice();
};

#endif
