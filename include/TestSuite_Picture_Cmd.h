// The picture suite (command type 43): picture quality settings, white
// balance, gamma calibration, format and position.
#ifndef ZUZUZIZEZAZ_TESTSUITE_PICTURE_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_PICTURE_CMD_H

#include <stdint.h>

#include "TestSuite.h"

// The picture enumerations carry the TV's own numbering; the suite passes the
// 32-bit values through without checking their range.
enum EN_AT_PICTURE : int32_t {};
enum EN_AT_BASE_COLOR : int32_t {};
enum EN_AT_COLOR_TEMP : int32_t {};
enum EN_AT_ACTIVE_BACKLIGHT_CONTROL_MODE : int32_t {};
enum EN_AT_BW_TYPE : int32_t {};
// With a fixed underlying type and no enumerators, every int32_t value is valid after a
// static_cast, -1 as well as 7. The types stay distinct: passing an EN_AT_NR to SetMpegNR does not
// compile, nor does passing a plain integer.
enum EN_AT_MPEG_NR : int32_t {};
enum EN_AT_NR : int32_t {};
enum EN_AT_MFC_LEVEL : int32_t {};
enum EN_AT_COLOUR_DECODING : int32_t {};
enum EN_AT_WHITE_BALANCE : int32_t {};
enum EN_AT_VIDEO_ARC_TYPE : int32_t {};
enum EN_AT_PQL_BASE_COLOR_TYPE : int32_t {};

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_Picture_Cmd : public TestSuite {
public:
    TestSuite_Picture_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    // The override compiles only because the destructor of TestSuite is virtual too, so deleting a
    // suite through a TestSuite pointer runs this one.
    virtual ~TestSuite_Picture_Cmd() override;

    virtual bool GetPictureMode();
    virtual bool SetPictureMode(EN_AT_PICTURE ePictureMode);
    virtual bool PictureReset();
    virtual bool GetBacklightSensor();
    // Levels passed as signed char span -128 to 127. A larger number does not arrive intact: 200
    // becomes -56.
    virtual bool SetBacklightSensor(signed char s8Level);
    virtual bool GetContrast();
    virtual bool SetContrast(signed char s8Contrast);
    // The lower-case b belongs to the name. A subclass that spells it GetBrightness declares a new
    // function instead of replacing this one; marking it override turns that slip into a compile
    // error.
    virtual bool Getbrightness();
    virtual bool Setbrightness(signed char s8Brightness);
    virtual bool GetColour();
    virtual bool SetColour(signed char s8Colour);
    virtual bool GetTint();
    virtual bool SetTint(signed char s8Tint);
    virtual bool GetSharpness();
    virtual bool SetSharpness(signed char s8Sharpness);
    // As with the other on/off getters, true says that the operation succeeded, not that the
    // setting is on.
    virtual bool GetColourMaster();
    virtual bool SetColourMaster(bool bOn);
    // The levels come in by value, so the getter cannot hand readings back through them; the
    // caller receives only the verdict. The same holds for the white balance getters below that
    // take red, green and blue.
    virtual bool GetBaseColourAdjust(EN_AT_BASE_COLOR eColor, signed char s8Hue, signed char s8Saturation,
                                     signed char s8Brightness);
    virtual bool SetBaseColourAdjust(EN_AT_BASE_COLOR eColor, signed char s8Hue, signed char s8Saturation,
                                     signed char s8Brightness);
    virtual bool GetBaseColourTemperature();
    virtual bool SetBaseColourTemperature(EN_AT_COLOR_TEMP eColorTemp);
    virtual bool GetAutoBrightness();
    virtual bool SetAutoBrightness(bool bOn);
    virtual bool GetActiveBacklightControl();
    virtual bool SetActiveBacklightControl(EN_AT_ACTIVE_BACKLIGHT_CONTROL_MODE eMode);
    virtual bool GetBlackWhiteLevel();
    virtual bool SetBlackWhiteLevel(EN_AT_BW_TYPE eLevel);
    virtual bool GetMpegNR();
    virtual bool SetMpegNR(EN_AT_MPEG_NR eMpegNR);
    virtual bool GetDynamicNR();
    virtual bool SetDynamicNR(EN_AT_NR eNR);
    virtual bool GetResolutionPlus();
    virtual bool SetResolutionPlus(bool bOn);
    virtual bool GetClearScan();
    virtual bool SetClearScan(EN_AT_MFC_LEVEL eLevel);
    virtual bool GetCinemaMode();
    virtual bool SetCinemaMode(bool bOn);
    virtual bool ResetAdvancedPictureSettings();
    virtual bool GetTestPattern();
    virtual bool SetTestPattern(bool bOn);
    // Each argument is 1 (filter on) or 0.
    virtual bool SetRGBFilter(unsigned char u8Red, unsigned char u8Green, unsigned char u8Blue);
    virtual bool GetColourDecoding();
    virtual bool SetColourDecoding(EN_AT_COLOUR_DECODING eDecoding);
    // Neither this setting nor SetRGBFilter has a getter in this class, so a test cannot read them
    // back through a matching operation.
    virtual bool SetWindowDisplay(bool bOn);
    virtual bool GetWhiteBalanceType();
    virtual bool SetWhiteBalanceType(EN_AT_WHITE_BALANCE eType);
    virtual bool GetWhiteBalance2pRGBGain(signed char s8Red, signed char s8Green, signed char s8Blue);
    virtual bool SetWhiteBalance2pRGBGain(signed char s8Red, signed char s8Green, signed char s8Blue);
    virtual bool GetWhiteBalance2pRGBOffset(signed char s8Red, signed char s8Green, signed char s8Blue);
    virtual bool SetWhiteBalance2pRGBOffset(signed char s8Red, signed char s8Green, signed char s8Blue);
    virtual bool GetWhiteBalance10pIRE(unsigned char u8Ire);
    virtual bool SetWhiteBalance10pIRE(unsigned char u8Ire);
    virtual bool GetWhiteBalance10pRGB(signed char s8Red, signed char s8Green, signed char s8Blue);
    // The signature carries no IRE point; choosing one is a separate operation,
    // SetWhiteBalance10pIRE.
    virtual bool SetWhiteBalance10pRGB(signed char s8Red, signed char s8Green, signed char s8Blue);
    virtual bool RunAutoColourCalibration();
    virtual bool GetApplyGammaCalibration(bool bOn);
    virtual bool SetApplyGammaCalibration(bool bOn);
    virtual bool GetAutoGammaCalibrationTargetColour();
    virtual bool SetAutoGammaCalibrationTargetColour(unsigned char u8Colour);
    virtual bool GetAutoGammaCalibrationTargetGamma(double dGamma);
    // Takes a whole number from 0 to 255, while the getter takes a double: 2.2 passed here is cut
    // to 2 by the implicit conversion.
    virtual bool SetAutoGammaCalibrationTargetGamma(unsigned char u8Gamma);
    virtual bool StartAutoGammaCalibration();
    virtual bool ResertAutoGammaCalibration();
    virtual bool GetAutoFormat();
    virtual bool SetAutoFormat(bool bOn);
    virtual bool GetAspectRatio();
    virtual bool SetAspectRatio(EN_AT_VIDEO_ARC_TYPE eAspectRatio);
    virtual bool Get43Stretch();
    virtual bool Set43Stretch(bool bOn);
    virtual bool GetPicturePosition();
    // Positions are long, so values beyond the signed char range of the level setters, such as 300
    // or -300, pass unchanged. The width of long depends on the platform, 32 or 64 bits.
    virtual bool SetPicturePosition(long lHorizontal, long lVertical);
    virtual bool ResetPicturePosition();
    virtual bool GetPCPosition();
    virtual bool SetPCPosition(long lHorizontal, long lVertical);
    virtual bool GetSamplingClock();
    virtual bool SetSamplingClock(signed char s8Clock);
    virtual bool ResetPcSetting();
    virtual bool GetColourTemperatureRgbLevel(EN_AT_PQL_BASE_COLOR_TYPE eColor);
    // A virtual function added after this one leaves the slots above in place, while one inserted
    // earlier shifts every slot behind it. Slots that a subclass adds follow these and move in
    // both cases, so subclasses need rebuilding.
    virtual bool SetColourTemperatureRgbLevel(EN_AT_PQL_BASE_COLOR_TYPE eColor, signed char s8Level);
};

#endif
