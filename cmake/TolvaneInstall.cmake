# Install rules: public headers, both libraries, a CMake package and a
# pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tolvane tolvane_base EXPORT TolvaneTargets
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

configure_file(${CMAKE_SOURCE_DIR}/cmake/tolvane.pc.in
  ${CMAKE_BINARY_DIR}/tolvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tolvane.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
