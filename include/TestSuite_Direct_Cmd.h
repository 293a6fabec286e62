// The direct command suite (command type 17): input source selection,
// signal checks, analogue and digital tuning, the digital route, channel
// counts and the time zone.
#ifndef ZUZUZIZEZAZ_TESTSUITE_DIRECT_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_DIRECT_CMD_H

#include <stdint.h>

#include "AT_InputSourceType.h"
#include "TestSuite.h"

// These enumerations carry the TV's own numbering; the suite passes the
// 32-bit values through without checking their range.
enum EN_AT_TV_ROUTE_TYPE : int32_t {};
enum EN_AUTO_TEST_TIME_ZONE : int32_t {};
// The two service types whose channels the count commands ask for.
enum EN_AT_SERVICE_TYPE : int32_t {
    E_AT_SERVICE_TYPE_ATV = 0,
    E_AT_SERVICE_TYPE_DTV = 4,
};

enum { AT_DIRECT_OUT_BUFFER_SIZE = 514 };

// Every operation returns its verdict (true: success) and leaves its
// out-parameters untouched when it has nothing to report. The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_Direct_Cmd : public TestSuite {
public:
    TestSuite_Direct_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_Direct_Cmd() override;

    virtual bool SetInputSource(EN_AT_INPUT_SOURCE_TYPE eSource);
    virtual bool GetInputSource(EN_AT_INPUT_SOURCE_TYPE& eSource);
    virtual bool HaveSignal(EN_AT_INPUT_SOURCE_TYPE eSource);
    virtual bool StartATVAutoTuning();
    virtual void StartDTVAutoTuning();
    virtual bool GetDTVRoute(EN_AT_TV_ROUTE_TYPE& eRoute);
    virtual bool SwitchDTVRoute(EN_AT_TV_ROUTE_TYPE eRoute);
    virtual bool GetTVChannelCount(EN_AT_SERVICE_TYPE eServiceType, unsigned long& u32Count);
    virtual bool ReturnChannel();
    virtual bool StartATVManualTuning(unsigned long u32Value);
    virtual bool StartDTVManualTuning(unsigned long u32Value);
    virtual bool GetTimeZone();
    virtual bool SetTimeZone(EN_AUTO_TEST_TIME_ZONE eZone);
    virtual bool SetATSCAirCableType(unsigned char u8Type);
    virtual bool GetATSCAirCableType();
    virtual bool TVSignalCheck(EN_AT_INPUT_SOURCE_TYPE eSource, bool bFlag);

    // The text of the last channel count printed.
    char m_OutBuffer[AT_DIRECT_OUT_BUFFER_SIZE];
};

#endif
