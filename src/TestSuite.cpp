/*
 * Holds the empty, out-of-line destructor of the suites' base class.
 */
#include "TestSuite.h"

TestSuite::~TestSuite() {}
