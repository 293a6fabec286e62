# Test dependencies of a cross build, included right after project() by the
# cross toolchain file (CMAKE_PROJECT_zuzuzizezaz_INCLUDE), so they exist
# before tools/ and tests/ look for them.
#
# - GoogleTest is compiled for the target from Debian's source package
#   (googletest, /usr/src/googletest). A small package file in the build
#   tree makes every find_package(GTest) of the project resolve to these
#   targets (GTest::gtest, GTest::gtest_main, GTest::gmock).
# - CLI11, header-only and independent of the machine, is taken from the
#   build machine: a package file in the build tree makes
#   find_package(CLI11) give the target CLI11::CLI11, whose include path
#   holds the CLI11 headers alone (not the build machine's /usr/include).
# Only a cross build of the tests and tools needs them: one on the host
# backend of the operating-system seam with the simulated TV.
if(NOT CMAKE_CROSSCOMPILING OR ZZ_MIDDLEWARE_LIBRARY OR ZZ_OS_BACKEND STREQUAL "target")
  return()
endif()
if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
  return()
endif()

set(ZZ_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the target")
if(NOT EXISTS ${ZZ_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${ZZ_GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
endif()
if(NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(INSTALL_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZZ_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

set(_zz_gtest_package_dir ${CMAKE_BINARY_DIR}/googletest-package)
file(WRITE ${_zz_gtest_package_dir}/GTestConfig.cmake
     "# GoogleTest built from source inside this build tree.\n"
     "if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)\n"
     "  set(GTest_FOUND FALSE)\n"
     "  set(GTest_NOT_FOUND_MESSAGE \"the target build of GoogleTest is missing\")\n"
     "endif()\n")
set(GTest_DIR ${_zz_gtest_package_dir} CACHE PATH "GoogleTest package of the target build" FORCE)

find_path(ZZ_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(ZZ_CLI11_INCLUDE_DIR)
  set(_zz_cli11_headers ${CMAKE_BINARY_DIR}/cli11-headers)
  file(MAKE_DIRECTORY ${_zz_cli11_headers})
  file(CREATE_LINK ${ZZ_CLI11_INCLUDE_DIR}/CLI ${_zz_cli11_headers}/CLI SYMBOLIC)
  set(_zz_cli11_package_dir ${CMAKE_BINARY_DIR}/cli11-package)
  file(WRITE ${_zz_cli11_package_dir}/CLI11Config.cmake
       "# CLI11's headers of the build machine, header-only and the same for the target.\n"
       "if(NOT TARGET CLI11::CLI11)\n"
       "  add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
       "  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${_zz_cli11_headers}\"\n"
       "                        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES \"${_zz_cli11_headers}\")\n"
       "endif()\n")
  set(CLI11_DIR ${_zz_cli11_package_dir} CACHE PATH "CLI11 package of the target build" FORCE)
endif()
