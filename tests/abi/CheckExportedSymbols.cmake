# The dynamic symbols of libzuzuzizezaz.so are exactly the exported classes
# (their members, virtual tables and type information) and the globals
# btDataBin and u16DataBinLen. The virtual tables of the manager, the
# registry and the suite base have exactly their declared slots.
#
#   cmake -DNM=<nm> -DLIBRARY=<libzuzuzizezaz.so> -DPOINTER_SIZE=<bytes> -P CheckExportedSymbols.cmake
cmake_minimum_required(VERSION 3.16)

# The exported classes of the library.
set(kClasses
    AT_CmdManager
    AT_TestSuiteManager
    TestSuite
    TestSuite_KeyShortPress_Cmd
    TestSuite_KeyLongPress_Cmd
    TestSuite_Direct_Cmd
    TestSuite_SI_Cmd
    TestSuite_TTX_Cmd
    TestSuite_Audio_Cmd
    TestSuite_MISC_Cmd
    TestSuite_Subtitle_Cmd
    TestSuite_CI_Cmd
    TestSuite_OSD_Dump_Cmd
    TestSuite_EPG_Cmd
    TestSuite_PVR_Cmd
    TestSuite_MM_Movie_Cmd
    TestSuite_MM_Music_Cmd
    TestSuite_MM_Photo_Cmd
    TestSuite_APP_Cmd
    TestSuite_HBBTV_Cmd
    TestSuite_OAD_Cmd
    TestSuite_Clock_Cmd
    TestSuite_CC_Cmd
    TestSuite_Network_Cmd
    TestSuite_Video_Cmd
    TestSuite_FactoryMode_Cmd
    TestSuite_HSL_IFILE_Cmd
    TestSuite_ORV_Customer_Cmd
    TestSuite_Picture_Cmd
    TestSuite_ThreeDimension_Cmd
    TestSuite_Timer_Cmd)
set(kGlobals btDataBin u16DataBinLen)
# Virtual table size in pointers: offset to top, type information, then the
# slots (a virtual destructor takes two: complete and deleting).
set(kVtablePointers_AT_CmdManager 12)
set(kVtablePointers_AT_TestSuiteManager 5)
set(kVtablePointers_TestSuite 5)

execute_process(COMMAND ${NM} -D --defined-only -C -S ${LIBRARY}
                RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${listing}")

set(unexpected)
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # address [size] type name
  if(NOT line MATCHES "^[0-9a-f]+ (([0-9a-f]+) )?([A-Za-z]) (.+)$")
    list(APPEND unexpected "unreadable line: ${line}")
    continue()
  endif()
  set(size "${CMAKE_MATCH_2}")
  set(name "${CMAKE_MATCH_4}")
  math(EXPR count "${count} + 1")
  set(owner "")
  if(name MATCHES "^(vtable|typeinfo|typeinfo name) for ([A-Za-z0-9_]+)$")
    set(kind "${CMAKE_MATCH_1}")
    set(owner "${CMAKE_MATCH_2}")
    string(REPLACE " " "_" kind "${kind}")
    set(seen_${kind}_${owner} TRUE)
    if(kind STREQUAL "vtable")
      set(vtable_size_${owner} "${size}")
    endif()
  elseif(name MATCHES "^([A-Za-z0-9_]+)::")
    set(owner "${CMAKE_MATCH_1}")
  elseif(name IN_LIST kGlobals)
    set(seen_${name} TRUE)
    continue()
  endif()
  if(owner STREQUAL "" OR NOT owner IN_LIST kClasses)
    list(APPEND unexpected "${name}")
  else()
    math(EXPR members_${owner} "0${members_${owner}} + 1")
  endif()
endforeach()

set(missing)
foreach(class IN LISTS kClasses)
  foreach(kind vtable typeinfo typeinfo_name)
    if(NOT seen_${kind}_${class})
      list(APPEND missing "${kind} for ${class}")
    endif()
  endforeach()
  if(DEFINED kVtablePointers_${class} AND DEFINED vtable_size_${class})
    math(EXPR want "${kVtablePointers_${class}} * ${POINTER_SIZE}")
    math(EXPR have "0x${vtable_size_${class}}")
    if(NOT have EQUAL want)
      list(APPEND missing "vtable for ${class} of ${want} bytes (it has ${have})")
    endif()
  endif()
endforeach()
foreach(global IN LISTS kGlobals)
  if(NOT seen_${global})
    list(APPEND missing "${global}")
  endif()
endforeach()

if(unexpected OR missing)
  string(REPLACE ";" "\n  " unexpected "${unexpected}")
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "dynamic symbols of ${LIBRARY}:\nnot allowed:\n  ${unexpected}\nmissing:\n  ${missing}")
endif()

list(LENGTH kClasses classes)
set(summary "")
foreach(class IN LISTS kClasses)
  string(APPEND summary "\n  ${class}: ${members_${class}}")
endforeach()
message(STATUS "${count} dynamic symbols, all allowed: ${classes} classes, btDataBin and u16DataBinLen; "
               "symbols per class (members, vtable, type information):${summary}")
