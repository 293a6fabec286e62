# Test dependencies of a cross build, included right after project() by the
# cross toolchain file (CMAKE_PROJECT_zuzuzizezaz_INCLUDE), so they exist
# before tools/ and tests/ look for them.
#
# - GoogleTest is compiled for the target from Debian's source package
#   (googletest, /usr/src/googletest). A small package file in the build
#   tree makes every find_package(GTest) of the project resolve to these
#   targets (GTest::gtest, GTest::gtest_main, GTest::gmock).
# - CLI11, header-only and independent of the machine, is taken from the
#   build machine; only its own directory is put on the include path.
if(NOT CMAKE_CROSSCOMPILING OR ZZ_MIDDLEWARE_LIBRARY)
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
  set(_zz_cli11_dir ${CMAKE_BINARY_DIR}/build-machine-headers)
  file(MAKE_DIRECTORY ${_zz_cli11_dir})
  file(CREATE_LINK ${ZZ_CLI11_INCLUDE_DIR}/CLI ${_zz_cli11_dir}/CLI SYMBOLIC)
  include_directories(SYSTEM ${_zz_cli11_dir})
endif()
