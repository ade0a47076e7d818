# Third-party dependencies: the platform's crypto, and the two header-only
# parsers as Debian installs them.
find_package(Threads REQUIRED)

if(NOT WIN32)
  find_package(OpenSSL 1.1 REQUIRED COMPONENTS Crypto)
endif()

if(CMAKE_CROSSCOMPILING)
  include(TolvaneCrossHeaders)
endif()
find_path(TOLVANE_RAPIDJSON_INCLUDE_DIR rapidjson/document.h
  HINTS /usr/include
  DOC "Folder holding rapidjson/document.h (Debian: rapidjson-dev)")
find_path(TOLVANE_RAPIDXML_INCLUDE_DIR rapidxml/rapidxml.hpp
  HINTS /usr/include
  DOC "Folder holding rapidxml/rapidxml.hpp (Debian: librapidxml-dev)")
if(NOT TOLVANE_RAPIDJSON_INCLUDE_DIR)
  message(FATAL_ERROR "rapidjson not found: install Debian's rapidjson-dev")
endif()
if(NOT TOLVANE_RAPIDXML_INCLUDE_DIR)
  message(FATAL_ERROR "rapidxml not found: install Debian's librapidxml-dev")
endif()

add_library(tolvane_internal_rapidjson INTERFACE)
target_include_directories(tolvane_internal_rapidjson SYSTEM INTERFACE
  ${TOLVANE_RAPIDJSON_INCLUDE_DIR})
add_library(tolvane_internal_rapidxml INTERFACE)
target_include_directories(tolvane_internal_rapidxml SYSTEM INTERFACE
  ${TOLVANE_RAPIDXML_INCLUDE_DIR})
