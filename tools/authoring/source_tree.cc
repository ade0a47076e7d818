#include "authoring/source_tree.h"

#include <algorithm>
#include <system_error>

#include "authoring/member_name.h"

namespace tolvane::authoring {
namespace {

namespace fs = std::filesystem;

std::string Display(const fs::path& path) { return path.u8string(); }

Status CheckEntry(const fs::directory_entry& entry, const fs::path& root,
                  std::vector<SourceFile>* files) {
  std::error_code error;
  const fs::file_status status = entry.symlink_status(error);
  if (error)
    return Status::Error(Display(entry.path()) + ": " + error.message());
  if (fs::is_directory(status)) return Status::Ok();
  if (!fs::is_regular_file(status))
    return Status::Error(Display(entry.path()) +
                         ": not a regular file (links, devices and pipes "
                         "cannot be stored)");
  SourceFile file;
  file.name = entry.path().lexically_relative(root).generic_u8string();
  if (!IsValidUtf8(file.name))
    return Status::Error(Display(entry.path()) + ": name is not valid UTF-8");
  file.path = entry.path();
  file.size = entry.file_size(error);
  if (error)
    return Status::Error(Display(entry.path()) + ": " + error.message());
  files->push_back(std::move(file));
  return Status::Ok();
}

}  // namespace

Status ListSourceTree(const fs::path& root, std::vector<SourceFile>* files) {
  files->clear();
  std::error_code error;
  if (!fs::is_directory(root, error))
    return Status::Error(Display(root) + ": not a folder");
  fs::recursive_directory_iterator it(root, error);
  const fs::recursive_directory_iterator end;
  for (; !error && it != end; it.increment(error)) {
    Status status = CheckEntry(*it, root, files);
    if (!status.ok()) return status;
  }
  if (error) return Status::Error(Display(root) + ": " + error.message());
  std::sort(files->begin(), files->end(),
            [](const SourceFile& a, const SourceFile& b) {
              return a.name < b.name;  // char_traits<char> compares unsigned.
            });
  return Status::Ok();
}

}  // namespace tolvane::authoring
