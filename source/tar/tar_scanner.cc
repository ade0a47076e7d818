#include "tar/tar_scanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane {
namespace {

// The widest name a header holds.
constexpr std::size_t kNameWidth = 100;
// Headers whose members size the index for the whole archive, when its
// length is known, and the share of that estimate added to it.
constexpr int64_t kSampleHeaders = 64;
constexpr int64_t kEstimateMarginShare = 32;
// The most a reserve from that estimate takes, counting each member's entry
// and name record beside its name.
constexpr std::size_t kMostReservedBytes = std::size_t{16} << 20;
constexpr std::size_t kBytesPerMember = 24;

base::Status BadHeader(int64_t offset, const char* what) {
  return base::Status::Error(
      base::Status::Code::kCorruption,
      "the header at offset " + std::to_string(offset) + " " + what);
}

int64_t PaddedSize(int64_t size) {
  return (size + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize;
}

}  // namespace

TarScanner::TarScanner(int32_t type_mask, MemberNameHash hash)
    : typeMask_(type_mask), index_(std::make_unique<TarIndex>(hash)) {}

TarScanner::TarScanner(TarScanner&&) noexcept = default;
TarScanner& TarScanner::operator=(TarScanner&&) noexcept = default;
TarScanner::~TarScanner() = default;

void TarScanner::ExpectLength(int64_t length) { expectedLength_ = length; }

void TarScanner::Feed(int64_t offset, const unsigned char* data,
                      std::size_t size) {
  const int64_t end = offset + static_cast<int64_t>(size);
  while (!done_) {
    const int64_t wanted = nextHeader_ + static_cast<int64_t>(have_);
    if (wanted < offset || wanted >= end) return;
    // A header whole in this piece is read where it lies.
    if (have_ == 0 && end - wanted >= kBlockSize) {
      ProcessHeader(data + (wanted - offset));
      continue;
    }
    const std::size_t take = std::min<std::size_t>(
        kBlockSize - have_, static_cast<std::size_t>(end - wanted));
    std::memcpy(header_ + have_, data + (wanted - offset), take);
    have_ += take;
    if (have_ < static_cast<std::size_t>(kBlockSize)) return;
    have_ = 0;
    ProcessHeader(header_);
  }
}

void TarScanner::FeedSifted(const SiftedHeaders& sifted) {
  // Both go forward in file order, so one pass over the list finds each.
  auto found = sifted.headers.begin();
  while (!done_ && have_ == 0 && nextHeader_ >= sifted.begin &&
         nextHeader_ + kBlockSize <= sifted.end) {
    found = std::lower_bound(
        found, sifted.headers.end(), nextHeader_,
        [](const SiftedHeaders::Header& header, int64_t offset) {
          return header.offset < offset;
        });
    // Not a header: the caller feeds the block as it is, for Feed to judge.
    if (found == sifted.headers.end() || found->offset != nextHeader_) return;
    if (!PassesTypeFilter(found->type, typeMask_)) {
      Step(found->size);
      continue;
    }
    const HashedName name(
        std::string_view(sifted.names.data() + found->nameAt, found->nameLength),
        found->nameHash);
    if (!Index(name, found->size, found->type)) return;
    Step(found->size);
  }
}

void TarScanner::ProcessHeader(const unsigned char* header) {
  const HeaderCheck check = CheckHeaderBlock(header);
  switch (check.kind) {
    case HeaderCheck::Kind::kEndMarker:
      done_ = true;
      reachedEnd_ = true;
      return;
    case HeaderCheck::Kind::kBadChecksum:
      Fail(BadHeader(nextHeader_, "fails its checksum"));
      return;
    case HeaderCheck::Kind::kSizeTooLarge:
      Fail(BadHeader(nextHeader_, "records a size too large"));
      return;
    case HeaderCheck::Kind::kHeader:
      break;
  }
  if (PassesTypeFilter(check.type, typeMask_) &&
      !Index(HashedName(check.name), check.size, check.type))
    return;
  Step(check.size);
}

bool TarScanner::Index(const HashedName& name, int32_t size, uint8_t type) {
  try {
    index_->Add(name, static_cast<uint32_t>(nextHeader_ + kBlockSize), size,
                type);
  } catch (const std::bad_alloc&) {
    Fail(base::Status::Error(base::Status::Code::kResourceExhausted,
                             "out of memory indexing the header at offset " +
                                 std::to_string(nextHeader_)));
    return false;
  }
  nameBytes_ += name.name.size();
  return true;
}

void TarScanner::Step(int32_t size) {
  // Every step moves at least one block forward, so the scan ends.
  lastStride_ = PaddedSize(size);
  nextHeader_ += kBlockSize + lastStride_;
  if (++headers_ == kSampleHeaders) SizeIndexForLength();
}

void TarScanner::SizeIndexForLength() {
  if (expectedLength_ <= nextHeader_) return;
  // The members and names of the headers so far, scaled from the bytes
  // they took to the whole archive, a little over. At most one member per
  // block: a guess that overshoots costs address space, not memory, and
  // Complete gives it back.
  const auto scaled = [this](std::size_t so_far) {
    const int64_t whole =
        static_cast<int64_t>(so_far) * expectedLength_ / nextHeader_;
    return static_cast<std::size_t>(whole + whole / kEstimateMarginShare);
  };
  std::size_t members =
      std::min(scaled(index_->size()),
               static_cast<std::size_t>(expectedLength_ / kBlockSize));
  std::size_t name_bytes = std::min(scaled(nameBytes_), members * kNameWidth);
  // Past what a few hundred thousand members take, the index grows as it
  // goes: a guess from a few small members in front of large ones would
  // otherwise take much of a 32-bit process's address space.
  const std::size_t bytes = members * kBytesPerMember + name_bytes;
  if (bytes > kMostReservedBytes) {
    members = members / (bytes / kMostReservedBytes + 1);
    name_bytes = name_bytes / (bytes / kMostReservedBytes + 1);
  }
  try {
    index_->Reserve(members, name_bytes);
  } catch (const std::bad_alloc&) {
    // The index grows as it goes instead.
  }
}

void TarScanner::Fail(base::Status why) {
  done_ = true;
  reachedEnd_ = false;
  failure_ = std::move(why);
}

bool TarScanner::Finish() {
  if (index_) {
    try {
      index_->Complete();
    } catch (const std::bad_alloc&) {
      Fail(base::Status::Error(base::Status::Code::kResourceExhausted,
                               "out of memory indexing the archive's members"));
    }
  }
  // Not done: the file ended inside a header block or right behind the last
  // member, which ends the archive as well.
  return done_ ? reachedEnd_ : true;
}

std::unique_ptr<TarIndex> TarScanner::TakeIndex() { return std::move(index_); }

}  // namespace tolvane
