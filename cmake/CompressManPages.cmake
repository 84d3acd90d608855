# SPDX-License-Identifier: MIT
# An install compresses the manual pages it installed as Debian ships them
# (gzip -n -9: no name or time stamp, the same bytes on every build), so that
# man finds charset-convert.1.gz in any prefix. Included after every
# add_subdirectory, so that it runs after the rules that install the pages.
install(CODE [[
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(file "$ENV{DESTDIR}${file}")  # the manifest leaves DESTDIR out
    if(file MATCHES "/man/man[^/]+/[^/]+\\.[0-9][a-z]*$" AND EXISTS "${file}"
        AND NOT IS_SYMLINK "${file}")
      execute_process(COMMAND gzip -n -9 -f "${file}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
  ]] ALL_COMPONENTS)
