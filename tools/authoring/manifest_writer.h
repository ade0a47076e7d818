// Writes "Manifest.xml": a root element whose children are the identity
// ("uid", "name", "version", in this order) and then the further entries.
#ifndef TOLVANE_TOOLS_AUTHORING_MANIFEST_WRITER_H_
#define TOLVANE_TOOLS_AUTHORING_MANIFEST_WRITER_H_

#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace tolvane::authoring {

struct ManifestContent {
  std::string uid;
  std::string name;
  std::string version;
  // Further entries in the order they are to appear.
  std::vector<std::pair<std::string, std::string>> entries;
};

// The document's text into `*xml`. Texts are escaped for XML (a carriage
// return as a character reference, since XML readers would turn it into a
// line feed). Refuses texts that are not valid UTF-8 or hold control
// characters that XML cannot carry, entry names that are not plain XML names
// ([A-Za-z_][A-Za-z0-9._-]*), an entry named like an identity field, and an
// entry name given twice.
base::Status MakeManifestXml(const ManifestContent& content, std::string* xml);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_MANIFEST_WRITER_H_
