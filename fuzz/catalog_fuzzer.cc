// Arbitrary bytes as a catalog's prologue, body and signature. Beside
// crashes and unbounded work, checks that every refusal gives a reason and
// keeps nothing, and that what parses is consistent (each member inside
// its archive, the leaf numbers rising by each member's chunks) and writes
// back to the very bytes it came from. Archives' members decoded at once on
// helper threads (in runs of three) must give what one by one gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "sign/catalog.h"
#include "sign/hash_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using tolvane::fuzz::Check;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tolvane::Catalog catalog;
  const base::Status status = tolvane::ParseCatalog(bytes, &catalog);
  tolvane::ParseThreads at_once;
  at_once.decodedAtOnceFrom = 1;
  at_once.helpers = 2;
  at_once.membersPerRun = 3;
  tolvane::Catalog parallel;
  const base::Status parallel_status =
      tolvane::internal::ParseCatalogWith(bytes, at_once, &parallel);
  Check(parallel_status.ToString() == status.ToString(),
        "members decoded at once are refused otherwise");
  Check(parallel.files.size() == catalog.files.size(),
        "members decoded at once give other files");
  for (std::size_t f = 0; f < catalog.files.size(); ++f) {
    const tolvane::CatalogFile& one = catalog.files[f];
    const tolvane::CatalogFile& other = parallel.files[f];
    Check(one.firstLeaves == other.firstLeaves && one.totalLeaves == other.totalLeaves &&
              (one.index == nullptr) == (other.index == nullptr),
          "members decoded at once give other leaves");
    if (one.index == nullptr) continue;
    Check(one.index->size() == other.index->size(), "members decoded at once differ");
    for (std::size_t i = 0; i < one.index->size() && i < other.index->size(); ++i) {
      const tolvane::TarEntry& a = one.index->entries()[i];
      const tolvane::TarEntry& b = other.index->entries()[i];
      Check(one.index->NameAt(i) == other.index->NameAt(i) && a.dataOffset == b.dataOffset &&
                a.size == b.size &&
                other.index->Find(other.index->NameAt(i)) == &b,
            "members decoded at once differ");
    }
  }
  if (!status.ok()) {
    Check(!status.context().empty(), "a refusal without a reason");
    Check(catalog.files.empty() && catalog.uid.empty(), "a refused catalog kept content");
    return 0;
  }
  for (const tolvane::CatalogFile& file : catalog.files) {
    if (!file.isArchive) {
      Check(file.index == nullptr, "a plain file with an index");
      continue;
    }
    Check(file.index != nullptr &&
              file.firstLeaves.size() == file.index->size() + 1,
          "an archive whose leaf numbers do not match its members");
    for (std::size_t i = 0; i < file.index->size(); ++i) {
      const tolvane::TarEntry& entry = file.index->entries()[i];
      Check(uint64_t{entry.dataOffset} + static_cast<uint64_t>(entry.size) <= file.size,
            "a member outside its archive");
      Check(file.firstLeaves[i + 1] - file.firstLeaves[i] ==
                tolvane::LeafCountOf(static_cast<uint64_t>(entry.size), catalog.chunkSize),
            "a member's leaves do not match its size");
      Check(file.index->Find(file.index->NameAt(i)) == &entry, "a member not found by name");
    }
  }
  Check(catalog.length >= static_cast<int64_t>(size), "hashes placed inside the signed part");
  tolvane::CatalogPrologue prologue;
  Check(tolvane::ParseCatalogPrologue(bytes, &prologue).ok(), "a prologue refused alone");
  std::string again;
  Check(tolvane::SerializeCatalog(tolvane::ContentOf(catalog), prologue.signatureLength, &again)
            .ok(),
        "a parsed catalog does not write back");
  Check(again == bytes.substr(0, static_cast<std::size_t>(catalog.signedLength)),
        "a parsed catalog writes back to other bytes");
  return 0;
}
