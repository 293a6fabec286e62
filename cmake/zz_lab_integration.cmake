# The client in its lab's system: the bash and zsh completions the program
# writes from its own options, installed where bash-completion and Debian's
# zsh look for them, and
# the systemd template unit of `serve`, installed where systemd looks for
# units. Both folders are asked of their packages' pkg-config files; a path
# under /usr is taken relative to the install prefix (the package installs
# into /usr, a scratch install under its own prefix).
if(NOT TARGET zuzuzizezaz-pc)
  return()
endif()
find_package(PkgConfig REQUIRED)

# zz_pkg_dir(OUT MODULE VARIABLE FALLBACK): the folder MODULE's pkg-config
# file names by VARIABLE, relative to the prefix when under /usr, else
# FALLBACK (relative to the prefix).
function(zz_pkg_dir out module variable fallback)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --variable=${variable} ${module}
                  OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR dir STREQUAL "")
    set(dir ${fallback})
  elseif(dir MATCHES "^/usr/(.*)$")
    set(dir ${CMAKE_MATCH_1})
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# The completion is written by the program just built; a cross build cannot
# run it. The machine's and the user's configuration take no part.
if(NOT CMAKE_CROSSCOMPILING)
  zz_pkg_dir(ZZ_BASH_COMPLETION_DIR bash-completion completionsdir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # bash's script by the command's name; zsh's autoloaded function in the
  # folder Debian's zsh has in $fpath for packages.
  set(ZZ_BASH_COMPLETION ${PROJECT_BINARY_DIR}/completion/zuzuzizezaz-pc)
  set(ZZ_ZSH_COMPLETION ${PROJECT_BINARY_DIR}/completion/_zuzuzizezaz-pc)
  foreach(shell bash zsh)
    string(TOUPPER ${shell} SHELL)
    add_custom_command(
      OUTPUT ${ZZ_${SHELL}_COMPLETION}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/completion
      COMMAND ${CMAKE_COMMAND} -E env ZZ_SYSTEM_CONFIG_DIR=/nonexistent HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent
              sh -c "\"$0\" completion ${shell} >\"$1\"" $<TARGET_FILE:zuzuzizezaz-pc> ${ZZ_${SHELL}_COMPLETION}
      DEPENDS zuzuzizezaz-pc
      COMMENT "${shell} completion of zuzuzizezaz-pc"
      VERBATIM)
  endforeach()
  add_custom_target(zz_bash_completion ALL DEPENDS ${ZZ_BASH_COMPLETION} ${ZZ_ZSH_COMPLETION})
  install(FILES ${ZZ_BASH_COMPLETION} DESTINATION ${ZZ_BASH_COMPLETION_DIR} COMPONENT tools)
  install(FILES ${ZZ_ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT tools)
endif()

# The template unit names the client by the prefix it is installed under
# (the package's /usr, not the tree's): written at install time.
zz_pkg_dir(ZZ_SYSTEMD_UNIT_DIR systemd systemdsystemunitdir lib/systemd/system)
set(ZZ_UNIT_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/systemd/zuzuzizezaz-serve@.service.in)
set(ZZ_UNIT ${PROJECT_BINARY_DIR}/systemd/zuzuzizezaz-serve@.service)
install(CODE "set(ZZ_UNIT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
configure_file(\"${ZZ_UNIT_TEMPLATE}\" \"${ZZ_UNIT}\" @ONLY)" COMPONENT tools)
install(FILES ${ZZ_UNIT} DESTINATION ${ZZ_SYSTEMD_UNIT_DIR} COMPONENT tools)
