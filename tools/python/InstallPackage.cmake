# Installs the Python package (part of `cmake --install` and of CPack's
# install, through install(CODE) in CMakeLists.txt, which sets
# ZZ_PYTHON_EXECUTABLE, ZZ_PYTHON_INSTALL_DIR, ZZ_PYTHON_SITE_DIR_SCRIPT,
# ZZ_PYTHON_EXTENSION, ZZ_PYTHON_FILES and ZZ_VERSION_HEADER), with its
# metadata beside it (zuzuzizezaz-VERSION.dist-info), which
# importlib.metadata reads. The folder is asked of the
# interpreter for the prefix of this install, unless ZZ_PYTHON_INSTALL_DIR
# names one.
set(zz_site_dir "${ZZ_PYTHON_INSTALL_DIR}")
if(NOT zz_site_dir)
  execute_process(COMMAND "${ZZ_PYTHON_EXECUTABLE}" "${ZZ_PYTHON_SITE_DIR_SCRIPT}" "${CMAKE_INSTALL_PREFIX}"
                  OUTPUT_VARIABLE zz_site_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE zz_site_error RESULT_VARIABLE zz_site_status)
  if(NOT zz_site_status EQUAL 0 OR NOT zz_site_dir)
    message(FATAL_ERROR "cannot ask ${ZZ_PYTHON_EXECUTABLE} for its site folder: ${zz_site_error}")
  endif()
endif()
set(zz_package_dir "${CMAKE_INSTALL_PREFIX}/${zz_site_dir}/zuzuzizezaz")
file(INSTALL DESTINATION "${zz_package_dir}" TYPE MODULE FILES "${ZZ_PYTHON_EXTENSION}")
file(INSTALL DESTINATION "${zz_package_dir}" TYPE FILE FILES ${ZZ_PYTHON_FILES})

# The version as Python writes one: 1.0.0+3eae6fc.dirty for 1.0.0+3eae6fc-dirty.
file(STRINGS "${ZZ_VERSION_HEADER}" zz_lines REGEX "^#define ZZ_VERSION_(NUMBER|COMMIT) ")
foreach(zz_line ${zz_lines})
  if(zz_line MATCHES "^#define ZZ_VERSION_NUMBER \"(.*)\"$")
    set(zz_number "${CMAKE_MATCH_1}")
  elseif(zz_line MATCHES "^#define ZZ_VERSION_COMMIT \"(.*)\"$")
    string(REPLACE "-" "." zz_local "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(zz_dist_info "${CMAKE_INSTALL_PREFIX}/${zz_site_dir}/zuzuzizezaz-${zz_number}.dist-info")
# Staged in the build tree beside the version header: an install script runs
# in whatever folder `cmake --install` was started from.
get_filename_component(zz_stage "${ZZ_VERSION_HEADER}" DIRECTORY)
set(zz_stage "${zz_stage}/zz-dist-info")
file(WRITE "${zz_stage}/METADATA"
     "Metadata-Version: 2.1\nName: zuzuzizezaz\nVersion: ${zz_number}+${zz_local}\n"
     "Summary: Session with a TV's serial command port, and a labgrid driver\n")
file(WRITE "${zz_stage}/top_level.txt" "zuzuzizezaz\n")
file(INSTALL DESTINATION "${zz_dist_info}" TYPE FILE
     FILES "${zz_stage}/METADATA" "${zz_stage}/top_level.txt")
