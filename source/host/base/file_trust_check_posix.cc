/*
 * Judges an open file by its fstat data against the folder's device number, recorded once in the
 * constructor. Check goes from cheap tests to the costly one: type and device, then owner, then
 * mode bits, and it asks the user and group databases only for a group-writable file.
 * IsPrivateGroup keeps those answers in a small list under lock_, which is not held during the
 * lookups.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "base/file_trust_check.h"

namespace base {
namespace {

// Room for one user or group record; grown while the system asks for more.
constexpr std::size_t kFirstRecordBuffer = 4096;
constexpr std::size_t kLargestRecordBuffer = std::size_t{1} << 20;
// Pairs remembered; a package's files come from very few owners.
constexpr std::size_t kRememberedGroups = 16;

constexpr uid_t kRoot = 0;

// Calls `lookup(buffer, size)` (a getpwuid_r or getgrgid_r) with a buffer
// that grows until the record fits; false when there is no record.
template <typename Lookup>
bool LookUpRecord(std::vector<char>* buffer, Lookup lookup) {
  // Sizes double from 4096 to 1048576 inclusive, nine tries at most; a record that still does not
  // fit counts as a failed lookup.
  for (std::size_t size = kFirstRecordBuffer; size <= kLargestRecordBuffer; size *= 2) {
    buffer->resize(size);
    const int error = lookup(buffer->data(), buffer->size());
    if (error != ERANGE) return error == 0;
  }
  return false;
}

}  // namespace

FileTrustCheck::FileTrustCheck(const FilePath& folder) {
  struct stat info {};
  // If this fails folderKnown_ stays false, and Check then answers kUnreadable for every file.
  if (::stat(folder.value().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    folderKnown_ = true;
    folderFileSystem_ = static_cast<uint64_t>(info.st_dev);
  }
}

FileTrustCheck::~FileTrustCheck() = default;

FileTrustCheck::Verdict FileTrustCheck::Check(const File& file) const {
  struct stat info {};
  if (!folderKnown_ || !file.IsValid() ||
      ::fstat(file.platform_handle(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_dev) != folderFileSystem_)
    return Verdict::kUnreadable;
  // A foreign owner is refused even when the mode is 0444, since an owner can give itself the
  // write bit at any time.
  if (info.st_uid != ::geteuid() && info.st_uid != kRoot)
    return Verdict::kWritableByOthers;
  if ((info.st_mode & S_IWOTH) != 0) return Verdict::kWritableByOthers;
  // Mode 0644 passes without a lookup, 0664 depends on the group, and 0666 has already been
  // refused above.
  if ((info.st_mode & S_IWGRP) != 0 && !IsPrivateGroup(info.st_uid, info.st_gid))
    return Verdict::kWritableByOthers;
  return Verdict::kTrusted;
}

bool FileTrustCheck::IsPrivateGroup(uint32_t owner, uint32_t group) const {
  {
    AutoLock hold(lock_);
    for (const GroupVerdict& known : groupVerdicts_)
      if (known.owner == owner && known.group == group) return known.isPrivate;
  }
  bool is_private = false;
  // The strings in user and record point into these buffers, so the buffers must outlive the
  // comparisons below.
  std::vector<char> user_buffer;
  std::vector<char> group_buffer;
  struct passwd user {};
  struct group record {};
  struct passwd* user_found = nullptr;
  struct group* group_found = nullptr;
  const bool have_user = LookUpRecord(&user_buffer, [&](char* data, std::size_t size) {
    return ::getpwuid_r(owner, &user, data, size, &user_found);
  });
  const bool have_group = LookUpRecord(&group_buffer, [&](char* data, std::size_t size) {
    return ::getgrgid_r(group, &record, data, size, &group_found);
  });
  // The lookups return 0 with a null result when there is no such entry, so the pointers are
  // tested as well as the return values.
  if (have_user && have_group && user_found != nullptr && group_found != nullptr &&
      user.pw_gid == group && std::strcmp(record.gr_name, user.pw_name) == 0) {
    is_private = true;
    // The owner may be listed in its own group; one other name makes the group shared.
    for (char** member = record.gr_mem; member != nullptr && *member != nullptr; ++member)
      if (std::strcmp(*member, user.pw_name) != 0) is_private = false;
  }
  AutoLock hold(lock_);
  try {
    // Two threads may have looked up the same pair and both add it; the search takes the first
    // match. Once 16 entries are held, new pairs are looked up every time.
    if (groupVerdicts_.size() < kRememberedGroups)
      groupVerdicts_.push_back(GroupVerdict{owner, group, is_private});
  } catch (const std::bad_alloc&) {
    // Not remembered: the next file of the pair asks again.
  }
  return is_private;
}

}  // namespace base
