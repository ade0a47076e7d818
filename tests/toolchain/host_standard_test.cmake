# Installs a build into a scratch prefix and builds and runs a host project
# that sets no C++ standard with COMPILER (clang++, whose default is older
# than C++17). Run with
#
#   cmake -DSOURCE_DIR=<top> -DBUILD_DIR=<build> -DWORK_DIR=<scratch>
#         -DCOMPILER=<c++> [-DCXX_FLAGS=<flags>] [-DLINKER_FLAGS=<flags>]
#         -P host_standard_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run("installing ${BUILD_DIR}" ${CMAKE_COMMAND} --install "${BUILD_DIR}"
  --prefix "${WORK_DIR}/prefix")
run("configuring the host" ${CMAKE_COMMAND}
  -S "${SOURCE_DIR}/tests/toolchain/no_standard_host" -B "${WORK_DIR}/app"
  -DCMAKE_CXX_COMPILER=${COMPILER} -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
  -DTOLVANE_SOURCE_DIR=${SOURCE_DIR} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("building the host (a host that sets no standard)"
  ${CMAKE_COMMAND} --build "${WORK_DIR}/app")
run("running the host" "${WORK_DIR}/app/app")
if(NOT run_output MATCHES "^OK")
  message(FATAL_ERROR "the host did not print OK:\n${run_output}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
