# GoogleTest built from source, for a cross build: there is no prebuilt
# GoogleTest for the target. Debian's googletest package ships the source.
# Defines the same GTest::gtest, GTest::gtest_main (and GTest::gmock) targets
# that find_package(GTest) gives a native build.
set(TOLVANE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest source folder (Debian: googletest)")
if(NOT EXISTS ${TOLVANE_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR
    "GoogleTest source not found in ${TOLVANE_GOOGLETEST_SOURCE_DIR}: "
    "install Debian's googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "Install GoogleTest" FORCE)
add_subdirectory(${TOLVANE_GOOGLETEST_SOURCE_DIR}
  ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
