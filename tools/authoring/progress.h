// Where long authoring steps report how far they are. The tool shows it on
// a terminal; tests and library users pass nothing.
#ifndef TOLVANE_TOOLS_AUTHORING_PROGRESS_H_
#define TOLVANE_TOOLS_AUTHORING_PROGRESS_H_

#include <cstdint>

namespace tolvane::authoring {

class Progress {
 public:
  virtual ~Progress() = default;
  // The bytes the whole step will read or write, once, before any Advance.
  virtual void Begin(uint64_t total_bytes) = 0;
  virtual void Advance(uint64_t bytes) = 0;
  // The step is over, whether it succeeded or not.
  virtual void End() = 0;
};

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_PROGRESS_H_
