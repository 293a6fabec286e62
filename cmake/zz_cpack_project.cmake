# Read by cpack when it runs (CPACK_PROJECT_CONFIG_FILE): the package's
# version is the build's, from its version header, so that every commit
# gives a version dpkg orders after the one before.
file(STRINGS "${CPACK_ZZ_VERSION_HEADER}" zz_line REGEX "^#define ZZ_VERSION_PACKAGE ")
if(zz_line MATCHES "\"(.+)\"")
  set(CPACK_PACKAGE_VERSION "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${CMAKE_MATCH_1}")
endif()
