// Reads the header blocks of a tar archive in file order and indexes its
// members, from whatever bytes of the file it is given: every byte, as they
// are read for the file's signature check (so that the archive is read once
// per load), or only the blocks at NextHeaderOffset(), read one by one.
//
// Each header must pass its checksum and record a size that fits a signed
// 32-bit number; the first all-zero block ends the archive. Member data is
// never looked at. One thread feeds it; it is not locked.
#ifndef TOLVANE_SOURCE_TAR_TAR_SCANNER_H_
#define TOLVANE_SOURCE_TAR_TAR_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/status.h"
#include "tar/member_name_hash.h"
#include "tar/tar_header.h"
#include "tar/tar_index.h"

namespace tolvane {

class TarScanner {
 public:
  static constexpr int64_t kBlockSize = kTarBlockSize;

  // Indexes the members whose type passes `type_mask` (TarArchive's masks).
  explicit TarScanner(int32_t type_mask, MemberNameHash hash = &HashMemberName);
  TarScanner(TarScanner&&) noexcept;
  TarScanner& operator=(TarScanner&&) noexcept;
  ~TarScanner();

  // Takes bytes [offset, offset + size) of the file. Bytes in front of the
  // next header are skipped; a header may arrive in several pieces. Pieces
  // must not leave a gap before a header still missing bytes.
  void Feed(int64_t offset, const unsigned char* data, std::size_t size);
  // The archive's length, when it is known before the scan: the index is
  // then sized for the whole archive after its first members, instead of
  // growing as it goes.
  void ExpectLength(int64_t length);
  // Takes the headers `sifted` found (SiftHeaders over bytes of this file),
  // from NextHeaderOffset() on, for as long as they lie in the bytes sifted
  // and each is where the last one leads. Stops, with NextHeaderOffset()
  // still in those bytes, at a block on the way that did not pass as a
  // header: the caller then feeds that block as it is, and the scan judges
  // it (an end marker, a bad header). Does nothing while a header fed in
  // pieces is incomplete.
  void FeedSifted(const SiftedHeaders& sifted);
  // Whether the scan has ended, at an end marker or a bad header.
  bool IsDone() const { return done_; }
  // Where the next header block starts.
  int64_t NextHeaderOffset() const { return nextHeader_; }
  // The padded data size of the member met last: how far the scan jumped.
  int64_t LastStride() const { return lastStride_; }

  // The scan's result once every byte of the file has been offered:
  // true when it reached the end of the archive (an end marker, or the end
  // of the file inside a header block or right behind a member); false at a
  // bad header, with the members before it indexed, or when memory for the
  // index ran out, with those indexed before that. The index answers
  // look-ups only from here on.
  bool Finish();
  // Why the scan failed, naming the failing header's offset: kCorruption for
  // a bad checksum or a size too large, kResourceExhausted when memory for
  // the index ran out (naming the header met then, if any). OK while the
  // scan has not failed.
  const base::Status& failure() const { return failure_; }
  // Bytes the index built so far holds.
  std::size_t IndexMemoryUsage() const { return index_ ? index_->MemoryUsage() : 0; }
  // The index built; the scanner is spent afterwards.
  std::unique_ptr<TarIndex> TakeIndex();

 private:
  // Checks and indexes the 512-byte header block at `header`.
  void ProcessHeader(const unsigned char* header);
  // Indexes the member of the header at NextHeaderOffset(); false, the scan
  // failed, when memory ran out.
  bool Index(const HashedName& name, int32_t size, uint8_t type);
  // Moves past the header at NextHeaderOffset() and its `size` bytes.
  void Step(int32_t size);
  // Reserves the index for the archive's expected length, estimated from
  // the headers so far.
  void SizeIndexForLength();
  void Fail(base::Status why);

  int32_t typeMask_;
  std::unique_ptr<TarIndex> index_;
  unsigned char header_[kBlockSize] = {};  // A header that came in pieces.
  std::size_t have_ = 0;  // Bytes of the next header gathered so far.
  int64_t nextHeader_ = 0;
  int64_t lastStride_ = 0;
  int64_t expectedLength_ = 0;  // 0: not known.
  int64_t headers_ = 0;          // Headers checked so far.
  std::size_t nameBytes_ = 0;    // Of the members indexed so far.
  bool done_ = false;
  bool reachedEnd_ = false;
  base::Status failure_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_TAR_SCANNER_H_
