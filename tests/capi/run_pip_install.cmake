# Installs bindings/python into a fresh virtual environment as its README
# says for a machine without a package index (Debian's python3-venv,
# python3-setuptools and python3-wheel; pip's --no-build-isolation), runs
# the bindings' test against the installed module, and imports it once more
# with the library found by the system's search.
#
#   cmake -DPYTHON=... -DSOURCE_DIR=.../bindings/python -DWORK_DIR=...
#         -DTOLVANE_C_LIBRARY=... -DPACKAGES=... -DVERSION=...
#         -P run_pip_install.cmake
#
# Without venv, setuptools or wheel it says "pip-install: skipped" (a skip
# for CTest), except under CI, where the linux group is installed and a
# missing one is a failure.
execute_process(COMMAND ${PYTHON} -c "import venv, ensurepip, setuptools, wheel"
  RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
if(NOT probe EQUAL 0)
  set(missing "venv, setuptools or wheel for ${PYTHON} (python3-venv, python3-setuptools, python3-wheel)")
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "pip-install: no ${missing}; scripts/install-deps.sh linux")
  endif()
  message("pip-install: skipped: no ${missing}")
  return()
endif()

# run(WHAT command...): runs the command, which must succeed. Its arguments
# pass as a list: none may hold a semicolon.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pip-install: ${what} failed (${status}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
# pip builds in the folder it is given: a copy, so that the source tree
# stays as it is.
file(COPY ${SOURCE_DIR}/ DESTINATION ${WORK_DIR}/src
  PATTERN __pycache__ EXCLUDE PATTERN build EXCLUDE PATTERN *.egg-info EXCLUDE)
# The test and the README it runs the example of, away from the module.
file(COPY ${SOURCE_DIR}/test_tolvane.py ${SOURCE_DIR}/README.md
  DESTINATION ${WORK_DIR}/run)

set(venv ${WORK_DIR}/venv)
set(python ${venv}/bin/python)
# Nothing from an index, nor from links of the machine's pip settings.
set(no_index ${CMAKE_COMMAND} -E env --unset=PIP_FIND_LINKS
  --unset=PIP_INDEX_URL --unset=PIP_EXTRA_INDEX_URL
  PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1)
run("making the virtual environment"
  ${PYTHON} -m venv --system-site-packages ${venv})
run("pip install" ${no_index} ${python} -m pip install --no-build-isolation
  --no-index ${WORK_DIR}/src)

# The module is the installed one, of the project's version.
set(with_library ${CMAKE_COMMAND} -E env TOLVANE_C_LIBRARY=${TOLVANE_C_LIBRARY}
  TOLVANE_CAPI_PACKAGES=${PACKAGES} PYTHONDONTWRITEBYTECODE=1)
execute_process(COMMAND ${with_library} ${python} -c
  "import importlib.metadata, tolvane; print(tolvane.__file__); print(importlib.metadata.version('tolvane'))"
  WORKING_DIRECTORY ${WORK_DIR}/run RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" "${venv}/" at)
if(NOT status EQUAL 0 OR NOT at EQUAL 0 OR NOT out MATCHES "\n${VERSION}\n$")
  message(FATAL_ERROR
    "pip-install: not the installed module of version ${VERSION}:\n${out}${err}")
endif()

execute_process(COMMAND ${with_library} ${python} -m unittest test_tolvane
  WORKING_DIRECTORY ${WORK_DIR}/run RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pip-install: the test failed:\n${out}${err}")
endif()

# Without TOLVANE_C_LIBRARY: the system's search, here LD_LIBRARY_PATH.
get_filename_component(library_dir ${TOLVANE_C_LIBRARY} DIRECTORY)
run("finding the library by the system's search"
  ${CMAKE_COMMAND} -E env --unset=TOLVANE_C_LIBRARY
  LD_LIBRARY_PATH=${library_dir} PYTHONDONTWRITEBYTECODE=1
  ${python} -c "import tolvane\ntolvane.get_package('pip')\ntolvane.release_package('pip')\nprint('found')")
if(NOT run_output STREQUAL "found\n")
  message(FATAL_ERROR "pip-install: the module did not load the library: ${run_output}")
endif()
message("pip-install: OK")
