# Installs the built library into a scratch prefix and builds and runs a
# program against it, as firmware builds consume the library.
#
#   MODE=install       BUILD_DIR, PREFIX
#   MODE=find_package  PREFIX, PROJECT_DIR, WORK_DIR, GENERATOR, CXX [TOOLCHAIN_FILE, EMULATOR, SANITIZE]
#   MODE=headers       like find_package; compiles each installed header alone
#   MODE=pkg_config    PREFIX, PROJECT_DIR, WORK_DIR, CXX, PKG_CONFIG [EMULATOR, SANITIZE]
# SANITIZE names the sanitizers the library was built with; the consumer is
# built with them too, as it could not link otherwise.
# EMULATOR is the cross build's emulator command with "|" between its words;
# EXTRA_LIBRARY_PATH a folder of further libraries the program loads (an
# external middleware).
cmake_minimum_required(VERSION 3.16)

string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags -fsanitize=${SANITIZE})
endif()

# The answer block the consumer sends: "consumer" and its checksum line.
set(kExpectedBlock "\nconsumer\n0x6c\n")
set(kExpectedDone "consumer: done\n")

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
  set(run_err "${err}" PARENT_SCOPE)
endfunction()

# Runs the built consumer (through the emulator of a cross build) and checks
# what it printed.
function(run_consumer program library_dir)
  run_checked(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${library_dir}:${EXTRA_LIBRARY_PATH}" ${EMULATOR} ${program})
  if(NOT run_out STREQUAL kExpectedDone)
    message(FATAL_ERROR "consumer printed '${run_out}' on standard output")
  endif()
  string(FIND "${run_err}" "${kExpectedBlock}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the answer block of FlushLog is missing; standard error was:\n${run_err}")
  endif()
  message(STATUS "consumer ran: ${run_out}")
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run_checked(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
  list(SORT installed)
  string(REPLACE ";" "\n  " listing "${installed}")
  message(STATUS "installed into ${PREFIX}:\n  ${listing}")
elseif(MODE STREQUAL "find_package" OR MODE STREQUAL "headers")
  set(build ${WORK_DIR}/${MODE})
  file(REMOVE_RECURSE ${build})
  set(args -S ${PROJECT_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX}
      "-DCMAKE_CXX_FLAGS=${sanitize_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags}")
  if(TOOLCHAIN_FILE)
    # The scratch prefix is a root of target packages next to the sysroot.
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH=${PREFIX})
  else()
    list(APPEND args -DCMAKE_CXX_COMPILER=${CXX})
  endif()
  if(MODE STREQUAL "headers")
    run_checked(${CMAKE_COMMAND} ${args} -DZZ_CHECK_HEADERS=ON)
    message(STATUS "${run_out}")
    run_checked(${CMAKE_COMMAND} --build ${build} --parallel --target installed_headers)
  else()
    run_checked(${CMAKE_COMMAND} ${args})
    run_checked(${CMAKE_COMMAND} --build ${build} --parallel)
    run_consumer(${build}/consumer "")
  endif()
elseif(MODE STREQUAL "pkg_config")
  if(NOT PKG_CONFIG)
    message(FATAL_ERROR "pkg-config is not installed")
  endif()
  set(build ${WORK_DIR}/pkg_config)
  file(REMOVE_RECURSE ${build})
  file(MAKE_DIRECTORY ${build})
  file(GLOB_RECURSE pc_files ${PREFIX}/zuzuzizezaz.pc)
  list(LENGTH pc_files found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "expected one installed zuzuzizezaz.pc, found: ${pc_files}")
  endif()
  get_filename_component(pc_dir ${pc_files} DIRECTORY)
  # Only the scratch prefix: a system-wide copy must not be picked up.
  set(pkg ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pc_dir} PKG_CONFIG_PATH= ${PKG_CONFIG})
  run_checked(${pkg} --cflags --libs zuzuzizezaz)
  string(STRIP "${run_out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_checked(${pkg} --variable=libdir zuzuzizezaz)
  string(STRIP "${run_out}" libdir)
  run_checked(${CXX} -std=c++17 -Wall -Wextra -Werror ${sanitize_flags} ${PROJECT_DIR}/consumer.cpp ${flags}
              -o ${build}/consumer)
  run_consumer(${build}/consumer ${libdir})
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
