// How the tool names a package's format: the second, with its catalog
// ("Catalog.bin"), or the first, "SIGN.json" alone.
#ifndef TOLVANE_TOOLS_CLI_PACKAGE_FORMAT_H_
#define TOLVANE_TOOLS_CLI_PACKAGE_FORMAT_H_

#include <cstdint>
#include <string>

#include "authoring/package_writer.h"

namespace tolvane::cli {

// The words of the JSON reports' "format".
inline constexpr char kCatalogFormat[] = "catalog";
inline constexpr char kFirstFormat[] = "first";

// "catalog, sequence 3", for people.
std::string DescribeCatalogFormat(uint64_t sequence);
// "first (SIGN.json alone)", for people.
std::string DescribeFirstFormat();

// What pack or sign wrote, in the words above.
std::string DescribeDocuments(const authoring::WrittenDocuments& written);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_PACKAGE_FORMAT_H_
