# The header-only parsers for a cross build. The build machine's
# /usr/include cannot go on a cross compiler's search path (its C library
# headers would shadow the target's), so only the two parser folders are
# linked into a folder of their own, which then stands in for /usr/include.
set(TOLVANE_BUILD_HOST_INCLUDE_DIR /usr/include CACHE PATH
  "Build machine folder holding rapidjson/ and rapidxml/")

set(_tolvane_parsers_dir ${PROJECT_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${_tolvane_parsers_dir})
foreach(_tolvane_parser rapidjson rapidxml)
  set(_tolvane_from ${TOLVANE_BUILD_HOST_INCLUDE_DIR}/${_tolvane_parser})
  set(_tolvane_to ${_tolvane_parsers_dir}/${_tolvane_parser})
  if(IS_DIRECTORY ${_tolvane_from} AND NOT EXISTS ${_tolvane_to})
    file(CREATE_LINK ${_tolvane_from} ${_tolvane_to} SYMBOLIC)
  endif()
endforeach()

if(EXISTS ${_tolvane_parsers_dir}/rapidjson/document.h)
  set(TOLVANE_RAPIDJSON_INCLUDE_DIR ${_tolvane_parsers_dir} CACHE PATH
    "Folder holding rapidjson/document.h")
endif()
if(EXISTS ${_tolvane_parsers_dir}/rapidxml/rapidxml.hpp)
  set(TOLVANE_RAPIDXML_INCLUDE_DIR ${_tolvane_parsers_dir} CACHE PATH
    "Folder holding rapidxml/rapidxml.hpp")
endif()
