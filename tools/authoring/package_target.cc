/*
 * Decides whether a folder may be replaced, and later removes it without touching what was not
 * found in it. InspectTarget walks the folder, reads its SIGN.json and matches each entry against
 * the list; the TargetContent it fills is the work list that RemovePackageFolder goes by. Holds
 * answers a separate question, whether one path lies at or above another. The walk and the removal
 * look at links as links, while Holds resolves them.
 */
#include "authoring/package_target.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "authoring/file_io.h"
#include "authoring/package_files.h"
#include "base/utf_string_conversions.h"
#include "sign/catalog_format.h"
#include "sign/sign_list.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
using Kind = TargetContent::Kind;

namespace {

namespace fs = std::filesystem;

// A list larger than the library reads is no package's.
constexpr int64_t kMaxSignListLength = int64_t{64} << 20;

// One thing the walk met. `type` is that of the entry itself, so a link shows as a link and not as
// what it points to.
struct Entry {
  std::string name;  // Relative, '/'-separated.
  fs::file_type type;
};

// Collects entries at every depth without entering linked folders. A failed increment sets `error`
// and ends the loop, so the test after the loop reports both a folder that does not open and a
// walk that breaks off.
Status ListEntries(const fs::path& folder, std::vector<Entry>* entries) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  for (const fs::recursive_directory_iterator end; !error && it != end;
       it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) return FileSystemFailure(Display(it->path()), error);
    entries->push_back(
        {it->path().lexically_relative(folder).generic_u8string(),
         status.type()});
  }
  if (error)
    return FileSystemFailure(Display(folder) + ": cannot list the folder",
                             error);
  return Status::OK();
}

// The listed names as the folder walk spells them ("./a//b" is "a/b"), and
// every folder on their way.
void ListedPaths(const SignList& list, std::set<std::string>* files,
                 std::set<std::string>* folders) {
  for (const auto& entry : list) {
    const fs::path name =
        fs::u8path(base::SysWideToUTF8(entry.first)).lexically_normal();
    files->insert(name.generic_u8string());
    for (fs::path up = name.parent_path(); !up.empty(); up = up.parent_path())
      folders->insert(up.generic_u8string());
  }
}

// Starts again from an empty content, so files and folders gathered before the refusal are dropped
// and only the reason remains.
void SetOther(TargetContent* content, std::string why) {
  *content = TargetContent();
  content->kind = Kind::kOther;
  content->why = std::move(why);
}

// Counts separators: "a" gives 0 and "a/b/c" gives 2.
std::size_t Depth(const std::string& name) {
  return static_cast<std::size_t>(std::count(name.begin(), name.end(), '/'));
}

}  // namespace

