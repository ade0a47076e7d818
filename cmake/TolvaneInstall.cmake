# Install rules: public headers, the libraries, a CMake package and
# pkg-config files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A host that loads the installed library by path, with no loader search
# path set, must still find the base layer installed beside it.
if(UNIX AND NOT APPLE)
  set_target_properties(tolvane tolvane_c PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS tolvane tolvane_c tolvane_base EXPORT TolvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/tolvane
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/source/host/base
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvane_base
  FILES_MATCHING PATTERN "*.h")

set(TOLVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tolvane)
install(EXPORT TolvaneTargets NAMESPACE Tolvane::
  DESTINATION ${TOLVANE_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TolvaneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TolvaneConfig.cmake
  INSTALL_DESTINATION ${TOLVANE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TolvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TolvaneConfig.cmake
  ${CMAKE_BINARY_DIR}/TolvaneConfigVersion.cmake
  DESTINATION ${TOLVANE_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that it stays right
# under `cmake --install --prefix P` and in a moved tree.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TOLVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH TOLVANE_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    "/root")
  string(REGEX REPLACE "/$" "" TOLVANE_PC_UP "${TOLVANE_PC_UP}")
  set(TOLVANE_PC_PREFIX "\${pcfiledir}/${TOLVANE_PC_UP}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/tolvane.pc.in
  ${CMAKE_BINARY_DIR}/tolvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tolvane.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The C interface's: its header and libtolvane_c, nothing of C++.
configure_file(${CMAKE_SOURCE_DIR}/cmake/tolvane-c.pc.in
  ${CMAKE_BINARY_DIR}/tolvane-c.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tolvane-c.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
