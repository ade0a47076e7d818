// Arbitrary bytes as a catalog's prologue, body and signature. Beside
// crashes and unbounded work, checks that every refusal gives a reason and
// keeps nothing, and that what parses is consistent (each member inside
// its archive, the leaf numbers rising by each member's chunks) and writes
// back to the very bytes it came from.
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
