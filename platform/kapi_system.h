// System-command runner and clock utilities of the TV middleware.
#ifndef ZUZUZIZEZAZ_KAPI_SYSTEM_H
#define ZUZUZIZEZAZ_KAPI_SYSTEM_H

#include <stdint.h>

class kapi_system {
public:
    virtual ~kapi_system() {}
    // Runs one shell command line to its end; returns its exit status.
    virtual int SystemCmd(const char* pCommandLine) = 0;
};

class kapi_interface_common {
public:
    static kapi_system* Get_kapi_system();
};

class kapi_time_utility {
public:
    // A millisecond time stamp.
    static uint32_t GetTime0();
    // Milliseconds elapsed since a GetTime0 value.
    static uint32_t TimeDiffFromNow0(uint32_t u32Start);
};

#endif
