/*
 * Builds a package's signed catalog in memory and then puts it in place by a rename. WriteCatalog
 * calls BuildCatalog, which runs Build; that sorts and checks the names, hashes the files in that
 * order, serializes the entries and signs the result. The bytes are the signed part, the
 * signature, then the archives' tree hashes, which the signature covers only through the root in
 * each archive's entry. NextCatalogSequence reads the catalog already present, so a raised number
 * has to be asked for before WriteCatalog replaces it.
 */
#include "authoring/catalog_writer.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "authoring/file_io.h"
#include "base/file.h"
#include "base/file_path.h"
#include "base/sha256.h"
#include "sign/catalog.h"
#include "sign/catalog_file.h"
#include "sign/hash_tree_builder.h"
#include "tar/tar_archive.h"

namespace tolvane::authoring {
namespace {

namespace fs = std::filesystem;
using base::Status;

constexpr std::size_t kHashBlockLength = std::size_t{1} << 20;

Status Refused(std::string why) {
  return Status::Error(Status::Code::kInvalidArgument, std::move(why));
}

Status OpenPackageFile(const fs::path& package, const std::string& name,
                       base::File* file) {
  // Catalog names are UTF-8 on every platform; going through u8path and u8string keeps them out of
  // the local code page on Windows.
  return base::File::Open(base::FilePath::FromUTF8Unsafe((package / fs::u8path(name)).u8string()),
                          base::File::Sharing::kAllowWriters, file);
}

// Tells `progress` of bytes hashed, when there is one.
void Advance(Progress* progress, uint64_t bytes) {
  if (progress != nullptr) progress->Advance(bytes);
}

// SHA-256 and length of a plain file, read in blocks.
Status HashPlainFile(const base::File& file, const std::string& name,
                     CatalogEntry* entry, Progress* progress) {
  std::unique_ptr<char[]> buffer(new char[kHashBlockLength]);
  base::SHA256Hasher hasher;
  uint64_t length = 0;
  // Each read starts where the last one ended, so a short read does no harm; only a read of 0
  // bytes ends the loop. The size recorded is the count of bytes hashed, so it agrees with the
  // digest even if the file grows meanwhile.
  for (;;) {
    std::size_t got = 0;
    const Status read = file.ReadAt(static_cast<int64_t>(length), buffer.get(),
                                    kHashBlockLength, &got);
    if (!read.ok()) return Status::Error(read.code(), name + ": " + read.ToString());
    if (got == 0) break;
    hasher.Update(buffer.get(), got);
    length += got;
    Advance(progress, got);
  }
  entry->size = length;
  entry->digest = hasher.Finish();
  if (entry->digest.empty())
    return Status::Error(Status::Code::kIOError, "SHA-256 is not available");
  return Status::OK();
}

// The members the library indexes (regular files, the first of each name),
// and the tree over their data, whose group and leaf hashes are appended to
// `*trees` as the catalog holds them.
Status IndexAndHashArchive(const fs::path& package, const std::string& name,
                           uint32_t chunk_size, CatalogEntry* entry, std::string* trees,
                           Progress* progress) {
  base::File file;
  Status status = OpenPackageFile(package, name, &file);
  if (!status.ok()) return status;
  entry->size = static_cast<uint64_t>(file.GetLength());
  TarArchive archive;
  // A second handle, because the archive takes ownership of the one it opens, while `file` is
  // still needed to read the members' data.
  base::File scanned;
  status = OpenPackageFile(package, name, &scanned);
  if (!status.ok()) return status;
  if (!archive.Open(std::move(scanned), TarArchive::kRegularFileMask))
    return Refused(name + ": not an archive the library can index: " +
                   archive.open_status().ToString());
  archive.ForEachMember([entry](std::string_view member, const TarEntry& at) {
    entry->members.push_back(
        {std::string(member), at.dataOffset, static_cast<uint32_t>(at.size)});
  });
  HashTreeBuilder builder(chunk_size);
  // The tree is built from the same member list that goes into the entry, so index and hashes
  // cover the same data in the same order.
  status = AddArchiveMembers(file, entry->members, &builder);
  if (!status.ok()) return Status::Error(status.code(), name + ": " + status.ToString());
  if (!builder.Finish()) return Status::Error(Status::Code::kIOError, "SHA-256 is not available");
  entry->digest = builder.root();
  *trees += builder.groups();
  *trees += builder.leaves();
  // Counts the whole file, headers and padding included, to match the total that Build takes from
  // file sizes. Progress thus moves once per archive, at its end.
  Advance(progress, entry->size);
  return Status::OK();
}

// Looks for ".tar" anywhere in the name and minds case: a.tar.gz counts as an archive and is
// refused if it can't be indexed, while a.TAR is hashed as a plain file.
bool IsArchiveName(const std::string& name) {
  return name.find(".tar") != std::string::npos;
}

// Needs sorted names, since it finds duplicates by comparing each name only with the one before
// it.
Status CheckNames(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == kCatalogFileName || names[i] == "SIGN.json")
      return Refused(names[i] + ": a catalog names neither itself nor SIGN.json");
    if (i > 0 && names[i] == names[i - 1]) return Refused(names[i] + ": named twice");
    Status name = CheckCatalogFileName(names[i]);
    if (!name.ok()) return name;
  }
  return Status::OK();
}

