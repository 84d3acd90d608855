# pelkam_sanitize(target): AddressSanitizer and UBSan on host code and tests
# when PELKAM_SANITIZE is on. Never applied to the plug-ins, which may call
# nothing, the sanitizer runtimes included.
function(pelkam_sanitize target)
  if(PELKAM_SANITIZE)
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(${target} PRIVATE ${flags})
    target_link_options(${target} PRIVATE ${flags})
  endif()
endfunction()
