# Warnings for the project's own targets, in each compiler's own spelling.
add_library(tolvane_internal_warnings INTERFACE)
option(TOLVANE_WERROR "Treat warnings as errors" OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
  target_compile_options(tolvane_internal_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
  if(TOLVANE_WERROR)
    target_compile_options(tolvane_internal_warnings INTERFACE -Werror)
  endif()
  # The locking rules of base/thread_annotations.h, checked by clang on
  # every build it makes, warnings or not.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(tolvane_internal_warnings INTERFACE
      -Wthread-safety -Werror=thread-safety)
  endif()
elseif(MSVC)
  # cl and clang-cl. Not built or tested here; kept so that a configure with
  # them does not pass GCC flags.
  target_compile_options(tolvane_internal_warnings INTERFACE /W4 /permissive-)
  if(TOLVANE_WERROR)
    target_compile_options(tolvane_internal_warnings INTERFACE /WX)
  endif()
endif()
