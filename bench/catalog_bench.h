// The "catalog" section: packages signed as a whole, through the package
// interface, beside the reference tools and today's reads. The catalog
// packages hold the archives of the "big" (1 GiB of 1 MiB members) and
// "small" (100,000 members of about 1 KiB) packages of the other sections,
// linked, not copied, each with a catalog of 64 KiB chunks.
//
// Figures: Load of each against `openssl dgst -sha1 -verify` of its archive
// and GNU `tar -tf` of it, each in a fresh process; the memory a loaded
// package keeps; reads of the small members against today's SyncGetContext
// of the same members in the first format, and of the 1 MiB members against
// a bare loop of pread and SHA-256 over the same chunks.
#ifndef TOLVANE_BENCH_CATALOG_BENCH_H_
#define TOLVANE_BENCH_CATALOG_BENCH_H_

#include <filesystem>
#include <string>

namespace tolvane::bench {

// Writes the catalog packages under `root`, beside the packages of
// WriteBenchData (which must be there), signed with `private_key_pem`.
// False with `*error` set on failure.
bool WriteCatalogData(const std::filesystem::path& root,
                      const std::string& private_key_pem, std::string* error);

// Measures and prints the figures and their targets; the number of targets
// missed.
int BenchCatalog(const std::filesystem::path& root,
                 const std::string& public_pem_path, double scale);

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_CATALOG_BENCH_H_
