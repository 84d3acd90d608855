# SPDX-License-Identifier: MIT
# pelkam_sanitize(target): the sanitizers named by PELKAM_SANITIZE on host
# code and tests. Never applied to the plug-ins, which may call nothing, the
# sanitizer runtimes included.
function(pelkam_sanitize target)
  if(NOT PELKAM_SANITIZE)
    return()
  elseif(PELKAM_SANITIZE STREQUAL "address")
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  elseif(PELKAM_SANITIZE STREQUAL "thread")
    set(flags -fsanitize=thread -fno-omit-frame-pointer)
  else()
    message(FATAL_ERROR "PELKAM_SANITIZE must be address, thread or empty, not '${PELKAM_SANITIZE}'")
  endif()
  target_compile_options(${target} PRIVATE ${flags})
  target_link_options(${target} PRIVATE ${flags})
endfunction()
