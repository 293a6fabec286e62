# Cross build for the TV's ARM hard-float Linux (glibc, POSIX threads) with
# Debian's cross toolchain (g++-arm-linux-gnueabihf). Test programs built
# with it run on the build machine under user-mode emulation (qemu-user).
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZZ_TARGET_TRIPLE arm-linux-gnueabihf)
set(ZZ_TARGET_SYSROOT /usr/${ZZ_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${ZZ_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZZ_TARGET_TRIPLE}-g++)
# GCC notes that passing some records changed in GCC 7.1; everything here is
# built by one compiler, so the note is noise.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Libraries, headers and packages come from the target's tree only; build
# tools (pkg-config, nm, python) from the build machine. Further roots given
# on the command line (an install prefix of target packages) are kept.
list(APPEND CMAKE_FIND_ROOT_PATH ${ZZ_TARGET_SYSROOT})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the target's test programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-arm;-L;${ZZ_TARGET_SYSROOT}")

# This project's test suite needs GoogleTest built for the target; the hook
# provides it right after project() (see the file for details).
if(NOT DEFINED CMAKE_PROJECT_zuzuzizezaz_INCLUDE)
  set(CMAKE_PROJECT_zuzuzizezaz_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/TargetTestDependencies.cmake)
endif()
