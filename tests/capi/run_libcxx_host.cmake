# Configures, builds and runs tests/capi/libcxx_host with clang and libc++
# against the libtolvane_c of this build (made with g++), then checks that
# the program really runs on libc++ beside the library's libstdc++.
#
#   cmake -DHOST_SOURCE_DIR=... -DHOST_BINARY_DIR=... -DTOLVANE_C_LIBRARY=...
#         -DTOLVANE_INCLUDE_DIR=... -DPACKAGES=... -P run_libcxx_host.cmake
#
# Without clang or libc++ it says "libcxx-host: skipped" (a skip for CTest),
# except under CI, where the toolchains group is installed and a missing
# toolchain is a failure.
find_program(CLANGXX NAMES clang++ clang++-14)
set(missing "")
if(NOT CLANGXX)
  set(missing "clang++")
else()
  file(WRITE ${HOST_BINARY_DIR}-probe.cc "#include <string>\nint main() {}\n")
  execute_process(COMMAND ${CLANGXX} -stdlib=libc++ -o ${HOST_BINARY_DIR}-probe
      ${HOST_BINARY_DIR}-probe.cc
    RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
  if(NOT probe EQUAL 0)
    set(missing "libc++ (libc++-dev, libc++abi-dev)")
  endif()
endif()
if(missing)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "libcxx-host: no ${missing}; scripts/install-deps.sh toolchains")
  endif()
  message("libcxx-host: skipped: no ${missing} (scripts/install-deps.sh toolchains)")
  return()
endif()

file(REMOVE_RECURSE ${HOST_BINARY_DIR})
get_filename_component(tests_dir ${HOST_SOURCE_DIR}/../.. ABSOLUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${HOST_BINARY_DIR}
    -DCMAKE_CXX_COMPILER=${CLANGXX}
    -DTOLVANE_C_LIBRARY=${TOLVANE_C_LIBRARY}
    -DTOLVANE_INCLUDE_DIR=${TOLVANE_INCLUDE_DIR}
    -DTOLVANE_TESTS_DIR=${tests_dir}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "libcxx-host: configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${HOST_BINARY_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "libcxx-host: build failed")
endif()

set(program ${HOST_BINARY_DIR}/libcxx_host)
execute_process(COMMAND ${program} ${PACKAGES}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "OK\n")
  message(FATAL_ERROR "libcxx-host: the host failed (${status}):\n${out}${err}")
endif()

# Both C++ libraries in the one process: libc++ for the host, libstdc++ for
# the library. Nothing of either may have leaked into the other's side.
execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE libraries)
if(NOT libraries MATCHES "libc\\+\\+\\.so" OR
   NOT libraries MATCHES "libstdc\\+\\+\\.so" OR
   NOT libraries MATCHES "libtolvane_c\\.so")
  message(FATAL_ERROR "libcxx-host: unexpected libraries:\n${libraries}")
endif()
execute_process(COMMAND readelf -d ${program} OUTPUT_VARIABLE dynamic)
if(dynamic MATCHES "NEEDED[^\n]*libstdc\\+\\+")
  message(FATAL_ERROR "libcxx-host: the host itself links libstdc++:\n${dynamic}")
endif()
message("libcxx-host: OK")
