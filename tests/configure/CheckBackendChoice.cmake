# Configures the project in scratch trees and checks the choice of the
# operating-system backend: a target-backend build has no tests, no
# simulator and no fuzz targets (nothing that would run on the build
# machine's own /dev/console, /OAD or /ciplus), and the old knob and an
# external middleware on the host backend are refused.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -P CheckBackendChoice.cmake
cmake_minimum_required(VERSION 3.21)

function(configure name expect)
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
                          ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "ok" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: configuring failed:\n${out}\n${err}")
  elseif(expect STREQUAL "refused")
    if(rc EQUAL 0)
      message(FATAL_ERROR "${name}: the configuration was accepted")
    endif()
    string(REGEX REPLACE "[ \n]+" " " err "${err}")
    if(NOT err MATCHES "ZZ_OS_BACKEND")
      message(FATAL_ERROR "${name}: refused without naming ZZ_OS_BACKEND:\n${err}")
    endif()
    message(STATUS "${name}: refused")
  endif()
  set(dir ${dir} PARENT_SCOPE)
endfunction()

configure(target ok -DZZ_OS_BACKEND=target -DBUILD_TESTING=ON -DZZ_BUILD_TOOLS=ON)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target help OUTPUT_VARIABLE targets RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT targets MATCHES "zuzuzizezaz")
  message(FATAL_ERROR "target: no target list:\n${targets}")
endif()
foreach(forbidden zz_tests zuzuzizezaz-sim zuzuzizezaz_os_host zuzuzizezaz_internal zz_soak)
  if(targets MATCHES "(^|\n)${forbidden}[ :]")
    message(FATAL_ERROR "target: the target backend build has ${forbidden}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${dir} -N OUTPUT_VARIABLE tests)
if(NOT tests MATCHES "Total Tests: 0")
  message(FATAL_ERROR "target: the target backend build has tests:\n${tests}")
endif()
message(STATUS "target: library and simulated middleware only, no tests")

configure(old_knob refused -DZZ_TARGET_OS=ON)
configure(firmware_on_host refused -DZZ_MIDDLEWARE_LIBRARY=firmware_middleware)
configure(unknown refused -DZZ_OS_BACKEND=device)
