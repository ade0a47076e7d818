/*
 * Puts a package's format into words for people, building each phrase on the two constants that
 * the JSON reports also use, so both name it alike.
 */
#include "cli/package_format.h"

namespace tolvane::cli {

std::string DescribeCatalogFormat(uint64_t sequence) {
  return std::string(kCatalogFormat) + ", sequence " + std::to_string(sequence);
}

std::string DescribeFirstFormat() {
  return std::string(kFirstFormat) + " (SIGN.json alone)";
}

std::string DescribeDocuments(const authoring::WrittenDocuments& written) {
  return written.catalog ? DescribeCatalogFormat(written.sequence)
                         : "SIGN.json alone, the " + std::string(kFirstFormat) + " format";
}

}  // namespace tolvane::cli
