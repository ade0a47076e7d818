// Arbitrary bytes as the content of "SIGN.json".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sign/sign_list.h"

using tolvane::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const tolvane::SignListDocument document =
      tolvane::ParseSignListDocument(content);
  Check(document.isObject || document.list.empty(),
        "a text that is no object gave entries");
  for (const auto& [name, signature] : document.list) {
    Check(name.find(base::WideChar{0}) == base::WideString::npos,
          "a name holds a zero code unit");
    Check(signature.find(base::WideChar{0}) == base::WideString::npos,
          "a signature text holds a zero code unit");
  }
  Check(tolvane::ParseSignList(content) == document.list,
        "the list differs from the document's");
  return 0;
}
