# One C++ runtime for every module of a MinGW build. std::string and
# callbacks cross from the host program to tolvane_base.dll to tolvane.dll,
# so all of them link the shared libstdc++, libgcc (its unwinder included)
# and winpthreads, never a static copy each. The runtime DLLs are copied
# beside the binaries (bin/, where Windows looks first) and installed with
# them: a host ships these three with tolvane.dll and tolvane_base.dll.
# The unwinder DLL differs by width: DWARF-2 for i686, SEH for x86_64.
#
# Only MinGW-w64 GCC is built and tested; another compiler (clang for the
# MinGW target) names its own runtime, so nothing is copied for it.
include(GNUInstallDirs)

set(TOLVANE_RUNTIME_DLLS)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(STATUS "Windows runtime DLLs: not copied for ${CMAKE_CXX_COMPILER_ID}")
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_tolvane_libgcc libgcc_s_dw2-1.dll)
else()
  set(_tolvane_libgcc libgcc_s_seh-1.dll)
endif()
foreach(_tolvane_dll libstdc++-6.dll ${_tolvane_libgcc} libwinpthread-1.dll)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_tolvane_dll}
    OUTPUT_VARIABLE _tolvane_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_tolvane_path}" OR NOT EXISTS "${_tolvane_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${_tolvane_dll}")
  endif()
  get_filename_component(_tolvane_path "${_tolvane_path}" REALPATH)
  list(APPEND TOLVANE_RUNTIME_DLLS ${_tolvane_path})
endforeach()

file(COPY ${TOLVANE_RUNTIME_DLLS} DESTINATION ${PROJECT_BINARY_DIR}/bin)
install(FILES ${TOLVANE_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})

# GCC links the shared libstdc++ by default when its import library is
# there; libgcc it links statically unless told.
add_link_options(-shared-libgcc)
