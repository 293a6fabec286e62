# Installs the Python package (part of `cmake --install` and of CPack's
# install, through install(CODE) in CMakeLists.txt, which sets
# ZZ_PYTHON_EXECUTABLE, ZZ_PYTHON_INSTALL_DIR, ZZ_PYTHON_SITE_DIR_SCRIPT,
# ZZ_PYTHON_EXTENSION and ZZ_PYTHON_FILES). The folder is asked of the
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
