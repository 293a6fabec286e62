# The package's debug symbols, as debhelper splits them: run by cpack on the
# staged files before the package is made (CPACK_PRE_BUILD_SCRIPTS), it
# moves every ELF file's symbols to usr/lib/debug/.build-id/XX/YYYY.debug of
# a second staging folder, strips the file and links it to them; once the
# package is made (CPACK_POST_BUILD_SCRIPTS) it builds that folder into
# PACKAGE-dbgsym_VERSION_ARCH.ddeb beside it.
set(zz_debug_root "${CPACK_TOPLEVEL_DIRECTORY}/zz-dbgsym")
if(NOT CPACK_PACKAGE_FILES)
  # Before: split and strip.
  file(REMOVE_RECURSE "${zz_debug_root}")
  file(GLOB_RECURSE zz_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  set(zz_ids "")
  foreach(zz_file ${zz_files})
    if(IS_SYMLINK "${zz_file}")
      continue()
    endif()
    file(READ "${zz_file}" zz_magic LIMIT 4 HEX)
    if(NOT zz_magic STREQUAL "7f454c46")
      continue()
    endif()
    execute_process(COMMAND readelf -n "${zz_file}" OUTPUT_VARIABLE zz_notes)
    if(NOT zz_notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      message(FATAL_ERROR "${zz_file} has no build id")
    endif()
    set(zz_debug "${zz_debug_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
    list(APPEND zz_ids "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    get_filename_component(zz_dir "${zz_debug}" DIRECTORY)
    file(MAKE_DIRECTORY "${zz_dir}")
    execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections "${zz_file}" "${zz_debug}"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD "${zz_debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded
                            "${zz_file}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND objcopy --add-gnu-debuglink "${zz_debug}" "${zz_file}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  list(SORT zz_ids)
  string(REPLACE ";" " " zz_ids "${zz_ids}")
  file(WRITE "${zz_debug_root}.ids" "${zz_ids}")
  return()
endif()

# After: the -dbgsym package, its documentation that of the package.
list(GET CPACK_PACKAGE_FILES 0 zz_package)
# Where cpack puts the package once this script has run.
set(zz_out "${CPACK_PACKAGE_DIRECTORY}")
if(CPACK_OUTPUT_FILE_PREFIX)
  set(zz_out "${CPACK_OUTPUT_FILE_PREFIX}")
endif()
execute_process(COMMAND dpkg-deb -f "${zz_package}" Package Version Architecture Maintainer
                OUTPUT_VARIABLE zz_fields COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "Package: ([^\n]+)" _ "${zz_fields}")
set(zz_name "${CMAKE_MATCH_1}")
string(REGEX MATCH "Version: ([^\n]+)" _ "${zz_fields}")
set(zz_version "${CMAKE_MATCH_1}")
string(REGEX MATCH "Architecture: ([^\n]+)" _ "${zz_fields}")
set(zz_arch "${CMAKE_MATCH_1}")
string(REGEX MATCH "Maintainer: ([^\n]+)" _ "${zz_fields}")
set(zz_maintainer "${CMAKE_MATCH_1}")
file(READ "${zz_debug_root}.ids" zz_ids)
file(MAKE_DIRECTORY "${zz_debug_root}/DEBIAN" "${zz_debug_root}/usr/share/doc")
file(CREATE_LINK "${zz_name}" "${zz_debug_root}/usr/share/doc/${zz_name}-dbgsym" SYMBOLIC)
execute_process(COMMAND du -sk "${zz_debug_root}/usr" OUTPUT_VARIABLE zz_size)
string(REGEX MATCH "^[0-9]+" zz_size "${zz_size}")
file(WRITE "${zz_debug_root}/DEBIAN/control"
     "Package: ${zz_name}-dbgsym\nSource: ${zz_name}\nVersion: ${zz_version}\nAuto-Built-Package: debug-symbols\n"
     "Architecture: ${zz_arch}\nMaintainer: ${zz_maintainer}\nInstalled-Size: ${zz_size}\n"
     "Depends: ${zz_name} (= ${zz_version})\nSection: debug\nPriority: optional\n"
     "Description: debug symbols for ${zz_name}\nBuild-Ids: ${zz_ids}\n")
execute_process(COMMAND sh -c "cd '${zz_debug_root}' && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-deb --root-owner-group --build "${zz_debug_root}"
                        "${zz_out}/${zz_name}-dbgsym_${zz_version}_${zz_arch}.ddeb"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