Status Build(const fs::path& package, const CatalogSpec& spec, const RsaPrivateKey& key,
             std::string* bytes, Progress* progress);

}  // namespace

// Resets the entry but only appends to `hashes`, and only for archives. The order of calls
// therefore sets the order of the trees, which must be that of the entries.
Status DescribeCatalogFile(const fs::path& package, const std::string& name,
                           uint32_t chunk_size, CatalogEntry* entry, std::string* hashes,
                           Progress* progress) {
  *entry = CatalogEntry();
  entry->name = name;
  entry->isArchive = IsArchiveName(name);
  if (entry->isArchive)
    return IndexAndHashArchive(package, name, chunk_size, entry, hashes, progress);
  base::File file;
  Status status = OpenPackageFile(package, name, &file);
  if (!status.ok()) return status;
  return HashPlainFile(file, name, entry, progress);
}

Status BuildCatalog(const fs::path& package, const CatalogSpec& spec,
                    const RsaPrivateKey& key, std::string* bytes, Progress* progress) {
  bytes->clear();
  // The trees of large archives are held whole: memory can run out.
  try {
    return Build(package, spec, key, bytes, progress);
  } catch (const std::bad_alloc&) {
    // Build may run out of memory while it appends to `*bytes`, so a partial catalog is cleared
    // here.
    bytes->clear();
    return Status::Error(Status::Code::kResourceExhausted,
                         "out of memory for the catalog of " + package.u8string());
  }
}

namespace {

Status Build(const fs::path& package, const CatalogSpec& spec, const RsaPrivateKey& key,
             std::string* bytes, Progress* progress) {
  std::vector<std::string> names = spec.files;
  // UTF-16 order differs from the byte order of UTF-8: U+1F600 starts with the unit D83D and so
  // comes before U+FF01, though its UTF-8 bytes sort after.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return ComesBeforeInUtf16(a, b);
  });
  Status status = CheckNames(names);
  if (!status.ok()) return status;
  // The length has to be known before signing, because SerializeCatalog takes it for the part that
  // gets signed. The signature's real size is compared with it afterwards.
  const std::size_t signature_length = key.SignatureLength();
  if (signature_length == 0 || signature_length > kMaxCatalogSignatureLength)
    return Refused("the key makes signatures of " + std::to_string(signature_length) +
                   " bytes; a catalog takes 1 to " +
                   std::to_string(kMaxCatalogSignatureLength));

  if (progress != nullptr) {
    uint64_t total = 0;
    std::error_code error;
    for (const std::string& name : names) {
      const uintmax_t size = fs::file_size(package / fs::u8path(name), error);
      // On failure file_size returns the largest value, which would spoil the total. Such a file
      // is left out here; its error is reported when it is opened.
      if (!error) total += size;
    }
    progress->Begin(total);
  }
  // Tells `progress` the step is over on every way out.
  const std::unique_ptr<Progress, void (*)(Progress*)> end_progress(
      progress, [](Progress* p) {
        // This also runs when bad_alloc leaves Build, before BuildCatalog catches it.
        if (p != nullptr) p->End();
      });

  CatalogContent content;
  content.chunkSize = spec.chunkSize;
  content.sequence = spec.sequence;
  content.uid = spec.uid;
  content.name = spec.name;
  content.version = spec.version;
  std::string trees;  // Behind the signature: each archive's groups, leaves.
  for (const std::string& name : names) {
    CatalogEntry entry;
    status = DescribeCatalogFile(package, name, spec.chunkSize, &entry, &trees, progress);
    if (!status.ok()) return status;
    content.files.push_back(std::move(entry));
  }
  std::string signed_part;
  status = SerializeCatalog(content, static_cast<uint32_t>(signature_length), &signed_part);
  if (!status.ok()) return Refused(std::string(kCatalogFileName) + ": " + status.ToString());
  const std::optional<std::string> signature =
      key.SignDigest(base::DigestAlgorithm::kSHA256, base::SHA256HashString(signed_part));
  if (!signature || signature->size() != signature_length)
    return Status::Error(Status::Code::kIOError, "the key could not sign the catalog");

  *bytes = std::move(signed_part);
  *bytes += *signature;
  *bytes += trees;
  return Status::OK();
}

}  // namespace

