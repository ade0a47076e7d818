#include "biz/listed_file_check.h"

#include <memory>
#include <new>
#include <utility>

#include "base/condition_variable.h"
#include "base/lock_impl.h"
#include "base/platform_thread.h"
#include "base/thread_annotations.h"
#include "sign/file_signature.h"
#include "tar/tar_archive.h"

namespace tolvane {

namespace {

// Archives at least this large are indexed on a thread of their own while
// the check hashes the next block; smaller ones are indexed in line.
constexpr int64_t kConcurrentScanLength = int64_t{8} << 20;

// Feeds an archive's blocks to its scanner on a thread of its own, one block
// behind the hashing, so that indexing adds nothing to the check's time.
// Takes each block as a BlockObserver does: a block stays readable until the
// next call returns, and the call without bytes waits for the last block.
class ConcurrentScanner {
 public:
  explicit ConcurrentScanner(TarScanner* scanner) : scanner_(scanner) {
    // Without a thread the blocks are scanned in line.
    threaded_ = thread_.Create([this] { Loop(); });
  }
  ~ConcurrentScanner() {
    {
      base::AutoLock hold(lock_);
      stopping_ = true;
      changed_.Broadcast();
    }
    thread_.Join();
  }
  ConcurrentScanner(const ConcurrentScanner&) = delete;
  ConcurrentScanner& operator=(const ConcurrentScanner&) = delete;

  void Observe(int64_t offset, const unsigned char* data, std::size_t size) {
    if (!threaded_) {
      if (size != 0) scanner_->Feed(offset, data, size);
      return;
    }
    base::AutoLock hold(lock_);
    // The block before must be scanned: its buffer takes the next read.
    while (pending_) changed_.Wait(&lock_);
    if (size == 0) return;
    block_ = Block{offset, data, size};
    pending_ = true;
    changed_.Broadcast();
  }

 private:
  struct Block {
    int64_t offset = 0;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
  };

  void Loop() {
    base::AutoLock hold(lock_);
    for (;;) {
      while (!pending_ && !stopping_) changed_.Wait(&lock_);
      if (!pending_) return;
      const Block block = block_;
      lock_.Unlock();
      scanner_->Feed(block.offset, block.data, block.size);
      lock_.Lock();
      pending_ = false;
      changed_.Broadcast();
    }
  }

  TarScanner* const scanner_;
  base::Lock lock_;
  base::ConditionVariable changed_;  // Waited on with lock_.
  Block block_ GUARDED_BY(lock_);
  bool pending_ GUARDED_BY(lock_) = false;
  bool stopping_ GUARDED_BY(lock_) = false;
  // Set before the thread runs; read by the checking thread only.
  bool threaded_ = false;
  base::PlatformThread thread_;
};

}  // namespace

base::File OpenListedFile(const base::FilePath& path) {
  return base::File(path, base::File::Sharing::kDenyWriters);
}

CheckedFile CheckListedFile(const ListedFile& listed,
                            const std::atomic<bool>* cancel) {
  CheckedFile checked;
  if (cancel != nullptr && cancel->load()) return checked;
  checked.file = OpenListedFile(listed.path);
  checked.opened = checked.file.IsValid();
  if (!checked.opened) return checked;

  BlockObserver observe;
  std::unique_ptr<ConcurrentScanner> concurrent;
  if (listed.use == ListedFileUse::kArchive) {
    checked.scanner.emplace(TarArchive::kRegularFileMask);
    TarScanner* scanner = &*checked.scanner;
    if (checked.file.GetLength() >= kConcurrentScanLength) {
      concurrent = std::make_unique<ConcurrentScanner>(scanner);
      observe = [&concurrent](int64_t offset, const unsigned char* data,
                              std::size_t size) {
        concurrent->Observe(offset, data, size);
      };
    } else {
      observe = [scanner](int64_t offset, const unsigned char* data,
                          std::size_t size) {
        if (size != 0) scanner->Feed(offset, data, size);
      };
    }
  } else if (listed.use == ListedFileUse::kManifest) {
    observe = [&checked](int64_t, const unsigned char* data, std::size_t size) {
      if (size == 0 || checked.contentTooLarge) return;
      if (static_cast<int64_t>(checked.content.size() + size) > kMaxManifestLength) {
        checked.contentTooLarge = true;
        checked.content = std::string();
        return;
      }
      checked.content.append(reinterpret_cast<const char*>(data), size);
    };
  }
  try {
    checked.valid = CheckFileSignature(checked.file, listed.signatureText,
                                       observe, cancel,
                                       &checked.checkedLength) ==
                    FileCheck::kValid;
  } catch (const std::bad_alloc&) {
    // Out of memory fails the check, like a file that cannot be read.
    checked.valid = false;
  }
  // Every block has been scanned by now: the check ended the blocks.
  concurrent.reset();
  // Only an archive keeps its file: the manifest's bytes are in hand, and a
  // plain file is only checked.
  if (!checked.valid || listed.use != ListedFileUse::kArchive) {
    checked.file.Close();
    checked.scanner.reset();
  }
  if (!checked.valid) checked.content = std::string();
  return checked;
}

BoundedRead ReadWholeFile(const base::File& file, int64_t max_length,
                          std::string* content) {
  const int64_t length = file.GetLength();
  if (length < 0) return BoundedRead::kFailed;
  if (length > max_length) return BoundedRead::kTooLarge;
  std::string bytes;
  try {
    // One byte more than allowed tells a file that grew past the bound.
    bytes.resize(static_cast<std::size_t>(length) + 1);
  } catch (const std::bad_alloc&) {
    return BoundedRead::kFailed;
  }
  int64_t done = 0;
  for (;;) {
    const int64_t n = file.Read(done, bytes.data() + done,
                                bytes.size() - static_cast<std::size_t>(done));
    if (n < 0) return BoundedRead::kFailed;
    done += n;
    if (n == 0 || done == static_cast<int64_t>(bytes.size())) break;
  }
  if (done > max_length) return BoundedRead::kTooLarge;
  bytes.resize(static_cast<std::size_t>(done));
  *content = std::move(bytes);
  return BoundedRead::kOk;
}

}  // namespace tolvane
