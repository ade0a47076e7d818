/*
 * Walks a folder tree with an explicit stack of folders instead of recursion. ListSourceTree takes
 * a folder off the stack and hands its entries to CheckEntry, which adds files to the result and
 * puts subfolders back on the stack. The first error ends the walk, and only a complete walk is
 * sorted.
 */
#include "authoring/source_tree.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "authoring/file_io.h"
#include "authoring/member_name.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;

namespace {

namespace fs = std::filesystem;

// Adds the regular file `entry` to `files`, or its folder to `folders`.
Status CheckEntry(const fs::directory_entry& entry, const fs::path& root,
                  std::vector<SourceFile>* files,
                  std::vector<fs::path>* folders) {
  std::error_code error;
  // Links are not followed here, so a link to a folder is refused below instead of walked, and the
  // walk cannot go round in a circle.
  const fs::file_status status = entry.symlink_status(error);
  if (error) return FileSystemFailure(Display(entry.path()), error);
  if (fs::is_directory(status)) {
    folders->push_back(entry.path());
    return Status::OK();
  }
  if (!fs::is_regular_file(status))
    return Status::Error(Code::kInvalidArgument,
                         Display(entry.path()) +
                             ": not a regular file (links, devices and pipes "
                             "cannot be stored)");
  SourceFile file;
  // With root "pkg", the entry "pkg/a/b.txt" gets the name "a/b.txt".
  file.name = entry.path().lexically_relative(root).generic_u8string();
  if (!IsValidUtf8(file.name))
    return Status::Error(Code::kInvalidArgument,
                         Display(entry.path()) + ": name is not valid UTF-8");
  file.path = entry.path();
  file.size = entry.file_size(error);
  if (error) return FileSystemFailure(Display(entry.path()), error);
  files->push_back(std::move(file));
  return Status::OK();
}

}  // namespace

Status ListSourceTree(const fs::path& root, std::vector<SourceFile>* files) {
  files->clear();
  std::error_code error;
  // Unlike the entries below it, the root may itself be a link to a folder, since this call
  // follows links.
  const fs::file_status status = fs::status(root, error);
  if (error) return FileSystemFailure(Display(root), error);
  if (!fs::is_directory(status))
    return Status::Error(Code::kInvalidArgument,
                         Display(root) + ": not a folder");
  // Folder by folder, so that a failure names the folder it happened in.
  std::vector<fs::path> folders = {root};
  while (!folders.empty()) {
    // Moved out before the pop because CheckEntry pushes onto the same vector, which could
    // invalidate a reference into it.
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    fs::directory_iterator it(folder, error);
    // A failed open or increment sets `error` and ends the loop, so the check after the loop tells
    // a failure from a normal end.
    for (const fs::directory_iterator end; !error && it != end;
         it.increment(error)) {
      Status checked = CheckEntry(*it, root, files, &folders);
      if (!checked.ok()) return checked;
    }
    if (error)
      return FileSystemFailure(Display(folder) + ": cannot list the folder",
                               error);
  }
  // The order of listing depends on the file system and the stack; the sort removes that.
  // Bytewise, "a-b" comes before "a/b", and "B" before "a".
  std::sort(files->begin(), files->end(),
            [](const SourceFile& a, const SourceFile& b) {
              return a.name < b.name;  // char_traits<char> compares unsigned.
            });
  return Status::OK();
}

}  // namespace tolvane::authoring
