# pelkam_install_debug_info(TARGET COMPONENT)
#
# Installs TARGET's debug information, as Debian's debug packages hold it:
# lib/debug/.build-id/<first two hex digits>/<the rest>.debug, which
# debuggers find from the build id that the stripped file keeps. Taken from
# the unstripped file of the build tree when installing, with the tree's own
# binutils (the cross ones in the aarch64 tree); the file itself is
# installed stripped by cmake --install --strip, as CPack installs it.
function(pelkam_install_debug_info target component)
  install(CODE "
    set(built \"$<TARGET_FILE:${target}>\")
    execute_process(COMMAND \"${CMAKE_READELF}\" -n \"\${built}\"
      OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
    if(NOT notes MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
      message(FATAL_ERROR \"\${built}: no build id, so no place for its debug information\")
    endif()
    set(debug \"${CMAKE_CURRENT_BINARY_DIR}/debug-info/\${CMAKE_MATCH_2}.debug\")
    file(MAKE_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}/debug-info\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug --compress-debug-sections
      \"\${built}\" \"\${debug}\" COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL \"\${debug}\" DESTINATION
      \"\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${CMAKE_MATCH_1}\"
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    " COMPONENT ${component})
endfunction()
