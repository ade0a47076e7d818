#include "biz/listed_file_check.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/condition_variable.h"
#include "base/file_util.h"
#include "base/lock_impl.h"
#include "base/platform_thread.h"
#include "base/status.h"
#include "base/thread_annotations.h"
#include "sign/file_signature.h"
#include "tar/tar_archive.h"

namespace tolvane {

namespace {

// Archives at least this large are indexed on a thread of their own while
// the check hashes the next block; smaller ones are indexed in line.
constexpr int64_t kConcurrentScanLength = int64_t{8} << 20;

// An archive's index as its check builds it, for as long as the check may
// hold it; once it may not, the index goes for good and later blocks are not
// scanned. Fed by one thread at a time.
class HeldIndex {
 public:
  explicit HeldIndex(CheckControl* control)
      : control_(control), scanner_(std::in_place, TarArchive::kRegularFileMask) {}

  void Feed(int64_t offset, const unsigned char* data, std::size_t size) {
    if (!scanner_ || size == 0) return;
    try {
      scanner_->Feed(offset, data, size);
    } catch (const std::bad_alloc&) {
      // As when the check may not hold more: the walk indexes the archive
      // again if it gets to use it.
      Drop();
      return;
    }
    const std::size_t bytes = scanner_->IndexMemoryUsage();
    if (control_ == nullptr || bytes <= held_) return;
    if (control_->MayHold(bytes - held_)) {
      held_ = bytes;
      return;
    }
    Drop();
  }

  // The scanner, or none once the index went.
  std::optional<TarScanner> Take() { return std::move(scanner_); }

 private:
  void Drop() {
    scanner_.reset();
    if (control_ != nullptr) control_->LetGoAll();
    held_ = 0;
  }

  CheckControl* const control_;
  std::optional<TarScanner> scanner_;
  std::size_t held_ = 0;
};

// Feeds an archive's blocks to its index on a thread of its own, one block
// behind the hashing, so that indexing adds nothing to the check's time.
// Takes each block as a BlockObserver does: a block stays readable until the
// next call returns, and the call without bytes waits for the last block.
class ConcurrentScanner {
 public:
  ConcurrentScanner(HeldIndex* index, CheckControl* control)
      : index_(index), control_(control) {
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
      index_->Feed(offset, data, size);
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
      if (control_ != nullptr) control_->BeforeIndexingBlockForTesting();
      index_->Feed(block.offset, block.data, block.size);
      lock_.Lock();
      pending_ = false;
      changed_.Broadcast();
    }
  }

  HeldIndex* const index_;
  CheckControl* const control_;
  base::Lock lock_;
  base::ConditionVariable changed_;  // Waited on with lock_.
  Block block_ GUARDED_BY(lock_);
  bool pending_ GUARDED_BY(lock_) = false;
  bool stopping_ GUARDED_BY(lock_) = false;
  // Set before the thread runs; read by the checking thread only.
  bool threaded_ = false;
  base::PlatformThread thread_;
};

OpenFault FaultOf(base::FileTrustCheck::Verdict verdict) {
  switch (verdict) {
    case base::FileTrustCheck::Verdict::kTrusted:
      return OpenFault::kNone;
    case base::FileTrustCheck::Verdict::kWritableByOthers:
      return OpenFault::kWritableByOthers;
    case base::FileTrustCheck::Verdict::kUnreadable:
      break;
  }
  return OpenFault::kUnreadable;
}

}  // namespace

OpenedFile OpenListedFile(const base::FilePath& path,
                          const base::FileTrustCheck* trust) {
  OpenedFile opened;
  const base::Status status =
      base::File::Open(path, base::File::Sharing::kDenyWriters, &opened.file);
  if (!status.ok()) {
    opened.fault = status.code() == base::Status::Code::kNotFound
                       ? OpenFault::kMissing
                       : OpenFault::kNotOpened;
    return opened;
  }
  opened.fault = trust != nullptr ? FaultOf(trust->Check(opened.file))
                                  : OpenFault::kNone;
  if (opened.fault != OpenFault::kNone) opened.file.Close();
  return opened;
}

CheckedFile CheckListedFile(const ListedFile& listed, CheckControl* control) {
  CheckedFile checked;
  const std::atomic<bool>* cancel = control ? &control->cancelled() : nullptr;
  if (cancel != nullptr && cancel->load()) return checked;
  // Asked first, as the load asks of a file it does not check: an open
  // costs the system more than the look, and a list may name millions of
  // files that are not there.
  if (!base::PathExists(listed.path)) {
    checked.fault = OpenFault::kMissing;
    return checked;
  }
  OpenedFile opened = OpenListedFile(listed.path, listed.trust);
  checked.fault = opened.fault;
  if (opened.fault != OpenFault::kNone) return checked;
  checked.file = std::move(opened.file);

  BlockObserver observe;
  std::optional<HeldIndex> index;
  std::unique_ptr<ConcurrentScanner> concurrent;
  if (listed.use == ListedFileUse::kArchive) {
    index.emplace(control);
    HeldIndex* held = &*index;
    if (checked.file.GetLength() >= kConcurrentScanLength) {
      concurrent = std::make_unique<ConcurrentScanner>(held, control);
      observe = [&concurrent](int64_t offset, const unsigned char* data,
                              std::size_t size) {
        concurrent->Observe(offset, data, size);
      };
    } else {
      observe = [held](int64_t offset, const unsigned char* data,
                       std::size_t size) { held->Feed(offset, data, size); };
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
    // Out of memory for the manifest's text fails the check, like a file
    // that cannot be read.
    checked.valid = false;
  }
  // Every block has been scanned by now: the check ended the blocks.
  concurrent.reset();
  if (index) checked.scanner = index->Take();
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
