// Basic types shared by the library's public records and classes.
#ifndef ZUZUZIZEZAZ_AT_TYPES_H
#define ZUZUZIZEZAZ_AT_TYPES_H

#include <stdint.h>

typedef unsigned char U8;
typedef unsigned short U16;
typedef unsigned int U32;
typedef unsigned char BYTE;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Classes and globals that hosts link against carry this mark; everything
// else in the library stays hidden.
#define ZZ_EXPORT __attribute__((visibility("default")))

#endif
