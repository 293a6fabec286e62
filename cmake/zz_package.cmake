# The Debian package of the PC side's tools, the lab's install path:
#
#   cpack -G DEB --config build/host/CPackConfig.cmake
#
# It holds the programs (zuzuzizezaz-pc, zuzuzizezaz-sim), the libraries the
# simulator runs on (in its private folder /usr/lib/zuzuzizezaz-tools, which
# its RPATH names), the compressed manual pages, the Python package with its
# metadata, and /usr/share/doc/zuzuzizezaz-tools (copyright, changelog,
# examples), all under /usr; the development files (headers, CMake and
# pkg-config files) stay out. The binaries are stripped, their debug symbols
# in zuzuzizezaz-tools-dbgsym. The Depends line comes from dpkg-shlibdeps on
# the programs and libraries, and the Python version the extension was built
# for. The version is the build's (1.0.0+gitN.COMMIT, N the commits so far).
if(NOT TARGET zuzuzizezaz-pc OR NOT TARGET zuzuzizezaz-sim)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuzuzizezaz-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Test PC client and simulated TV of the zuzuzizezaz serial command port")
set(CPACK_PACKAGE_DESCRIPTION
    "zuzuzizezaz-pc speaks the TV's serial command port (AT commands, factory\n\
frames, key transfers, production sequences and stations of many TVs);\n\
zuzuzizezaz-sim runs the command port library inside a simulated TV on a\n\
pseudo-terminal; the Python module zuzuzizezaz wraps the client's session.")
set(CPACK_PACKAGE_CONTACT "zuzuzizezaz maintainers <maintainers@zuzuzizezaz.org>")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-labgrid, ser2net")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_ZZ_VERSION_HEADER ${ZZ_VERSION_HEADER})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/zz_cpack_project.cmake)
# Stripped binaries; their debug symbols in a -dbgsym package (CPack's own
# -dbgsym package keeps only one file's symbols and lists them by the
# staging path, so the split is this project's).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/zz_deb_dbgsym.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/zz_deb_dbgsym.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The simulator's own libraries are in the package (its private folder).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

# Maintainer scripts: the Python package byte-compiled on install and its
# compiled files removed before removal, so that a purge leaves nothing.
set(ZZ_PACKAGE_NAME zuzuzizezaz-tools)
set(ZZ_PACKAGE_PYTHON_DIR "")
if(TARGET _zuzuzizezaz)
  execute_process(COMMAND ${ZZ_PYTHON_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/python/site_dir.py /usr
                  OUTPUT_VARIABLE zz_site OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ZZ_PACKAGE_PYTHON_DIR /usr/${zz_site}/zuzuzizezaz)
endif()
set(zz_scripts "")
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in ${PROJECT_BINARY_DIR}/package/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  list(APPEND zz_scripts ${PROJECT_BINARY_DIR}/package/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${zz_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# /usr/share/doc/zuzuzizezaz-tools: the copyright, the changelog of this
# build and the examples the manual pages name.
set(ZZ_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${ZZ_PACKAGE_NAME})
set(zz_changelog ${PROJECT_BINARY_DIR}/package/changelog.gz)
add_custom_target(zz_deb_changelog ALL
  COMMAND ${CMAKE_COMMAND} -DHEADER=${ZZ_VERSION_HEADER} -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
          -DOUTPUT=${zz_changelog} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/zz_deb_changelog.cmake
  BYPRODUCTS ${zz_changelog}
  COMMENT "Debian changelog"
  VERBATIM)
add_dependencies(zz_deb_changelog zz_version_header)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${zz_changelog} DESTINATION ${ZZ_DOC_DIR}
        COMPONENT docs)
install(FILES ${PROJECT_SOURCE_DIR}/examples/production.seq ${PROJECT_SOURCE_DIR}/examples/provisioning.seq
              ${PROJECT_SOURCE_DIR}/examples/station.txt ${PROJECT_SOURCE_DIR}/examples/hc2_sample.hex
        DESTINATION ${ZZ_DOC_DIR}/examples COMPONENT docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/labgrid DESTINATION ${ZZ_DOC_DIR}/examples COMPONENT docs)

# One package of these components, installed under /usr. The Python
# package's folder is asked of the interpreter for the real prefix, so the
# install runs with that prefix and DESTDIR.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL private tools man python docs)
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
