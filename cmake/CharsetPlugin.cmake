# SPDX-License-Identifier: MIT
# pelkam_add_charset_plugin(NAME SOURCE EXPORT_MAP)
#
# Builds one charset plug-in as a freestanding, position-independent module:
# no standard library, no start files (so no DT_INIT/DT_FINI or init arrays),
# the two exports of EXPORT_MAP as its only dynamic symbols, libc as its only
# needed library. A second link of the same objects without any library at
# all makes a call the compiler slipped in (memcpy, memset, stack-protector
# checks, libgcc helpers) a build error rather than a silent import.

set(PELKAM_PLUGIN_COMPILE_OPTIONS
  -O2
  -ffreestanding
  -fno-exceptions
  -fno-rtti
  -fno-threadsafe-statics
  -fno-stack-protector
  -fno-plt
  -Wall -Wextra -Wpedantic -Wconversion -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Keeps GCC from turning byte loops into memcpy/memset calls.
  list(APPEND PELKAM_PLUGIN_COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND PELKAM_PLUGIN_COMPILE_OPTIONS -mbranch-protection=standard)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  list(APPEND PELKAM_PLUGIN_COMPILE_OPTIONS -fcf-protection=full)
endif()

set(PELKAM_PLUGIN_LINK_OPTIONS
  -nostartfiles
  LINKER:-z,defs
  LINKER:-z,relro,-z,now
  LINKER:-z,noexecstack
  LINKER:-z,text)

function(pelkam_add_charset_plugin name source export_map)
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${export_map})

  add_library(${name}_objects OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  target_link_libraries(${name}_objects PRIVATE pelkam_charset_core)
  target_compile_definitions(${name}_objects PRIVATE PELKAM_CHARSET_BUILDING_PLUGIN)
  target_compile_options(${name}_objects PRIVATE ${PELKAM_PLUGIN_COMPILE_OPTIONS})
  set_target_properties(${name}_objects PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  # The plug-in itself. MODULE gets no soname; the map's anonymous node keeps
  # the two names unversioned and hides everything else.
  add_library(${name} MODULE $<TARGET_OBJECTS:${name}_objects>)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/plugins
    LINKER_LANGUAGE CXX
    LINK_DEPENDS ${map})
  # -nodefaultlibs drops libstdc++ and libgcc; --no-as-needed keeps libc
  # listed as needed although nothing of it is called.
  target_link_options(${name} PRIVATE ${PELKAM_PLUGIN_LINK_OPTIONS}
    -nodefaultlibs LINKER:--version-script=${map} LINKER:--no-as-needed)
  target_link_libraries(${name} PRIVATE c)

  add_library(${name}_nolibc_check MODULE $<TARGET_OBJECTS:${name}_objects>)
  set_target_properties(${name}_nolibc_check PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/plugin-checks
    LINKER_LANGUAGE CXX
    LINK_DEPENDS ${map})
  target_link_options(${name}_nolibc_check PRIVATE ${PELKAM_PLUGIN_LINK_OPTIONS}
    -nostdlib LINKER:--version-script=${map})

  # Read-only as Debian installs shared objects: the loader maps them, nothing
  # executes the file itself.
  install(TARGETS ${name} LIBRARY DESTINATION ${PELKAM_INSTALL_PLUGINDIR} COMPONENT plugins
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()