Status InspectTarget(const fs::path& target, TargetContent* content) {
  *content = TargetContent();
  std::error_code error;
  const fs::file_status status = fs::symlink_status(target, error);
  // A missing path may set `error` as well. That is an answer and not a failure, so it goes on to
  // the exists test and leaves kNothing.
  if (error && error != std::errc::no_such_file_or_directory)
    return FileSystemFailure(Display(target), error);
  if (!fs::exists(status)) return Status::OK();
  // Asked before the folder test so that a link gets its own reason; a link to a folder does not
  // count as a folder here either.
  if (fs::is_symlink(status)) {
    SetOther(content, "it is a link");
    return Status::OK();
  }
  if (!fs::is_directory(status)) {
    SetOther(content, "it is not a folder");
    return Status::OK();
  }
  std::vector<Entry> entries;
  Status listed = ListEntries(target, &entries);
  if (!listed.ok()) return listed;
  if (entries.empty()) {
    content->kind = Kind::kEmptyFolder;
    return Status::OK();
  }
  // Entry names are relative paths, so only a SIGN.json at the top level matches, and a link or
  // folder of that name does not.
  const auto sign_list =
      std::find_if(entries.begin(), entries.end(), [](const Entry& e) {
        return e.name == kSignListFileName && e.type == fs::file_type::regular;
      });
  if (sign_list == entries.end()) {
    SetOther(content, std::string("it holds no ") + kSignListFileName);
    return Status::OK();
  }
  std::string text;
  SignListDocument document;
  if (ReadSmallFile(target / kSignListFileName, kMaxSignListLength, &text).ok())
    document = ParseSignListDocument(text);
  if (!document.isObject) {
    SetOther(content, std::string("its ") + kSignListFileName +
                          " cannot be read as a JSON object");
    return Status::OK();
  }
  std::set<std::string> files;
  std::set<std::string> folders;
  ListedPaths(document.list, &files, &folders);
  // Every entry has to be accounted for, and the first that is not ends the inspection. With
  // "img/a.png" listed, the folder "img" and that file pass, while "img/b.png" or an empty folder
  // "tmp" makes the target kOther. A listed file that is absent is not noticed.
  for (const Entry& entry : entries) {
    if (entry.type == fs::file_type::directory &&
        folders.count(entry.name) != 0) {
      content->folders.push_back(entry.name);
    } else if (entry.type == fs::file_type::regular &&
               (entry.name == kSignListFileName ||
                entry.name == kCatalogFileName ||
                files.count(entry.name) != 0)) {
      content->files.push_back(entry.name);
    } else {
      SetOther(content, entry.type == fs::file_type::directory
                            ? "it holds the folder " + entry.name +
                                  ", which holds no listed file"
                        : entry.type == fs::file_type::regular
                            ? "it holds " + entry.name + ", which " +
                                  kSignListFileName + " does not list"
                            : "it holds " + entry.name +
                                  ", which is not a regular file");
      return Status::OK();
    }
  }
  // RemovePackageFolder deletes in this order, and fs::remove takes a folder only when it is
  // empty, so "a/b" (depth 1) must come before "a" (depth 0).
  std::stable_sort(content->folders.begin(), content->folders.end(),
                   [](const std::string& a, const std::string& b) {
                     return Depth(a) > Depth(b);
                   });
  content->kind = Kind::kPackage;
  return Status::OK();
}

// Climbs from the resolved `inner` to the root and asks at each step whether that is the same
// object as `outer`. `inner` need not exist: weakly_canonical resolves the part that does and
// keeps the rest as text.
bool Holds(const fs::path& outer, const fs::path& inner) {
  std::error_code error;
  if (!fs::is_directory(outer, error)) return false;
  fs::path at = fs::weakly_canonical(fs::absolute(inner, error), error);
  if (error) return false;
  for (;;) {
    std::error_code ignored;
    // A step that does not exist yet sets the error and counts as no match, and the climb goes on.
    if (fs::equivalent(at, outer, ignored)) return true;
    // The parent of the root is the root itself, so without this test the loop would not end.
    if (!at.has_relative_path()) return false;  // The root.
    at = at.parent_path();
  }
}

Status RemovePackageFolder(const fs::path& folder,
                           const TargetContent& content) {
  // Failures on single entries are ignored because they show in the end: whatever stays keeps
  // `folder` from being empty, and its own removal then fails.
  std::error_code ignored;
  // Only what is still what was found: a file replaced by a link or a
  // folder since, say, stays.
  for (const std::string& name : content.files) {
    const fs::path path = folder / fs::u8path(name);
    if (fs::is_regular_file(fs::symlink_status(path, ignored)))
      fs::remove(path, ignored);
  }
  // The files are gone by now and fs::remove does not recurse, so a folder that has gained
  // something since the inspection stays.
  for (const std::string& name : content.folders) {
    const fs::path path = folder / fs::u8path(name);
    if (fs::is_directory(fs::symlink_status(path, ignored)))
      fs::remove(path, ignored);
  }
  std::error_code error;
  // A folder that is already gone sets no error and counts as removed.
  fs::remove(folder, error);
  if (error) return FileSystemFailure(Display(folder) + ": left behind", error);
  return Status::OK();
}

}  // namespace tolvane::authoring
