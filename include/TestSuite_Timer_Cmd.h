// The timer suite: time zone, daylight saving, on-timer, sleep timer and
// game timer. The library does not register it; a host that wants it
// registers one with AT_TestSuiteManager::SetTestSuite under a type of its
// choosing.
#ifndef ZUZUZIZEZAZ_TESTSUITE_TIMER_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_TIMER_CMD_H

#include <stdint.h>

#include "TestSuite.h"

// These enumerations carry the TV's own numbering; the suite passes the
// 32-bit values through without checking their range.
enum EN_AT_TIMEZONE : int32_t {};
enum EN_AT_Timer_Period : int32_t {};
enum EN_AT_TIME_OnTimer_Source : int32_t {};
enum EN_AT_GAME_TIMER : int32_t {};

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_Timer_Cmd : public TestSuite {
public:
    TestSuite_Timer_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_Timer_Cmd() override;

    virtual bool GetTimeZone();
    virtual bool SetTimeZone(EN_AT_TIMEZONE eZone);
    virtual bool GetDaylightSavingState();
    virtual bool SetDaylightSavingState(bool bOn);
    virtual bool GetOnTimerState();
    virtual bool SetOnTimerState(bool bOn);
    virtual bool GetOnTimerDtvClock();
    virtual bool SetOnTimerDtvClock(bool bOn);
    virtual bool GetOnTimerPowerOnTime();
    virtual bool SetOnTimerPowerOnTime(unsigned short u16Year, unsigned char u8Month, unsigned char u8Day,
                                       unsigned char u8Hour, unsigned char u8Minute, unsigned char u8Second);
    virtual bool GetOnTimerRepeat();
    virtual bool SetOnTimerRepeat(EN_AT_Timer_Period ePeriod);
    virtual bool GetOnTimerInput();
    virtual bool SetOnTimerInput(EN_AT_TIME_OnTimer_Source eSource);
    virtual bool GetDVBOnTimerChannel();
    virtual bool SetDVBOnTimerChannel(unsigned short u16Channel);
    virtual bool GetATSCOnTimerChannel();
    virtual bool SetATSCOnTimerChannel(unsigned short u16Major, unsigned short u16Minor);
    virtual bool GetOnTimerVolume();
    virtual bool SetOnTimerVolume(unsigned char u8Volume);
    virtual bool GetSleepModeInMinutes();
    virtual bool SetSleepModeInMinutes(unsigned long u32Minutes);
    virtual bool GetGameTimer();
    virtual bool SetGameTimer(EN_AT_GAME_TIMER eTimer);
};

#endif
