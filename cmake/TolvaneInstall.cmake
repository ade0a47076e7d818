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
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tolvane
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Of the base layer, only what a host includes: the headers the interface
# includes, the UI loop it runs for replies (and the Win32 pump that can
# drive it), the UTF-8/UTF-16 conversions it names paths with, and what
# those include. base/internal/ holds headers that these include and that a
# host never includes itself. tests/install/installed-headers.txt is the
# list a host can count on.
set(TOLVANE_HOST_BASE_HEADERS
  base_export.h bind.h callback.h internal/callback_internal.h location.h
  message_loop.h string_types.h task_runner.h ui_message_loop.h
  utf_string_conversions.h weak_ptr.h)
if(WIN32)
  list(APPEND TOLVANE_HOST_BASE_HEADERS win32_ui_pump.h)
endif()
foreach(_tolvane_header IN LISTS TOLVANE_HOST_BASE_HEADERS)
  get_filename_component(_tolvane_subdir "${_tolvane_header}" DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/source/host/base/${_tolvane_header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvane_base/base/${_tolvane_subdir})
endforeach()

set(TOLVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tolvane)
install(EXPORT TolvaneTargets NAMESPACE Tolvane::
  DESTINATION ${TOLVANE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TolvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TolvaneConfig.cmake
  INSTALL_DESTINATION ${TOLVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TolvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TolvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/TolvaneConfigVersion.cmake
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
configure_file(${PROJECT_SOURCE_DIR}/cmake/tolvane.pc.in
  ${PROJECT_BINARY_DIR}/tolvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tolvane.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The C interface's: its header and libtolvane_c, nothing of C++.
configure_file(${PROJECT_SOURCE_DIR}/cmake/tolvane-c.pc.in
  ${PROJECT_BINARY_DIR}/tolvane-c.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tolvane-c.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The DLLs' export lists, from which an MSVC host makes import libraries
# (lib /def:tolvane_c.def; docs/windows.md).
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/tolvane.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET tolvane_c)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/tolvane_c.def
      DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()
