// The closed caption suite (command type 34): caption display mode, analogue
// caption service, and the caption font, edge, colours and opacities.
#ifndef ZUZUZIZEZAZ_TESTSUITE_CC_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_CC_CMD_H

#include <stdint.h>

#include "TestSuite.h"

// The caption enumerations carry the TV's own numbering; the suite passes the
// 32-bit values through without checking their range.
enum EN_AT_CC_DISPLAY_MODE : int32_t {};
enum EN_AT_ATV_CC_SERVICE : int32_t {};
enum EN_AT_CC_FONT_SIZE : int32_t {};
enum EN_AT_CC_FONT_STYLE : int32_t {};
enum EN_AT_CC_COLOR : int32_t {};
enum EN_AT_CC_EDGE_STYLE : int32_t {};
enum EN_AT_CC_OPACITY : int32_t {};

// Every operation returns its verdict (true: success). The operations are
// virtual and keep this declaration order: hosts and subclasses rely on the
// layout of the virtual table.
class ZZ_EXPORT TestSuite_CC_Cmd : public TestSuite {
public:
    TestSuite_CC_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_CC_Cmd() override;

    virtual bool GetClosedCaptionDisplayMode();
    virtual bool SetClosedCaptionDisplayMode(EN_AT_CC_DISPLAY_MODE eMode);
    virtual bool GetAnalogCaptionType();
    virtual bool SetAnalogCaptionType(EN_AT_ATV_CC_SERVICE eService);
    virtual bool GetCaptionFontSize();
    virtual bool SetCaptionFontSize(EN_AT_CC_FONT_SIZE eSize);
    virtual bool GetCaptionFontStyle();
    virtual bool SetCaptionFontStyle(EN_AT_CC_FONT_STYLE eStyle);
    virtual bool GetCaptionFontEdgeColor();
    virtual bool SetCaptionFontEdgeColor(EN_AT_CC_COLOR eColor);
    virtual bool GetCaptionFontEdgeStyle();
    virtual bool SetCaptionFontEdgeStyle(EN_AT_CC_EDGE_STYLE eStyle);
    virtual bool GetCaptionFGColor();
    virtual bool SetCaptionFGColor(EN_AT_CC_COLOR eColor);
    virtual bool GetCaptionBGColor();
    virtual bool SetCaptionBGColor(EN_AT_CC_COLOR eColor);
    virtual bool GetCaptionFGOpacity();
    virtual bool SetCaptionFGOpacity(EN_AT_CC_OPACITY eOpacity);
    virtual bool GetCaptionBGOpacity();
    virtual bool SetCaptionBGOpacity(EN_AT_CC_OPACITY eOpacity);
};

#endif
