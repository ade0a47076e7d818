// The outcome of every operation that reports one.
#ifndef TOLVANE_OP_RESULT_H_
#define TOLVANE_OP_RESULT_H_

#include <cstdint>
#include <string>

namespace tolvane {

// Result codes.
enum : int32_t {
  kResultOk = 0,
  kResultLoaderFailure = 3,   // A failure inside an archive loader.
  kResultPackageFailure = 5,  // A failure of loading, or a member not found.
};

// `code` is one of the codes above; `detail` is 0 in every result the
// library makes; `message` is empty on success, else a fixed English phrase,
// directly followed by the name concerned where the phrase takes one (UTF-8).
struct OpResult {
  int32_t code = kResultOk;
  int32_t detail = 0;
  std::string message;
};

}  // namespace tolvane

#endif  // TOLVANE_OP_RESULT_H_
