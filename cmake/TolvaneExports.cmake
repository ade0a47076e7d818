# tolvane_limit_exports(TARGET DEF_FILE MAP_FILE): makes a shared library
# export exactly its listed functions. On Windows the list is DEF_FILE, which
# MinGW's and MSVC's linkers take; elsewhere it is the version script
# MAP_FILE, for linkers that take one (GNU ld, gold, lld), and hidden
# visibility alone keeps the rest inside for those that do not. Undefined
# symbols fail the link where the linker can tell.
include(CheckLinkerFlag)

function(tolvane_limit_exports target def_file map_file)
  if(WIN32)
    target_sources(${target} PRIVATE ${def_file})
    if(MINGW)
      # Never MinGW's automatic export of every symbol.
      target_link_options(${target} PRIVATE "LINKER:--exclude-all-symbols")
    endif()
    return()
  endif()
  check_linker_flag(CXX "LINKER:--version-script=${map_file}"
    TOLVANE_LINKER_HAS_VERSION_SCRIPT)
  check_linker_flag(CXX "LINKER:--no-undefined" TOLVANE_LINKER_HAS_NO_UNDEFINED)
  if(TOLVANE_LINKER_HAS_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map_file}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map_file})
  endif()
  if(TOLVANE_LINKER_HAS_NO_UNDEFINED)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
