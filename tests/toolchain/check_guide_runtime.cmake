# Checks that the host guide lists, for this tree's width, exactly the
# runtime DLLs the build copies beside the binaries: a host ships what the
# guide says, and a DLL missing from its list would not load. Run with
#
#   cmake -DGUIDE=docs/host-guide.md -DWIDTH="64-bit (x86_64)"
#         -DRUNTIME=dll,dll... -P check_guide_runtime.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${GUIDE}" lines)
set(rows)
foreach(line IN LISTS lines)
  string(FIND "${line}" "| ${WIDTH} |" at)
  if(at EQUAL 0)
    list(APPEND rows "${line}")
  endif()
endforeach()
list(LENGTH rows count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR
    "${GUIDE} has ${count} rows of runtime DLLs for ${WIDTH}, not one")
endif()
string(REGEX MATCHALL "`[^`]+`" listed "${rows}")
string(REPLACE "`" "" listed "${listed}")
list(SORT listed)
string(REPLACE "," ";" runtime "${RUNTIME}")
list(SORT runtime)
if(NOT listed STREQUAL runtime)
  message(FATAL_ERROR
    "${GUIDE} lists ${listed} for ${WIDTH}; the build ships ${runtime}")
endif()
message(STATUS "${WIDTH}: ${listed}")
