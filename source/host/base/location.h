// Where a task was posted from: function name, source file and line. Kept for
// diagnostics only; nothing decides anything by it.
#ifndef TOLVANE_HOST_BASE_LOCATION_H_
#define TOLVANE_HOST_BASE_LOCATION_H_

#include "base/base_export.h"

namespace base {

class BASE_EXPORT Location {
 public:
  Location() = default;

  // The strings must outlive the Location; string literals and __func__ do.
  static Location CreateFromHere(const char* function_name,
                                 const char* file_name, int line_number);

  const char* function_name() const { return function_name_; }
  const char* file_name() const { return file_name_; }
  int line_number() const { return line_number_; }

 private:
  Location(const char* function_name, const char* file_name, int line_number);

  const char* function_name_ = "";
  const char* file_name_ = "";
  int line_number_ = 0;
};

}  // namespace base

// The location of the statement that uses it.
#define BASE_FROM_HERE \
  ::base::Location::CreateFromHere(__func__, __FILE__, __LINE__)

#endif  // TOLVANE_HOST_BASE_LOCATION_H_
