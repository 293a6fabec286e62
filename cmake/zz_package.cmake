# The Debian package of the PC side's tools, the lab's install path:
#
#   cpack -G DEB --config build/host/CPackConfig.cmake
#
# It holds the programs (zuzuzizezaz-pc, zuzuzizezaz-sim), the libraries the
# simulator runs on, the manual pages and the Python package, all under
# /usr; the development files (headers, CMake and pkg-config files) stay
# out. The Depends line comes from dpkg-shlibdeps on the programs and
# libraries, and the Python version the extension was built for.
if(NOT TARGET zuzuzizezaz-pc OR NOT TARGET zuzuzizezaz-sim)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuzuzizezaz-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Test PC client and simulated TV of the zuzuzizezaz serial command port")
set(CPACK_PACKAGE_DESCRIPTION
    "zuzuzizezaz-pc speaks the TV's serial command port (AT commands, factory frames, key transfers, \
production sequences and stations of many TVs); zuzuzizezaz-sim runs the command port library inside a \
simulated TV on a pseudo-terminal; the Python module zuzuzizezaz wraps the client's session.")
set(CPACK_PACKAGE_CONTACT "zuzuzizezaz developers <zuzuzizezaz-dev@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The simulator's own libraries are in the package (lib/ beside bin/).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

# One package of these components, installed under /usr. The Python
# package's folder is asked of the interpreter for the real prefix, so the
# install runs with that prefix and DESTDIR.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL runtime tools man python)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The extension module is built for one Python version.
if(TARGET _zuzuzizezaz)
  execute_process(COMMAND ${ZZ_PYTHON_EXECUTABLE} -c "import sys; print('%d.%d' % sys.version_info[:2])"
                  OUTPUT_VARIABLE zz_python_version OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)$" zz_matched "${zz_python_version}")
  if(zz_matched)
    math(EXPR zz_python_next "${CMAKE_MATCH_2} + 1")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "python3 (>= ${zz_python_version}), python3 (<< ${CMAKE_MATCH_1}.${zz_python_next})")
  endif()
endif()

include(CPack)
