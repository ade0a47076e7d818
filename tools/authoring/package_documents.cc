/*
 * Replaces a package's signed list, and its catalog when one is given, by writing new files beside
 * them and renaming these into place. Both new files are whole before either document changes. The
 * catalog goes in first and the list last; if the list's rename fails, the catalog's change is
 * undone. Names kept beside the documents start in a fixed way, so that files left by an
 * interrupted run can be recognized.
 */
#include "authoring/package_documents.h"

#include <system_error>

#include "authoring/file_io.h"
#include "authoring/package_files.h"
#include "sign/catalog_format.h"

namespace tolvane::authoring {

using base::Status;

namespace {

namespace fs = std::filesystem;

// ".NAME.KIND-", the start of a name kept beside the document NAME.
std::string Beside(const char* name, const char* kind) {
  return std::string(".") + name + "." + kind + "-";
}

bool StartsWith(const std::string& text, const std::string& start) {
  // A text shorter than `start` compares unequal, so no length check is needed.
  return text.compare(0, start.size(), start) == 0;
}

// Removes whichever of `paths` exist; what cannot go stays.
void RemoveQuietly(std::initializer_list<const fs::path*> paths) {
  std::error_code ignored;
  for (const fs::path* path : paths) fs::remove(*path, ignored);
}

}  // namespace

bool IsDocumentLeftover(const std::string& name) {
  // The list has no "old" kind because no copy of it is ever kept: its rename is the last step.
  return StartsWith(name, Beside(kSignListFileName, "new")) ||
         StartsWith(name, Beside(kCatalogFileName, "new")) ||
         StartsWith(name, Beside(kCatalogFileName, "old"));
}

Status ReplaceSignedDocuments(const fs::path& package, const std::string& sign_list,
                              const std::string* catalog) {
  const std::string suffix = RandomSuffix();
  const fs::path list_path = package / kSignListFileName;
  // In the same folder as the document, so the rename does not cross file systems.
  const fs::path new_list = package / fs::u8path(Beside(kSignListFileName, "new") + suffix);
  const fs::path catalog_path = package / kCatalogFileName;
  const fs::path new_catalog = package / fs::u8path(Beside(kCatalogFileName, "new") + suffix);
  const fs::path old_catalog = package / fs::u8path(Beside(kCatalogFileName, "old") + suffix);

  Status status = WriteNewFile(new_list, sign_list);
  if (!status.ok())
    return Restated(Display(list_path) + ": cannot write the new list beside it", status);
  // Without a new catalog the list alone is replaced, and a catalog already in the folder is not
  // touched.
  if (catalog == nullptr) {
    std::error_code error;
    fs::rename(new_list, list_path, error);
    if (!error) return Status::OK();
    RemoveQuietly({&new_list});
    return FileSystemFailure(Display(list_path) + ": cannot replace", error);
  }

  status = WriteNewFile(new_catalog, *catalog);
  if (!status.ok()) {
    RemoveQuietly({&new_list});
    return Restated(Display(catalog_path) + ": cannot write the new catalog beside it",
                    status);
  }
  std::error_code error;
  const bool had_catalog = fs::exists(fs::symlink_status(catalog_path, error));
  // A missing catalog may have set `error`, which is no failure here; clearing it leaves only the
  // copy's result for the test below.
  error.clear();
  // Copied, not renamed, so that the old catalog stays in place until the new one replaces it.
  if (had_catalog) fs::copy_file(catalog_path, old_catalog, error);
  if (error) {
    RemoveQuietly({&new_list, &new_catalog, &old_catalog});
    return FileSystemFailure(
        Display(catalog_path) + ": cannot keep a copy of it while the new one goes in", error);
  }
  fs::rename(new_catalog, catalog_path, error);
  if (error) {
    RemoveQuietly({&new_list, &new_catalog, &old_catalog});
    return FileSystemFailure(Display(catalog_path) + ": cannot replace", error);
  }
  // Until this rename succeeds, the new catalog stands beside the old list.
  fs::rename(new_list, list_path, error);
  if (!error) {
    RemoveQuietly({&old_catalog});
    return Status::OK();
  }
  // The list stays the old one: so does the catalog.
  std::error_code back;
  // With no catalog before, undoing means removing the new one.
  if (had_catalog) fs::rename(old_catalog, catalog_path, back);
  else fs::remove(catalog_path, back);
  // The old catalog's copy is not removed here: a successful rename has already moved it back, and
  // after a failed one it is the only copy left.
  RemoveQuietly({&new_list});
  // `back` only chooses the message; the reason told is `error`, from the list's rename.
  if (back) {
    return FileSystemFailure(
        Display(list_path) + ": cannot replace (and " + Display(catalog_path) +
            " is the new one, which the old list does not match" +
            (had_catalog ? "; the old one is kept at " + Display(old_catalog) : "") +
            ": run tolvane sign again)",
        error);
  }
  return FileSystemFailure(Display(list_path) + ": cannot replace", error);
}

}  // namespace tolvane::authoring
