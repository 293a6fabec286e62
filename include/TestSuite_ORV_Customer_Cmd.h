// The customer suite (command type 39): the customer's own settings, from
// store mode and ATSC programme attributes to rating locks and debug values.
#ifndef ZUZUZIZEZAZ_TESTSUITE_ORV_CUSTOMER_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_ORV_CUSTOMER_CMD_H

#include <stdint.h>

#include "AT_InputSourceType.h"
#include "TestSuite.h"

// These enumerations carry the TV's own numbering; the suite passes the
// 32-bit values through without checking their range.
enum EN_AT_EPG_MODE : int32_t {};
enum EN_AT_INPUT_LABELING_TYPE : int32_t {};
enum EN_AT_HDMI_COLOR_RANGE : int32_t {};
enum EN_AT_POWER_ON_CTRL_MODE : int32_t {};
enum EN_AT_USA_MPAA_RATING_TYPE : int32_t {};
enum EN_AT_CANADA_ENG_RATING_TYPE : int32_t {};
enum EN_AT_CANADA_FRE_RATING_TYPE : int32_t {};
enum EN_AT_INPUT_LOCK : int32_t {};

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order, which differs from the order of
// the subtypes: hosts and subclasses rely on the layout of the virtual table.
class ZZ_EXPORT TestSuite_ORV_Customer_Cmd : public TestSuite {
public:
    TestSuite_ORV_Customer_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_ORV_Customer_Cmd() override;

    virtual bool GetStoreHomeMode();
    virtual bool SetStoreHomeMode(bool bStore);
    virtual bool GetATSCProgramName();
    virtual bool SetATSCProgramName(unsigned short u16Major, unsigned short u16Minor, char cName);
    virtual bool GetATSCProgramSkip();
    virtual bool SetATSCProgramSkip(unsigned short u16Major, unsigned short u16Minor,
                                    unsigned long u32Program, bool bSkip);
    virtual bool GetATSCProgramLock();
    virtual bool SetATSCProgramLock(unsigned short u16Major, unsigned short u16Minor,
                                    unsigned long u32Program, bool bLock);
    virtual bool GetMHLSetting();
    virtual bool SetMHLSetting(bool bOn);
    virtual bool GetTvGuideSelection();
    virtual bool SetTvGuideSelection(EN_AT_EPG_MODE eMode);
    virtual bool GetHybridTvStandard();
    virtual bool SetHybridTvStandard(bool bOn);
    virtual bool GetPanelLock();
    virtual bool SetPanelLock(bool bLock);
    virtual bool GetBlueScreen();
    virtual bool SetBlueScreen(bool bOn);
    virtual bool GetHdmiInformationDisplay();
    virtual bool SetHdmiInformationDisplay(bool bOn);
    virtual bool GetShowStickerMode();
    virtual bool SetShowStickerMode(bool bOn);
    virtual bool GetAutomaticPowerDown();
    virtual bool SetAutomaticPowerDown(bool bOn);
    virtual bool GetNoSignalPowerDown(EN_AT_INPUT_SOURCE_TYPE eSource);
    virtual bool SetNoSignalPowerDown(bool bOn, EN_AT_INPUT_SOURCE_TYPE eSource);
    virtual bool GetTvPowerOnControl();
    virtual bool SetTvPowerOnControl(EN_AT_POWER_ON_CTRL_MODE eMode);
    virtual bool GetInputLabeling(EN_AT_INPUT_LABELING_TYPE eInput);
    // pLabel points to a writable, NUL-terminated text.
    virtual bool SetInputLabeling(EN_AT_INPUT_LABELING_TYPE eInput, char* pLabel);
    virtual bool GetColourSystem();
    virtual bool SetColourSystem();
    virtual bool GetPCHDMI2Audio();
    virtual bool SetPCHDMI2Audio(EN_AT_INPUT_SOURCE_TYPE eSource);
    virtual bool GetHDMIRgbRange(unsigned char u8Port);
    virtual bool SetHDMIRgbRange(unsigned char u8Port, EN_AT_HDMI_COLOR_RANGE eRange);
    virtual bool GetVChipStatus();
    virtual bool SetVChipStatus(bool bOn);
    virtual bool GetUsaMpaaRatingLock();
    virtual bool SetUsaMpaaRatingLock(EN_AT_USA_MPAA_RATING_TYPE eRating, bool bLock);
    virtual bool GetCanadaEngRatingLock();
    virtual bool SetCanadaEngRatingLock(EN_AT_CANADA_ENG_RATING_TYPE eRating);
    virtual bool GetCanadaFreRatingLock();
    virtual bool SetCanadaFreRatingLock(EN_AT_CANADA_FRE_RATING_TYPE eRating);
    virtual bool GetRRTLock(unsigned long u32Dimension, unsigned long u32Level);
    // u8Lock is 1 (locked) or 0.
    virtual bool SetRRTLock(unsigned long u32Dimension, unsigned long u32Level, unsigned char u8Lock);
    virtual bool GetInputLock();
    virtual bool SetInputLock(EN_AT_INPUT_LOCK eLock);
    virtual bool UpChannel();
    virtual bool DownChannel();
    virtual bool ShowDebugMsgValue();
    virtual bool SetDebugMode(unsigned long long u64Mode);
    virtual bool ShowDebugMode();
};

#endif
