# Checks what one built library exports and, for a DLL, its width and the
# runtime DLLs it needs. Run with
#
#   cmake -DMODULE=<file> -DTOOL=<objdump for a DLL, nm for an ELF library>
#         [-DEXACT=name,name...] [-DPATTERN=<regex every export matches>]
#         [-DMACHINE=<objdump file format, e.g. pei-i386>]
#         [-DRUNTIME=dll,dll...] -P check_exports.cmake
#
# RUNTIME names the MinGW runtime DLLs copied beside the binaries: every
# lib*.dll that the module imports must be one of them, or the module would
# not load on a machine that has only what a host ships. With neither EXACT
# nor PATTERN the exports are listed and only required to be there.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "no module ${MODULE}")
endif()
get_filename_component(name "${MODULE}" NAME)

if(name MATCHES "\\.dll$")
  execute_process(COMMAND "${TOOL}" -p "${MODULE}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -p ${MODULE} failed")
  endif()
  string(REPLACE ";" "\\;" dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  set(exports)
  set(imports)
  set(format)
  set(in_names FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "file format ([^ \t]+)")
      set(format ${CMAKE_MATCH_1})
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_names TRUE)
    elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] ([^ \t]+)")
      list(APPEND exports ${CMAKE_MATCH_1})
    elseif(in_names)
      set(in_names FALSE)
    endif()
    if(line MATCHES "DLL Name: ([^ \t]+)")
      list(APPEND imports ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(MACHINE AND NOT format STREQUAL MACHINE)
    message(FATAL_ERROR "${name} is ${format}, not ${MACHINE}")
  endif()
  string(REPLACE "," ";" runtime "${RUNTIME}")
  foreach(import IN LISTS imports)
    string(TOLOWER "${import}" lower)
    if(lower MATCHES "^lib" AND NOT import IN_LIST runtime)
      message(FATAL_ERROR
        "${name} imports ${import}, which is not among the runtime DLLs "
        "shipped beside it (${RUNTIME})")
    endif()
  endforeach()
else()
  execute_process(COMMAND "${TOOL}" -D --defined-only "${MODULE}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} -D ${MODULE} failed")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  set(exports)
  foreach(line IN LISTS lines)
    # Version nodes (type A) are not symbols.
    if(line MATCHES "^[0-9a-fA-F]* +[^A ] +([^ ]+)$")
      string(REGEX REPLACE "@.*" "" symbol "${CMAKE_MATCH_1}")
      list(APPEND exports ${symbol})
    endif()
  endforeach()
endif()

list(LENGTH exports count)
string(REPLACE ";" " " listed "${exports}")
if(count EQUAL 0)
  message(FATAL_ERROR "${name} exports nothing")
endif()
if(DEFINED EXACT)
  string(REPLACE "," ";" expected "${EXACT}")
  list(SORT expected)
  list(SORT exports)
  if(NOT exports STREQUAL expected)
    message(FATAL_ERROR "${name} exports [${listed}], not [${EXACT}]")
  endif()
endif()
if(DEFINED PATTERN)
  foreach(symbol IN LISTS exports)
    if(NOT symbol MATCHES "${PATTERN}")
      message(FATAL_ERROR "${name} exports ${symbol}, which does not match "
        "${PATTERN}; all: [${listed}]")
    endif()
  endforeach()
endif()
message(STATUS "${name}: ${count} exports")
