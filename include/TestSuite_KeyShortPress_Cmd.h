// The key press suite (command type 15): the subtype is the test system's
// key code, translated into the TV's infrared key code through the key map
// file "/config/mufirkeymap".
#ifndef ZUZUZIZEZAZ_TESTSUITE_KEYSHORTPRESS_CMD_H
#define ZUZUZIZEZAZ_TESTSUITE_KEYSHORTPRESS_CMD_H

#include <stdint.h>

#include <map>

#include "TestSuite.h"

class ZZ_EXPORT TestSuite_KeyShortPress_Cmd : public TestSuite {
public:
    TestSuite_KeyShortPress_Cmd();
    virtual bool ProcessATCommand(AT_CMD cmd) override;
    virtual ~TestSuite_KeyShortPress_Cmd() override;

    // Sends one infrared key; returns its verdict (true: sent).
    virtual bool SendIRKey(unsigned char u8KeyCode, unsigned char u8Second);

    // The text read as a hexadecimal number (a leading "0x" is accepted,
    // reading stops at the first non-digit, no digits give 0).
    int32_t Hex2Long(const char* pText);

protected:
    // Test key code to infrared key code. Entries are only added: the first
    // line of the key map for a key code wins for the suite's whole life.
    std::map<int32_t, int32_t> m_KeyMap;

private:
    void LoadKeyMap();
};

#endif
