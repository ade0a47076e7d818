# Compiles one case of a snippet that must not compile and checks that the
# compiler says why in the words expected. Run with
#
#   cmake -DCOMPILER=<c++> -DINCLUDE=<dir> -DSOURCE=<file> [-DCASE=<n>]
#         [-DEXPECT=<regex>] [-DALSO=<regex, or - for none>]
#         -P check_compile_error.cmake
#
# Without CASE the snippet must compile.
cmake_minimum_required(VERSION 3.25)
set(command "${COMPILER}" -std=c++17 -fsyntax-only "-I${INCLUDE}" "${SOURCE}")
if(DEFINED CASE)
  list(APPEND command -DSHAPE_CASE=${CASE})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE rc
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT DEFINED CASE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the snippet does not compile without a case:\n${out}")
  endif()
  return()
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "case ${CASE} compiled; it must not")
endif()
foreach(expected IN ITEMS "${EXPECT}" "${ALSO}")
  if(NOT expected STREQUAL "-" AND NOT out MATCHES "${expected}")
    message(FATAL_ERROR
      "case ${CASE} failed without saying \"${expected}\":\n${out}")
  endif()
endforeach()
