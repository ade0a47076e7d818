#include "sign/manifest_document.h"

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "sign/manifest_prescan.h"

namespace tolvane {
namespace {

constexpr char kOutOfMemory[] = "out of memory";

// rapidxml's strings up to their first zero byte: a &#0; reference writes
// one into a text.
std::string UpToZero(const char* text, std::size_t size) {
  const std::string_view bytes(text, size);
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// Parses `buffer` in place; the entries are the child nodes of the first
// top-level node. Throws what rapidxml throws.
ManifestDocument ParseInPlace(char* buffer) {
  ManifestDocument result;
  if (std::optional<std::string> error =
          PrescanManifest(buffer, kMaxManifestElementDepth)) {
    result.error = std::move(*error);
    return result;
  }
  // On the heap: the document holds a 64 KiB memory pool.
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  // Default flags; among them, a leading UTF-8 byte-order mark is skipped.
  document->parse<rapidxml::parse_default>(buffer);
  result.parsed = true;
  const rapidxml::xml_node<char>* root = document->first_node();
  if (root == nullptr) return result;
  for (const rapidxml::xml_node<char>* node = root->first_node();
       node != nullptr; node = node->next_sibling()) {
    result.entries.push_back({UpToZero(node->name(), node->name_size()),
                              UpToZero(node->value(), node->value_size())});
  }
  return result;
}

}  // namespace

ManifestDocument ParseManifestDocument(const std::string& content) {
  try {
    // Writable and zero-terminated: rapidxml writes terminators and replaced
    // references into it, and the text ends at its first zero byte.
    std::vector<char> buffer(content.size() + 1, '\0');
    content.copy(buffer.data(), content.size());
    return ParseInPlace(buffer.data());
  } catch (const rapidxml::parse_error& error) {
    ManifestDocument failed;
    failed.error = error.what();
    return failed;
  } catch (const std::bad_alloc&) {
    ManifestDocument failed;
    failed.error = kOutOfMemory;
    return failed;
  }
}

}  // namespace tolvane
