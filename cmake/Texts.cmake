# SPDX-License-Identifier: MIT
# The generated texts (tools/make_texts.py) in PELKAM_TEXTS_DIR, written at
# configure time: tests and benchmarks read them where no corpus is given, so
# the suite needs nothing outside the repository.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PELKAM_TEXTS_DIR ${PROJECT_BINARY_DIR}/texts)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_texts.py ${PELKAM_TEXTS_DIR}
  RESULT_VARIABLE pelkam_texts_result
  ERROR_VARIABLE pelkam_texts_error)
if(NOT pelkam_texts_result EQUAL 0)
  message(FATAL_ERROR "tools/make_texts.py failed: ${pelkam_texts_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_texts.py)
