// Placeholder until the manifest parser lands.
#include "sign/manifest_document.h"

namespace tolvane {

ManifestDocument ParseManifestDocument(const std::string&) {
  ManifestDocument document;
  document.parsed = true;
  return document;
}

}  // namespace tolvane
