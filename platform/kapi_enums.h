// Enumerations of the TV middleware that the library's interfaces carry.
// Only their numeric values matter to the library; all are 32-bit.
#ifndef ZUZUZIZEZAZ_KAPI_ENUMS_H
#define ZUZUZIZEZAZ_KAPI_ENUMS_H

#include <stdint.h>

enum MEMBER_LANGUAGE : int32_t { MEMBER_LANGUAGE_FIRST = 0, MEMBER_LANGUAGE_LAST = 498 };
enum MEMBER_COUNTRY : int32_t { MEMBER_COUNTRY_FIRST = 0, MEMBER_COUNTRY_LAST = 81 };

// Input sources as the middleware numbers them (0 to 41 are in use).
enum KAPI_INPUT_SOURCE_TYPE : int32_t {
    KAPI_INPUT_SOURCE_PC = 0,
    KAPI_INPUT_SOURCE_COMPOSITE = 2,
    KAPI_INPUT_SOURCE_COMPONENT = 16,
    KAPI_INPUT_SOURCE_SCART = 20,
    KAPI_INPUT_SOURCE_HDMI1 = 23,
    KAPI_INPUT_SOURCE_HDMI2 = 24,
    KAPI_INPUT_SOURCE_HDMI3 = 25,
    KAPI_INPUT_SOURCE_HDMI4 = 26,
    KAPI_INPUT_SOURCE_NUM = 42,
};

#endif
