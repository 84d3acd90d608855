# Debian binary packages from the install rules (cpack -G DEB in a tree; see
# tools/package.sh), one per install component, for the architecture the
# tree builds for:
#
#   plugins      pelkam-charset-utf16   the three plug-ins (Depends: libc6)
#   development  pelkam-charset-dev     header, pkg-config file, CMake package
#   program      charset-convert        the program and what it installs
#                                       beside it (manual page, completion)
#   plugins_dbgsym  pelkam-charset-utf16-dbgsym  their debug information,
#   program_dbgsym  charset-convert-dbgsym       under /usr/lib/debug/.build-id/
#
# The plug-ins and the program go in stripped (CPACK_STRIP_FILES); their
# debug information is found by the build id they keep (cmake/DebugInfo.cmake).
# CPack's own CPACK_DEBIAN_DEBUGINFO_PACKAGE is not used: its .ddeb files
# list the staging folder's absolute paths in their md5sums.
# Meant for a tree without sanitizers, built RelWithDebInfo (the aarch64 and
# the package-amd64 presets).

set(PELKAM_PACKAGE_MAINTAINER "Pelkam charset team <charset@pelkam.example>" CACHE STRING
  "Maintainer field of the Debian packages")
set(PELKAM_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)

# The version lives in project(); the changelog must have its entry.
file(STRINGS ${PELKAM_DEBIAN_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^pelkam-charset \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the first entry is '${changelog_head}', "
    "not version ${PROJECT_VERSION} of project(): add an entry for it")
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(debian_architecture arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(debian_architecture amd64)
else()
  message(STATUS "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}: no packages")
  return()
endif()

set(pelkam_packages
  plugins pelkam-charset-utf16
  development pelkam-charset-dev
  program charset-convert
  plugins_dbgsym pelkam-charset-utf16-dbgsym
  program_dbgsym charset-convert-dbgsym)

# Debian's changelog, compressed as policy wants it: best compression, no
# name or time stamp, so the same text gives the same bytes on every build.
set(changelog_gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND gzip -n -9 -c ${PELKAM_DEBIAN_DIR}/changelog > ${changelog_gz}
  DEPENDS ${PELKAM_DEBIAN_DIR}/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})

while(pelkam_packages)
  list(POP_FRONT pelkam_packages component package)
  install(FILES ${PELKAM_DEBIAN_DIR}/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  if(EXISTS ${PELKAM_DEBIAN_DIR}/${package}.lintian-overrides)
    install(FILES ${PELKAM_DEBIAN_DIR}/${package}.lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      RENAME ${package} COMPONENT ${component})
  endif()
  # Debian ships manual pages compressed, as gzip -n -9 makes them (the same
  # bytes on every build): a page this component's rules installed as
  # man/manN/NAME.N becomes NAME.N.gz, whoever installs it.
  install(CODE [[
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      set(file "$ENV{DESTDIR}${file}")  # the manifest leaves DESTDIR out
      if(file MATCHES "/man/man[^/]+/[^/]+\\.[0-9][a-z]*$" AND EXISTS "${file}"
          AND NOT IS_SYMLINK "${file}")
        execute_process(COMMAND gzip -n -9 -f "${file}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
    ]] COMPONENT ${component})
  string(TOUPPER ${component} component)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelkam-charset)
set(CPACK_PACKAGE_VENDOR "Pelkam")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PELKAM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PELKAM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL plugins development program plugins_dbgsym program_dbgsym)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_architecture})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The tree's own binutils, which for the aarch64 tree are the cross ones.
set(CPACK_OBJCOPY_EXECUTABLE ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${PELKAM_DEBIAN_DIR}/finish-staging.cmake)

set(exact "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PLUGINS_PACKAGE_SECTION libs)
# Loaded by path, the plug-ins need libc.so.6 listed and call nothing in it.
set(CPACK_DEBIAN_PLUGINS_PACKAGE_DEPENDS "libc6")
set(CPACK_DEBIAN_PLUGINS_DESCRIPTION "UTF-16 charset plug-ins for the Pelkam charset service
The charset service loads these plug-ins from
/usr/${PELKAM_INSTALL_PLUGINDIR}: charset_utf_16be.so and
charset_utf_16le.so for the fixed byte orders, charset_utf_16.so for
UTF-16 with a byte-order mark. Each exports two C functions converting
between UTF-8 and its charset in caller-owned buffers.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "pelkam-charset-utf16 ${exact}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Pelkam charset plug-in contract (development files)
The header pelkam/charset.h, which declares the result values and the
conversion function shape of the charset plug-ins, with a pkg-config
file (pelkam-charset, its plugindir variable naming the plug-in folder)
and a CMake package (find_package(PelkamCharset): the target
PelkamCharset::contract and the variable PelkamCharset_PLUGIN_DIR).")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "Convert files between UTF-8 and UTF-16 with the charset plug-ins
charset-convert reads a file or standard input in one charset and writes
it in another, through the installed UTF-16 charset plug-ins, stopping
with a message naming the offset of the first character it cannot
convert.")
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps needs the target architecture's dpkg database, which a
  # cross toolchain does not bring; the amd64 package computes this list
  # and the package check holds the two lists equal.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
    "pelkam-charset-utf16 ${exact}, libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 9)")
else()
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "pelkam-charset-utf16 ${exact}")
endif()

set(CPACK_DEBIAN_PLUGINS_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_PLUGINS_DBGSYM_PACKAGE_DEPENDS "pelkam-charset-utf16 ${exact}")
set(CPACK_DEBIAN_PLUGINS_DBGSYM_DESCRIPTION "debug symbols for pelkam-charset-utf16
The debug information of the three UTF-16 charset plug-ins, which are
installed stripped; debuggers find it by the plug-ins' build ids.")

set(CPACK_DEBIAN_PROGRAM_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_PROGRAM_DBGSYM_PACKAGE_DEPENDS "charset-convert ${exact}")
set(CPACK_DEBIAN_PROGRAM_DBGSYM_DESCRIPTION "debug symbols for charset-convert
The debug information of charset-convert, which is installed stripped;
debuggers find it by the program's build id.")

include(CPack)
