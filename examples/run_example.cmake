# SPDX-License-Identifier: MIT
# Runs host_loop on INPUT and compares what it wrote with EXPECTED.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${PLUGIN} ${INPUT} ${OUTPUT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "host_loop exited with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED}
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}")
endif()
