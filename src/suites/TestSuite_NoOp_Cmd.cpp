/*
 * Defines nine command suites that have nothing to carry out: each refuses whatever command it
 * gets by returning false.
 */
#include "TestSuite_NoOp_Cmd.h"

// Expands to three complete function definitions, so a use needs no semicolon after it.
#define ZZ_DEFINE_NOOP_SUITE(ClassName)                                \
    ClassName::ClassName() {}                                          \
    bool ClassName::ProcessATCommand(AT_CMD /*cmd*/) { return false; } \
    ClassName::~ClassName() {}

ZZ_DEFINE_NOOP_SUITE(TestSuite_KeyLongPress_Cmd)
ZZ_DEFINE_NOOP_SUITE(TestSuite_EPG_Cmd)
ZZ_DEFINE_NOOP_SUITE(TestSuite_APP_Cmd)
ZZ_DEFINE_NOOP_SUITE(TestSuite_HBBTV_Cmd)
ZZ_DEFINE_NOOP_SUITE(TestSuite_OAD_Cmd)
ZZ_DEFINE_NOOP_SUITE(TestSuite_Clock_Cmd)
ZZ_DEFINE_NOOP_SUITE(TestSuite_Network_Cmd)
ZZ_DEFINE_NOOP_SUITE(TestSuite_Video_Cmd)
ZZ_DEFINE_NOOP_SUITE(TestSuite_HSL_IFILE_Cmd)
