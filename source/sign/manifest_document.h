// The manifest "Manifest.xml": the entries of its root element.
#ifndef TOLVANE_SOURCE_SIGN_MANIFEST_DOCUMENT_H_
#define TOLVANE_SOURCE_SIGN_MANIFEST_DOCUMENT_H_

#include <string>
#include <vector>

namespace tolvane {

struct ManifestEntry {
  std::string name;  // Empty for character data or CDATA in the root.
  std::string text;
};

struct ManifestDocument {
  // False when the text is not well-formed; `error` then holds the parser's
  // message and `entries` is empty.
  bool parsed = false;
  std::string error;
  std::vector<ManifestEntry> entries;  // In document order.
};

// Parses the content of "Manifest.xml".
ManifestDocument ParseManifestDocument(const std::string& content);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_MANIFEST_DOCUMENT_H_
