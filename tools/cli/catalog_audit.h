// Checking a package of the second format whole, as no load does: the
// catalog's signature, then every file it names against the folder, byte
// for byte (an archive's member index against its headers, its tree
// against its data and against the hashes the catalog holds), and that
// "SIGN.json" lists the same files, each with a signature that holds, for
// the libraries that do not read catalogs. Says of each file whether it
// was dropped, added, swapped, is of another release or changed, and what
// to do.
#ifndef TOLVANE_TOOLS_CLI_CATALOG_AUDIT_H_
#define TOLVANE_TOOLS_CLI_CATALOG_AUDIT_H_

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_io.h"
#include "cli/key_check.h"
#include "sign/catalog.h"
#include "sign/sign_list.h"

namespace tolvane::cli {

// What checking one file that the catalog names found.
enum class CatalogVerdict {
  kOk,
  kMissing,          // Not in the folder: dropped.
  kUnreadable,       // It cannot be read; the status says why.
  kSwapped,          // It holds what the catalog names for another file.
  kOtherRelease,     // Its signature in SIGN.json holds, the catalog's not.
  kChanged,          // It matches neither the catalog nor SIGN.json.
  kIndexDiffers,     // Its headers say other than the catalog's index.
  kHashesDiffer,     // The catalog's hashes of its tree are not its data's.
  kNotListed,        // It matches the catalog; SIGN.json does not list it.
  kSignatureFails,   // It matches the catalog; its SIGN.json signature not.
};

struct CatalogFileCheck {
  std::string name;
  CatalogVerdict verdict = CatalogVerdict::kOk;
  std::string status;  // kFileOk, or what is wrong.
  bool ok() const { return verdict == CatalogVerdict::kOk; }
};

struct CatalogAudit {
  // Why the catalog itself was refused (unreadable, damaged, a signature
  // that does not hold): then nothing of it is trusted, and `files` is
  // empty. Empty when it was read.
  std::string refusal;
  uint64_t sequence = 0;
  std::vector<CatalogFileCheck> files;  // In catalog order.
  // Listed in SIGN.json, not named in the catalog.
  std::vector<std::string> added;
  // What is wrong, one sentence for each problem with what to do, in the
  // order to fix them; empty when the package is whole.
  std::vector<std::string> problems;

  bool read() const { return refusal.empty(); }
  bool ok() const { return problems.empty(); }
};

// Whether `directory` holds "Catalog.bin" (of any kind): then it is a
// package of the second format.
bool HasCatalog(const std::filesystem::path& directory);

// Reads the catalog of `directory` into `*catalog`, its signature checked
// against `public_key` (PEM) unless that is null. Empty when it was read;
// otherwise why not, for a message after "Catalog.bin: ".
std::string ReadPackageCatalog(const std::filesystem::path& directory,
                               const std::string* public_key, Catalog* catalog);

// Checks the catalog package in `directory` against `public_key` (PEM;
// `key_name` for people). `list` is its SIGN.json and `list_check` every
// file of it checked against the same key, each null when SIGN.json could
// not be read. With `min_sequence`, a catalog of a lower sequence is a
// package rolled back. Shows progress on `io.err` when it is a terminal.
CatalogAudit AuditCatalog(const std::filesystem::path& directory,
                          const std::string& public_key, const std::string& key_name,
                          const SignList* list, const KeyCheck* list_check,
                          std::optional<uint64_t> min_sequence, CommandIo& io);

// `audit` as a JSON object {ok, error (when refused), files, added}.
void WriteCatalogAuditJson(const CatalogAudit& audit,
                           rapidjson::PrettyWriter<rapidjson::StringBuffer>* json);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_CATALOG_AUDIT_H_
