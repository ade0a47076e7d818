// Arbitrary bytes as the content of "Manifest.xml".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sign/manifest_document.h"

using tolvane::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const tolvane::ManifestDocument document =
      tolvane::ParseManifestDocument(content);
  if (!document.parsed) {
    Check(document.entries.empty(), "a text that does not parse gave entries");
    Check(!document.error.empty(), "a parse failure without a message");
  }
  for (const tolvane::ManifestEntry& entry : document.entries) {
    Check(entry.name.find('\0') == std::string::npos, "a name holds a zero byte");
    Check(entry.text.find('\0') == std::string::npos, "a text holds a zero byte");
  }
  return 0;
}
