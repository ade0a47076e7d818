/*
 * Builds a Location by storing the caller's string pointers as they are, without copying the text.
 */
#include "base/location.h"

namespace base {

Location::Location(const char* function_name, const char* file_name,
                   int line_number)
    : function_name_(function_name),
      file_name_(file_name),
      line_number_(line_number) {}

Location Location::CreateFromHere(const char* function_name,
                                  const char* file_name, int line_number) {
  // A null name becomes an empty string, so readers of the result need no null check.
  return Location(function_name ? function_name : "",
                  file_name ? file_name : "", line_number);
}

}  // namespace base
