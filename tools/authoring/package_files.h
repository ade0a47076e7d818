// The names of a package's own files, as the tools write and read them.
#ifndef TOLVANE_TOOLS_AUTHORING_PACKAGE_FILES_H_
#define TOLVANE_TOOLS_AUTHORING_PACKAGE_FILES_H_

namespace tolvane::authoring {

inline constexpr char kSignListFileName[] = "SIGN.json";
inline constexpr char kManifestFileName[] = "Manifest.xml";

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_PACKAGE_FILES_H_
