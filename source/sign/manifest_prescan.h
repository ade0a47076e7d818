// A cheap pass over a manifest before rapidxml sees it, for the limits that
// rapidxml does not keep itself.
//
// It mirrors rapidxml's grammar, so it is tied to the rapidxml it was checked
// against: 1.13, as Debian packages it (librapidxml-dev 1.13-3). After an
// update of rapidxml, run fuzz/manifest_fuzzer (scripts/fuzz-smoke.sh does on
// every run), which compares the two on every input.
#ifndef TOLVANE_SOURCE_SIGN_MANIFEST_PRESCAN_H_
#define TOLVANE_SOURCE_SIGN_MANIFEST_PRESCAN_H_

#include <optional>
#include <string>

namespace tolvane {

// Deepest element nesting that a manifest may have (the root element is
// level 1). rapidxml recurses three frames per level; real manifests have
// two levels, and 256 keeps the stack use to a few tens of kilobytes.
constexpr int kMaxManifestElementDepth = 256;

// Follows rapidxml's default-flag grammar over the zero-terminated `text`
// without recursion and tells why it must not be parsed, or nothing when it
// may be. It must not be when elements nest deeper than `maxDepth`, or when
// a numeric character reference is beyond U+10FFFF (rapidxml's own check
// misses references whose value overflows its accumulator). The pass stops
// and gives nothing at the first point where rapidxml itself fails, so the
// text then fails with rapidxml's message, as it would have without the pass.
std::optional<std::string> PrescanManifest(const char* text, int maxDepth);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_MANIFEST_PRESCAN_H_
