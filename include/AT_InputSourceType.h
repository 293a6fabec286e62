// Input sources as the AT command suites number them. The suites pass a
// command's value through unchecked; only the two sources below are named
// because suites use them on their own.
#ifndef ZUZUZIZEZAZ_AT_INPUTSOURCETYPE_H
#define ZUZUZIZEZAZ_AT_INPUTSOURCETYPE_H

#include <stdint.h>

enum EN_AT_INPUT_SOURCE_TYPE : int32_t {
    E_AT_INPUT_SOURCE_ATV = 1,
    E_AT_INPUT_SOURCE_DTV = 28,
};

#endif
