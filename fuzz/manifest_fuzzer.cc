// Arbitrary bytes as the content of "Manifest.xml". Beside crashes, checks
// the entries against rapidxml's own parse of the same text with the default
// flags: the unit may refuse more (nesting beyond its bound, references
// beyond U+10FFFF), never less, and what it accepts it must read alike. A
// refusal for depth must be one: rapidxml's tree then nests deeper than the
// bound.
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "sign/manifest_document.h"
#include "sign/manifest_prescan.h"

namespace {

using tolvane::fuzz::Check;

// The unit's own refusals, beyond rapidxml's.
constexpr char kTooDeep[] = "elements nested too deeply";
constexpr char kBadReference[] = "invalid numeric character entity";

std::string UpToZero(const char* text, std::size_t size) {
  const std::string_view bytes(text, size);
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// The deepest element nesting under `node` (itself counted), without
// recursion: the tree may be as deep as the input is long.
int ElementDepth(const rapidxml::xml_node<char>* node) {
  int deepest = 0;
  std::vector<std::pair<const rapidxml::xml_node<char>*, int>> pending = {
      {node, 1}};
  while (!pending.empty()) {
    const auto [at, depth] = pending.back();
    pending.pop_back();
    if (at->type() != rapidxml::node_element) continue;
    if (depth > deepest) deepest = depth;
    for (const rapidxml::xml_node<char>* child = at->first_node();
         child != nullptr; child = child->next_sibling())
      pending.emplace_back(child, depth + 1);
  }
  return deepest;
}

// rapidxml's entries and its tree's element depth, or false when it does
// not parse the text. Inputs are short (libFuzzer's -max_len), so its
// recursion stays shallow.
bool Reference(const std::string& content,
               std::vector<tolvane::ManifestEntry>* entries, int* depth) {
  std::vector<char> buffer(content.size() + 1, '\0');
  content.copy(buffer.data(), content.size());
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  try {
    document->parse<rapidxml::parse_default>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  *depth = 0;
  for (const rapidxml::xml_node<char>* node = document->first_node();
       node != nullptr; node = node->next_sibling())
    *depth = std::max(*depth, ElementDepth(node));
  const rapidxml::xml_node<char>* root = document->first_node();
  if (root == nullptr) return true;
  for (const rapidxml::xml_node<char>* node = root->first_node();
       node != nullptr; node = node->next_sibling()) {
    entries->push_back({UpToZero(node->name(), node->name_size()),
                        UpToZero(node->value(), node->value_size())});
  }
  return true;
}

bool SameEntries(const std::vector<tolvane::ManifestEntry>& a,
                 const std::vector<tolvane::ManifestEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].text != b[i].text) return false;
  }
  return true;
}

}  // namespace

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
  std::vector<tolvane::ManifestEntry> reference;
  int depth = 0;
  if (!Reference(content, &reference, &depth)) {
    Check(!document.parsed, "accepts a text that rapidxml refuses");
  } else if (!document.parsed) {
    Check(document.error == kTooDeep || document.error == kBadReference,
          "refuses a text that rapidxml reads");
    Check(document.error != kTooDeep ||
              depth > tolvane::kMaxManifestElementDepth,
          "refuses as too deep a text that rapidxml reads within the bound");
    Check(document.error != kBadReference ||
              content.find("&#") != std::string::npos,
          "refuses a numeric reference in a text that has none");
  } else {
    Check(depth <= tolvane::kMaxManifestElementDepth,
          "accepts a text nested deeper than the bound");
    Check(SameEntries(document.entries, reference),
          "reads other entries than rapidxml");
  }
  return 0;
}
