// Reads an archive ahead of its scan, a chunk at a time, on helper threads
// (and on the scanning thread while it would otherwise wait), and sifts each
// chunk for header blocks on the thread that read it (SiftHeaders).
//
// Where members are small, a scan reads nearly every byte of the archive
// and looks at a few: the reads of several chunks then overlap, and what
// the scan takes from a chunk is only its sifted headers, never its data
// blocks, which stay in the cache of the core that read them.
//
// Chunks are read only just ahead of the scan, at most a few, and never
// where the scan has passed. The scanning thread (the one that made the
// reader) alone calls HeadersAt and Pause; the helpers take no lock of the
// system and end with the reader.
#ifndef TOLVANE_SOURCE_TAR_SIFTING_READER_H_
#define TOLVANE_SOURCE_TAR_SIFTING_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/condition_variable.h"
#include "base/file.h"
#include "base/lock_impl.h"
#include "base/platform_thread.h"
#include "base/thread_annotations.h"
#include "tar/tar_header.h"

namespace tolvane {

// A read buffer that starts on a page boundary: reads into a buffer that
// does not are several times slower.
class AlignedBuffer {
 public:
  // May throw std::bad_alloc.
  explicit AlignedBuffer(std::size_t size);
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::vector<unsigned char> storage_;
  unsigned char* data_ = nullptr;
  std::size_t size_;
};

class SiftingReader {
 public:
  static constexpr std::size_t kDefaultChunkSize = std::size_t{256} * 1024;

  // Reads the first `length` bytes of `file` (which must outlive the reader)
  // in chunks of `chunk_size` bytes (a multiple of the block size) with up
  // to `helpers` helper threads, fewer where the system gives fewer, and
  // sifts them for the headers `type_mask` indexes. May throw
  // std::bad_alloc.
  SiftingReader(const base::File& file, int64_t length, int32_t type_mask,
                int helpers, std::size_t chunk_size = kDefaultChunkSize);
  // Stops the helpers and waits for them.
  ~SiftingReader();
  SiftingReader(const SiftingReader&) = delete;
  SiftingReader& operator=(const SiftingReader&) = delete;

  // The headers sifted from the chunk that holds `offset`, read now if no
  // helper has: valid until the next call. The chunks before it are given
  // up and those after it are read ahead. A chunk that could not be read
  // (or sifted, for want of memory) holds no header.
  const SiftedHeaders& HeadersAt(int64_t offset);
  // Stops the reading ahead until the next HeadersAt: the scan is reading
  // single headers between large members.
  void Pause();

  // Helper threads that run.
  int HelperCount() const { return static_cast<int>(helpers_.size()); }

 private:
  struct Chunk {
    enum class State { kFree, kReading, kSifted };
    // Written only by the thread that set kReading, until it sets kSifted;
    // read only while kSifted.
    SiftedHeaders sifted;
    // Guarded by the reader's lock_.
    int64_t index = -1;
    State state = State::kFree;
  };

  // Claims the next chunk to read ahead, if one may be read now.
  Chunk* ClaimLocked(int64_t* index) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // Reads and sifts the chunk `index` into `chunk`, with `lock_` released.
  void ReadUnlocked(int64_t index, Chunk* chunk, const AlignedBuffer& buffer);
  // Marks `chunk` sifted, or frees it when the scan has passed it.
  void FinishLocked(Chunk* chunk) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void HelperLoop();

  const base::File& file_;
  const int64_t length_;
  const int32_t typeMask_;
  const std::size_t chunkSize_;
  const int64_t chunkCount_;
  // The scanning thread's own buffer.
  const AlignedBuffer buffer_;
  // What HeadersAt gives for bytes past the end.
  SiftedHeaders none_;

  base::Lock lock_;
  base::ConditionVariable changed_;  // Waited on with lock_.
  std::vector<Chunk> chunks_;        // A ring: chunk i in chunks_[i % size].
  int64_t wanted_ GUARDED_BY(lock_) = 0;  // The chunk the scan is in.
  int64_t ahead_ GUARDED_BY(lock_) = 0;   // The next chunk to read.
  bool paused_ GUARDED_BY(lock_) = false;
  bool stopping_ GUARDED_BY(lock_) = false;
  std::vector<base::PlatformThread> helpers_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_SIFTING_READER_H_
