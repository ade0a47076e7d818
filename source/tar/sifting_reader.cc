#include "tar/sifting_reader.h"

#include <algorithm>
#include <memory>
#include <new>

namespace tolvane {
namespace {

constexpr std::size_t kPageSize = 4096;
// Chunks in the ring per thread that reads: enough that a reader finds one
// to read while the scan takes another.
constexpr std::size_t kChunksPerReader = 4;

}  // namespace

AlignedBuffer::AlignedBuffer(std::size_t size)
    : storage_(size + kPageSize), size_(size) {
  void* start = storage_.data();
  std::size_t space = storage_.size();
  data_ = static_cast<unsigned char*>(std::align(kPageSize, size, start, space));
}

SiftingReader::SiftingReader(const base::File& file, int64_t length,
                             int32_t type_mask, int helpers,
                             std::size_t chunk_size)
    : file_(file),
      length_(length),
      typeMask_(type_mask),
      chunkSize_(chunk_size),
      chunkCount_((length + static_cast<int64_t>(chunk_size) - 1) /
                  static_cast<int64_t>(chunk_size)),
      buffer_(chunk_size),
      chunks_(kChunksPerReader * (static_cast<std::size_t>(std::max(helpers, 0)) + 1)) {
  // Reserved first: a helper that runs must be in the list, so that the
  // destructor stops it.
  helpers_.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
  for (int i = 0; i < helpers; ++i) {
    base::PlatformThread helper;
    // Fewer helpers where the system gives fewer: the scanning thread
    // reads what they leave.
    if (!helper.Create([this] { HelperLoop(); })) break;
    helpers_.push_back(std::move(helper));
  }
}

SiftingReader::~SiftingReader() {
  {
    base::AutoLock hold(lock_);
    stopping_ = true;
    changed_.Broadcast();
  }
  for (base::PlatformThread& helper : helpers_) helper.Join();
}

const SiftedHeaders& SiftingReader::HeadersAt(int64_t offset) {
  const int64_t wanted = offset / static_cast<int64_t>(chunkSize_);
  if (offset < 0 || wanted >= chunkCount_) {
    none_.end = none_.begin = offset;
    return none_;
  }
  base::AutoLock hold(lock_);
  // The helpers may have something to read now.
  if (paused_ || wanted != wanted_) changed_.Broadcast();
  paused_ = false;
  if (wanted != wanted_) {
    wanted_ = wanted;
    // What the scan has passed is given up; what it jumped over is not read.
    for (Chunk& chunk : chunks_) {
      if (chunk.state == Chunk::State::kSifted && chunk.index < wanted) {
        chunk.state = Chunk::State::kFree;
        chunk.index = -1;
      }
    }
    ahead_ = std::max(ahead_, wanted);
  }
  Chunk& chunk = chunks_[static_cast<std::size_t>(wanted) % chunks_.size()];
  for (;;) {
    if (chunk.index == wanted && chunk.state == Chunk::State::kSifted)
      return chunk.sifted;
    // Waiting for a helper is no better than reading: the chunk wanted if
    // no helper has it, or one ahead.
    int64_t index = 0;
    if (Chunk* claimed = ClaimLocked(&index)) {
      lock_.Unlock();
      ReadUnlocked(index, claimed, buffer_);
      lock_.Lock();
      FinishLocked(claimed);
      continue;
    }
    changed_.Wait(&lock_);
  }
}

void SiftingReader::Pause() {
  base::AutoLock hold(lock_);
  paused_ = true;
}

SiftingReader::Chunk* SiftingReader::ClaimLocked(int64_t* index) {
  if (paused_ || stopping_ || ahead_ >= chunkCount_ ||
      ahead_ >= wanted_ + static_cast<int64_t>(chunks_.size()))
    return nullptr;
  Chunk& chunk = chunks_[static_cast<std::size_t>(ahead_) % chunks_.size()];
  // Still being read for a chunk the scan passed: its reader frees it.
  if (chunk.state != Chunk::State::kFree) return nullptr;
  chunk.state = Chunk::State::kReading;
  chunk.index = ahead_;
  *index = ahead_++;
  return &chunk;
}

void SiftingReader::ReadUnlocked(int64_t index, Chunk* chunk,
                                 const AlignedBuffer& buffer) {
  const int64_t begin = index * static_cast<int64_t>(chunkSize_);
  const auto wanted =
      static_cast<std::size_t>(std::min<int64_t>(chunkSize_, length_ - begin));
  // A read that fails, or finds the file shorter now, leaves blocks the
  // scan then reads itself, and judges as it finds them.
  const int64_t got = std::max<int64_t>(file_.Read(begin, buffer.data(), wanted), 0);
  try {
    SiftHeaders(begin, buffer.data(), static_cast<std::size_t>(got), typeMask_,
                &chunk->sifted);
  } catch (const std::bad_alloc&) {
    chunk->sifted.headers.clear();
    chunk->sifted.end = chunk->sifted.begin = begin;
  }
}

void SiftingReader::FinishLocked(Chunk* chunk) {
  if (chunk->index < wanted_) {
    chunk->state = Chunk::State::kFree;
    chunk->index = -1;
  } else {
    chunk->state = Chunk::State::kSifted;
  }
  changed_.Broadcast();
}

void SiftingReader::HelperLoop() {
  std::unique_ptr<AlignedBuffer> buffer;
  try {
    buffer = std::make_unique<AlignedBuffer>(chunkSize_);
  } catch (const std::bad_alloc&) {
    return;  // The others read without it.
  }
  base::AutoLock hold(lock_);
  while (!stopping_) {
    int64_t index = 0;
    if (Chunk* claimed = ClaimLocked(&index)) {
      lock_.Unlock();
      ReadUnlocked(index, claimed, *buffer);
      lock_.Lock();
      FinishLocked(claimed);
      continue;
    }
    changed_.Wait(&lock_);
  }
}

}  // namespace tolvane