Status WriteCatalog(const fs::path& package, const CatalogSpec& spec,
                    const RsaPrivateKey& key, Progress* progress) {
  // The catalog is complete in memory before the folder is touched, so a failed build leaves the
  // old one as it was.
  std::string bytes;
  Status status = BuildCatalog(package, spec, key, &bytes, progress);
  if (!status.ok()) return status;
  const fs::path final_path = package / kCatalogFileName;
  // A name of this run's own beside it: nothing there is written over, and
  // a stopped run's leftover is one sign knows.
  const fs::path temporary =
      package / fs::u8path("." + std::string(kCatalogFileName) + ".new-" + RandomSuffix());
  status = WriteNewFile(temporary, bytes);
  if (!status.ok())
    return Restated(Display(final_path) + ": cannot write the new catalog beside it", status);
  std::error_code error;
  // Both names are in the same folder, so the rename stays within one file system and readers find
  // either the old catalog or the new one.
  fs::rename(temporary, final_path, error);
  if (!error) return Status::OK();
  // A separate code, so that the clean-up doesn't overwrite the error reported below.
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return FileSystemFailure(Display(final_path) + ": cannot replace", error);
}

Status ReadCatalogSequence(const fs::path& package, std::optional<uint64_t>* sequence) {
  sequence->reset();
  const fs::path path = package / kCatalogFileName;
  std::error_code error;
  // symlink_status doesn't follow links: a link to nowhere counts as present and fails on opening,
  // instead of passing for a package without a catalog. When there is none, the result is OK with
  // `sequence` empty.
  if (!fs::exists(fs::symlink_status(path, error))) return Status::OK();
  const std::string context = path.u8string() + ": cannot read its sequence";
  base::File file;
  Status status = base::File::Open(base::FilePath::FromUTF8Unsafe(path.u8string()),
                                   base::File::Sharing::kAllowWriters, &file);
  if (!status.ok()) return Status::Error(status.code(), context + ": " + status.ToString());
  Catalog catalog;
  if (ReadCatalog(file, CatalogCheck::kNone, &catalog, &status) != CatalogRefusal::kNone)
    return Status::Error(status.code(), context + ": " + status.ToString());
  *sequence = catalog.sequence;
  return Status::OK();
}

Status NextCatalogSequence(const fs::path& package, uint64_t* sequence) {
  std::optional<uint64_t> old;
  Status status = ReadCatalogSequence(package, &old);
  if (!status.ok()) return status;
  // Adding 1 to the largest value would wrap round to 0 and make the new release look the oldest.
  // Otherwise 7 becomes 8, and a package without a catalog starts at 1.
  if (old && *old == std::numeric_limits<uint64_t>::max())
    return Refused((package / kCatalogFileName).u8string() +
                   ": its sequence is the largest there is, and cannot be raised");
  *sequence = old ? *old + 1 : 1;
  return Status::OK();
}

}  // namespace tolvane::authoring
