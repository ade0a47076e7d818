#include "sign/catalog.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/platform_thread.h"
#include "base/sys_info.h"
#include "sign/catalog_format.h"

namespace tolvane {
namespace {

using base::Status;

Status Corrupt(std::string what) {
  return Status::Error(Status::Code::kCorruption, std::move(what));
}

// --- Text -------------------------------------------------------------------

// Decodes the code point at `*at` and moves past it; false for a byte
// sequence that is not UTF-8 (overlong, a surrogate, past U+10FFFF, cut).
bool NextCodePoint(std::string_view text, std::size_t* at, uint32_t* code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*at);
  std::size_t length = 1;
  uint32_t value = lead;
  uint32_t least = 0;
  if (lead > 0xF4) {
    return false;  // Past U+10FFFF, or no UTF-8 lead at all (F8 to FF).
  } else if (lead >= 0xF0) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else if (lead >= 0xE0) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xC0) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0x80) {
    return false;
  }
  if (text.size() - *at < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(*at + i);
    if ((next & 0xC0u) != 0x80u) return false;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *at += length;
  *code_point = value;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  uint32_t code_point = 0;
  for (std::size_t at = 0; at < text.size();)
    if (!NextCodePoint(text, &at, &code_point)) return false;
  return true;
}

// The first UTF-16 code unit of a code point.
uint32_t FirstUnit(uint32_t code_point) {
  return code_point < 0x10000 ? code_point : 0xD800 + ((code_point - 0x10000) >> 10);
}

// For messages: the bytes in double quotes, with quotes, backslashes,
// control bytes and (in text that is not UTF-8) bytes from 0x80 escaped.
std::string Quote(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  const bool utf8 = IsValidUtf8(bytes);
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && !utf8)) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Why `name` cannot name a file of a package, or nothing. Names are
// canonical, so that no two entries name one file: no empty, "." or ".."
// part, no leading '/', no '\\' (a separator on Windows).
std::string FileNameFault(std::string_view name) {
  if (name.empty()) return "an empty file name";
  if (name.size() > kMaxCatalogFileNameLength)
    return "a file name longer than " + std::to_string(kMaxCatalogFileNameLength) +
           " bytes";
  if (!IsValidUtf8(name)) return "a file name that is not UTF-8";
  if (name.find('\0') != std::string_view::npos) return "a zero byte in a file name";
  if (name.find('\\') != std::string_view::npos) return "a backslash in a file name";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty()) return "an empty part in a file name (a leading, doubled or last '/')";
    if (part == "." || part == "..") return "a \".\" or \"..\" part in a file name";
    if (end == name.size()) return {};
    start = end + 1;
  }
}

std::string TextFault(std::string_view text) {
  if (text.size() > kMaxCatalogTextLength)
    return "is longer than " + std::to_string(kMaxCatalogTextLength) + " bytes";
  if (!IsValidUtf8(text)) return "is not UTF-8";
  if (text.find('\0') != std::string_view::npos) return "holds a zero byte";
  return {};
}

// An archive is what the first format opens as one: a name holding ".tar".
bool NamesAnArchive(std::string_view name) {
  return name.find(".tar") != std::string_view::npos;
}

bool IsChunkSize(uint32_t size) {
  return size >= kMinChunkSize && size <= kMaxChunkSize && (size & (size - 1)) == 0;
}

uint64_t PaddedToBlock(uint64_t size) {
  return (size + kTarBlockLength - 1) / kTarBlockLength * kTarBlockLength;
}

// --- Bytes ------------------------------------------------------------------

uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

// Reads the body front to back; every read fails past its end.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : body_(body) {}

  bool U8(uint8_t* value) { return Fixed(1, value); }
  bool U16(uint16_t* value) { return Fixed(2, value); }
  bool U32(uint32_t* value) { return Fixed(4, value); }
  bool U64(uint64_t* value) { return Fixed(8, value); }
  bool Bytes(std::size_t length, std::string_view* bytes) {
    if (body_.size() - at_ < length) return false;
    *bytes = body_.substr(at_, length);
    at_ += length;
    return true;
  }
  // A string behind its length, 16 or 8 bits wide.
  bool String16(std::string_view* text) {
    uint16_t length = 0;
    return U16(&length) && Bytes(length, text);
  }
  bool String8(std::string_view* text) {
    uint8_t length = 0;
    return U8(&length) && Bytes(length, text);
  }

  // What is left to read, and a step over `length` of it.
  std::string_view Rest() const { return body_.substr(at_); }
  void Skip(std::size_t length) { at_ += std::min(length, Remaining()); }

  bool AtEnd() const { return at_ == body_.size(); }
  std::size_t Remaining() const { return body_.size() - at_; }
  // Of the next byte, counted from the start of the file.
  std::size_t FileOffset() const { return kCatalogPrologueLength + at_; }

 private:
  // Little-endian, in a form compilers turn into one load.
  template <typename T>
  bool Fixed(std::size_t width, T* value) {
    if (body_.size() - at_ < width) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(body_.data() + at_);
    uint64_t result = 0;
    switch (width) {
      case 8:
        result = uint64_t{p[4]} << 32 | uint64_t{p[5]} << 40 | uint64_t{p[6]} << 48 |
                 uint64_t{p[7]} << 56;
        [[fallthrough]];
      case 4:
        result |= uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
        [[fallthrough]];
      case 2:
        result |= uint64_t{p[1]} << 8;
        [[fallthrough]];
      default:
        result |= p[0];
    }
    at_ += width;
    *value = static_cast<T>(result);
    return true;
  }

  std::string_view body_;
  std::size_t at_ = 0;
};

template <typename T>
void AppendLe(T value, std::size_t width, std::string* out) {
  for (std::size_t i = 0; i < width; ++i)
    out->push_back(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
}

// --- Parse ------------------------------------------------------------------

// Archives of at least this many members are decoded on several threads,
// each a run of kMembersPerRun members, by up to kMostHelpers threads
// beside the parsing one: for a hundred thousand members that halves the
// load of a catalog package.
constexpr std::size_t kDecodedAtOnceFrom = 16384;
constexpr uint32_t kMembersPerRun = 4096;
constexpr int kMostHelpers = 3;


// Where a run of members starts in an archive's member list, and what the
// members before it leave for it.
struct RunStart {
  uint32_t member = 0;     // Its first member.
  std::size_t at = 0;      // That member's entry, from the list's start.
  std::size_t record = 0;  // Its name record in the index.
  uint64_t leaves = 0;     // The leaves in front of it.
  uint64_t earliest = 0;   // Where its data may start at the earliest.
};

class CatalogParser {
 public:
  CatalogParser(std::string_view body, Catalog* catalog, const ParseThreads& threads)
      : reader_(body), catalog_(catalog), threads_(threads) {}

  Status Parse() {
    Status status = ParseHeader();
    uint32_t count = 0;
    if (status.ok() && !reader_.U32(&count)) status = Short("the file count");
    for (uint32_t i = 0; status.ok() && i < count; ++i) status = ParseFile(i);
    if (status.ok() && !reader_.AtEnd())
      status = Corrupt("the body goes on past its last file, at byte " +
                       std::to_string(reader_.FileOffset()));
    return status;
  }

 private:
  Status Short(const std::string& what) const {
    return Corrupt("the body ends inside " + what + ", at byte " +
                   std::to_string(reader_.FileOffset()));
  }

  Status ParseHeader() {
    if (!reader_.U32(&catalog_->formatVersion)) return Short("the format version");
    if (catalog_->formatVersion != kCatalogFormatVersion)
      return Corrupt("format version " + std::to_string(catalog_->formatVersion) +
                     "; this library reads version " +
                     std::to_string(kCatalogFormatVersion));
    if (!reader_.U32(&catalog_->chunkSize)) return Short("the chunk size");
    if (!IsChunkSize(catalog_->chunkSize))
      return Corrupt("chunk size " + std::to_string(catalog_->chunkSize) +
                     " is not a power of two from " + std::to_string(kMinChunkSize) +
                     " to " + std::to_string(kMaxChunkSize));
    while ((uint32_t{1} << chunkShift_) < catalog_->chunkSize) ++chunkShift_;
    if (!reader_.U64(&catalog_->sequence)) return Short("the sequence number");
    const std::pair<const char*, std::string*> texts[] = {
        {"uid", &catalog_->uid}, {"name", &catalog_->name}, {"version", &catalog_->version}};
    for (const auto& [label, text] : texts) {
      std::string_view bytes;
      if (!reader_.String16(&bytes)) return Short(std::string("the ") + label);
      const std::string fault = TextFault(bytes);
      if (!fault.empty()) return Corrupt(std::string("the ") + label + " " + fault);
      text->assign(bytes);
    }
    return Status::OK();
  }

  Status ParseFile(uint32_t number) {
    const std::string label = "file " + std::to_string(number);
    std::string_view name;
    uint8_t kind = 0;
    uint64_t size = 0;
    std::string_view digest;
    if (!reader_.String16(&name) || !reader_.U8(&kind) || !reader_.U64(&size) ||
        !reader_.Bytes(kTreeHashLength, &digest))
      return Short(label + "'s entry");
    const std::string fault = FileNameFault(name);
    if (!fault.empty()) return Corrupt(label + ": " + fault + ": " + Quote(name));
    const std::string named = label + " (" + Quote(name) + ")";
    if (!catalog_->files.empty() && !ComesBeforeInUtf16(catalog_->files.back().name, name))
      return Corrupt(named + " does not come after the file before it (the files are "
                     "listed once each, in the order of their names' UTF-16)");
    if (kind > 1) return Corrupt(named + ": kind " + std::to_string(kind) + " is neither 0 nor 1");
    if ((kind == 1) != NamesAnArchive(name))
      return Corrupt(named + (kind == 1 ? " is listed as an archive, but its name holds no \".tar\""
                                        : " has \".tar\" in its name, but is not listed as an archive"));
    const uint64_t limit = kind == 1 ? kMaxCatalogArchiveLength : kMaxCatalogFileLength;
    if (size >= limit)
      return Corrupt(named + ": a size of " + std::to_string(size) + " bytes, too large");
    CatalogFile file;
    file.name.assign(name);
    file.isArchive = kind == 1;
    file.size = size;
    file.digest.assign(digest);
    if (file.isArchive) {
      Status status = ParseMembers(named, &file);
      if (!status.ok()) return status;
    }
    catalog_->files.push_back(std::move(file));
    return Status::OK();
  }

  Status ParseMembers(const std::string& named, CatalogFile* file) {
    uint32_t count = 0;
    if (!reader_.U32(&count)) return Short(named + "'s member count");
    // Only members the body can hold (10 bytes each at least) are made room
    // for ahead of their checks; more fail on the way, one by one.
    if (count > 0 && count >= threads_.decodedAtOnceFrom && threads_.helpers > 0 &&
        count <= reader_.Remaining() / 10) {
      file->index = std::make_unique<TarIndex>();
      std::optional<std::size_t> taken = DecodeAtOnce(count, file);
      if (taken) return CheckCounts(named, *taken, file);
      // A member that does not pass: the members are read again one by one,
      // for the message that says which and why.
      file->firstLeaves = std::vector<uint32_t>();
    }
    file->index = std::make_unique<TarIndex>();
    // Room for every member at once, so that nothing is moved while members
    // go in. Each takes at least 10 bytes of the body, 9 of them not its name: nothing
    // is reserved that the body does not back, and for an archive at the
    // body's end just what its members take.
    const std::size_t members = std::min<std::size_t>(count, reader_.Remaining() / 10);
    file->index->ReserveAll(members, std::min<std::size_t>(reader_.Remaining() - 9 * members,
                                                        members * kMaxMemberNameLength));
    file->firstLeaves.reserve(members + 1);
    uint64_t leaves = 0;
    uint64_t earliest = kTarBlockLength;  // Behind the member before's data.
    Pending next;
    for (uint32_t i = 0; i < count; ++i) {
      Status status = ReadMember(named, i, &earliest, file->size, &next);
      if (!status.ok()) return status;
      file->index->Add(next.name, next.offset, static_cast<int32_t>(next.size), '0');
      file->firstLeaves.push_back(static_cast<uint32_t>(leaves));
      leaves += (uint64_t{next.size} + chunk() - 1) >> chunkShift_;
    }
    file->firstLeaves.push_back(static_cast<uint32_t>(leaves));
    file->totalLeaves = leaves;
    // The index drops a member whose name an earlier one has: fewer
    // members than listed means a name was given twice.
    file->index->Complete();
    return CheckCounts(named, count - file->index->size(), file);
  }

  // The checks once every member of an archive is in: `taken` members had
  // a name that an earlier one has.
  Status CheckCounts(const std::string& named, std::size_t taken,
                     const CatalogFile* file) const {
    // The layout bounds this below 2^23 (a member per kilobyte of a 4 GiB
    // archive); the check keeps the 32-bit numbers honest all the same.
    if (file->totalLeaves > UINT32_MAX) return Corrupt(named + ": too many leaves");
    if (taken != 0)
      return Corrupt(named + ": " + std::to_string(taken) +
                     " member(s) with a name that an earlier member has");
    return Status::OK();
  }

  // Decodes the `count` members ahead into `file` on several threads: the
  // entries are found first, in one quick pass, and then runs of them are
  // checked and put in place at once. The number of members whose name an
  // earlier member has; none, reading nothing, when a member does not pass
  // its checks (or its entry does not fit the body). May throw
  // std::bad_alloc.
  std::optional<std::size_t> DecodeAtOnce(uint32_t count, CatalogFile* file) {
    const std::string_view list = reader_.Rest();
    TarIndex* const index = file->index.get();
    // Fresh memory costs the most to fill: the parts of the index that are
    // zeroed are made ready on threads of their own while the entries are
    // found, the table while the members are decoded too.
    std::atomic<bool> out_of_memory{false};
    const auto prepare = [&out_of_memory](const std::function<void()>& part) {
      try {
        part();
      } catch (const std::bad_alloc&) {
        out_of_memory.store(true);
      }
    };
    const std::function<void()> table = [&] { index->PrepareBulkTable(count); };
    const std::function<void()> entries = [&] {
      index->PrepareBulkEntries(count);
      file->firstLeaves.resize(std::size_t{count} + 1);
    };
    base::PlatformThread table_thread;
    if (!table_thread.Create([&] { prepare(table); })) prepare(table);
    std::vector<RunStart> runs;
    bool found = false;
    {
      base::PlatformThread entries_thread;
      if (!entries_thread.Create([&] { prepare(entries); })) prepare(entries);
      found = FindRuns(list, count, &runs);
      if (found)
        index->PrepareBulkNames(count, runs.back().record -
                                           std::size_t{count} * TarIndex::kRecordHeader);
    }
    if (out_of_memory.load()) throw std::bad_alloc();
    if (!found) return std::nullopt;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> refused{false};
    const auto decode = [&] {
      for (std::size_t run = next.fetch_add(1); run + 1 < runs.size();
           run = next.fetch_add(1)) {
        if (!DecodeRun(list, runs[run], runs[run + 1].member, file))
          refused.store(true, std::memory_order_relaxed);
      }
    };
    {
      std::vector<base::PlatformThread> helpers(
          std::min<std::size_t>(static_cast<std::size_t>(threads_.helpers), runs.size() - 2));
      for (base::PlatformThread& helper : helpers) helper.Create(decode);
      decode();
      // Joined here, before anything they wrote is read.
    }
    table_thread.Join();
    if (out_of_memory.load()) throw std::bad_alloc();
    if (refused.load()) return std::nullopt;
    const RunStart& end = runs.back();
    file->firstLeaves[count] = static_cast<uint32_t>(end.leaves);
    file->totalLeaves = end.leaves;
    reader_.Skip(end.at);
    return index->CompleteBulk(threads_.helpers);
  }

  // Steps over the `count` entries of `list`, noting where each run starts
  // and, last, where the list ends; false when they do not fit it.
  bool FindRuns(std::string_view list, uint32_t count, std::vector<RunStart>* runs) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(list.data());
    RunStart next;
    next.earliest = kTarBlockLength;
    for (uint32_t i = 0; i < count; ++i) {
      if (i % threads_.membersPerRun == 0) {
        next.member = i;
        runs->push_back(next);
      }
      if (next.at >= list.size()) return false;
      const std::size_t length = bytes[next.at];
      if (list.size() - next.at < 9 + length) return false;
      const uint32_t offset = Le32(bytes + next.at + 1 + length);
      const uint32_t size = Le32(bytes + next.at + 5 + length);
      next.leaves += (uint64_t{size} + chunk() - 1) >> chunkShift_;
      next.earliest = offset + PaddedToBlock(size) + kTarBlockLength;
      next.record += TarIndex::kRecordHeader + length;
      next.at += 9 + length;
    }
    next.member = count;
    runs->push_back(next);
    return true;
  }

  // Checks the members from `start` up to `end` and puts them in place,
  // as ReadMember and the index's Add would; false at one that does not
  // pass. Runs on any thread: it writes only those members' places.
  bool DecodeRun(std::string_view list, const RunStart& start, uint32_t end,
                 CatalogFile* file) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(list.data());
    std::size_t at = start.at;
    std::size_t record = start.record;
    uint64_t leaves = start.leaves;
    uint64_t earliest = start.earliest;
    for (uint32_t i = start.member; i < end; ++i) {
      const std::size_t length = bytes[at];
      const std::string_view name = list.substr(at + 1, length);
      const uint32_t offset = Le32(bytes + at + 1 + length);
      const uint32_t size = Le32(bytes + at + 5 + length);
      if (!MemberFits(name, offset, size, earliest, file->size)) return false;
      earliest = offset + PaddedToBlock(size) + kTarBlockLength;
      file->index->PlaceBulk(i, record, name, HashMemberName(name), offset,
                             static_cast<int32_t>(size), '0');
      file->firstLeaves[i] = static_cast<uint32_t>(leaves);
      leaves += (uint64_t{size} + chunk() - 1) >> chunkShift_;
      record += TarIndex::kRecordHeader + length;
      at += 9 + length;
    }
    return true;
  }

  // Whether a member passes the checks of ReadMember.
  static bool MemberFits(std::string_view name, uint32_t offset, uint32_t size,
                         uint64_t earliest, uint64_t archive_size) {
    return !name.empty() && name.size() <= kMaxMemberNameLength &&
           name.find('\0') == std::string_view::npos && size <= uint32_t{INT32_MAX} &&
           offset % kTarBlockLength == 0 && offset >= earliest &&
           uint64_t{offset} + size <= archive_size;
  }

  // A member read and checked, not yet in the index.
  struct Pending {
    HashedName name{std::string_view("")};
    uint32_t offset = 0;
    uint32_t size = 0;
  };

  // Reads member `i` of the archive `named`, of `archive_size` bytes, whose
  // data must start at or after `*earliest`, which moves behind it.
  Status ReadMember(const std::string& named, uint32_t i, uint64_t* earliest,
                    uint64_t archive_size, Pending* member) {
    std::string_view name;
    uint32_t offset = 0;
    uint32_t size = 0;
    // Labels are made only for a message: this runs once per member.
    const auto label = [&] { return named + ": member " + std::to_string(i); };
    const auto quoted = [&] { return label() + " (" + Quote(name) + ")"; };
    if (!reader_.String8(&name) || !reader_.U32(&offset) || !reader_.U32(&size))
      return Short(label() + "'s entry");
    if (name.empty() || name.size() > kMaxMemberNameLength ||
        name.find('\0') != std::string_view::npos)
      return Corrupt(quoted() + ": a name must have 1 to 100 bytes, none of them zero");
    if (size > uint32_t{INT32_MAX}) return Corrupt(quoted() + ": a size of 2^31 bytes or more");
    if (offset % kTarBlockLength != 0 || offset < *earliest)
      return Corrupt(quoted() + ": its data at byte " + std::to_string(offset) +
                     " is not on a 512-byte block at or after byte " +
                     std::to_string(*earliest) +
                     " (members follow each other, each behind a header block)");
    if (uint64_t{offset} + size > archive_size)
      return Corrupt(quoted() + ": its data runs past the archive's " +
                     std::to_string(archive_size) + " bytes");
    *earliest = offset + PaddedToBlock(size) + kTarBlockLength;
    member->name = HashedName(name);
    member->offset = offset;
    member->size = size;
    return Status::OK();
  }

  uint32_t chunk() const { return catalog_->chunkSize; }

  // Chunk sizes are powers of two: a shift, not a division per member.
  unsigned chunkShift_ = 0;

  BodyReader reader_;
  Catalog* catalog_;
  const ParseThreads threads_;
};

// Where each archive's hashes lie: behind the signature, archive after
// archive in catalog order, each its group hashes and then its leaf hashes.
void PlaceTrees(int64_t tree_start, Catalog* catalog) {
  int64_t at = tree_start;
  for (CatalogFile& file : catalog->files) {
    if (!file.isArchive) continue;
    file.groupsOffset = at;
    at += static_cast<int64_t>(file.GroupCount()) * kTreeHashLength;
    file.leavesOffset = at;
    at += static_cast<int64_t>(file.LeafCount()) * kTreeHashLength;
  }
  catalog->length = at;
}

// A length of `content` too large for its field.
Status WidthFault(const CatalogContent& content) {
  for (const std::string* text : {&content.uid, &content.name, &content.version})
    if (text->size() > kMaxCatalogTextLength)
      return Corrupt("an identity text of " + std::to_string(text->size()) +
                     " bytes, more than " + std::to_string(kMaxCatalogTextLength));
  for (const CatalogEntry& file : content.files) {
    if (file.name.size() > kMaxCatalogFileNameLength ||
        file.digest.size() != kTreeHashLength || file.members.size() > UINT32_MAX)
      return Corrupt("file " + Quote(file.name) +
                     ": a name, digest or member count of the wrong length");
    for (const CatalogMember& member : file.members)
      if (member.name.size() > kMaxMemberNameLength)
        return Corrupt("file " + Quote(file.name) + ": member " + Quote(member.name) +
                       ": a name longer than 100 bytes");
  }
  if (content.files.size() > UINT32_MAX) return Corrupt("too many files");
  return Status::OK();
}

}  // namespace

uint32_t CatalogFile::GroupCount() const {
  return static_cast<uint32_t>((uint64_t{LeafCount()} + kLeavesPerGroup - 1) /
                               kLeavesPerGroup);
}

const CatalogFile* Catalog::Find(std::string_view file_name) const {
  for (const CatalogFile& file : files)
    if (file.name == file_name) return &file;
  return nullptr;
}

Status CheckCatalogFileName(std::string_view name) {
  const std::string fault = FileNameFault(name);
  if (fault.empty()) return Status::OK();
  return Status::Error(Status::Code::kInvalidArgument, Quote(name) + ": " + fault);
}

bool ComesBeforeInUtf16(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t x = 0;
    uint32_t y = 0;
    // Names were checked to be UTF-8; a byte that is not counts as itself.
    if (!NextCodePoint(a, &i, &x)) x = static_cast<uint8_t>(a[i++]);
    if (!NextCodePoint(b, &j, &y)) y = static_cast<uint8_t>(b[j++]);
    if (x == y) continue;
    // Past U+FFFF, UTF-16 starts with a surrogate, which sorts below
    // U+E000: compare first units, then (for two such) the code points.
    if (FirstUnit(x) != FirstUnit(y)) return FirstUnit(x) < FirstUnit(y);
    return x < y;
  }
  return i == a.size() && j < b.size();
}

Status ParseCatalogPrologue(std::string_view bytes, CatalogPrologue* prologue) {
  *prologue = CatalogPrologue();
  if (bytes.size() < kCatalogPrologueLength)
    return Corrupt("the catalog holds " + std::to_string(bytes.size()) +
                   " bytes, fewer than its " + std::to_string(kCatalogPrologueLength) +
                   "-byte prologue");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (std::memcmp(p, kCatalogMagic, sizeof kCatalogMagic) != 0)
    return Corrupt("not a catalog: its first 8 bytes are not the catalog's mark");
  const uint32_t body = Le32(p + 8);
  const uint32_t signature = Le32(p + 12);
  if (body > kMaxCatalogBodyLength)
    return Corrupt("a body of " + std::to_string(body) + " bytes, more than " +
                   std::to_string(kMaxCatalogBodyLength >> 20) + " MiB");
  if (signature == 0 || signature > kMaxCatalogSignatureLength)
    return Corrupt("a signature of " + std::to_string(signature) +
                   " bytes, not 1 to " + std::to_string(kMaxCatalogSignatureLength));
  prologue->bodyLength = body;
  prologue->signatureLength = signature;
  return Status::OK();
}

Status ParseCatalog(std::string_view bytes, Catalog* catalog) {
  ParseThreads threads;
  threads.decodedAtOnceFrom = kDecodedAtOnceFrom;
  threads.helpers = std::min(base::NumberOfUsableCores() - 1, kMostHelpers);
  threads.membersPerRun = kMembersPerRun;
  return internal::ParseCatalogWith(bytes, threads, catalog);
}

namespace internal {

Status ParseCatalogWith(std::string_view bytes, const ParseThreads& threads,
                        Catalog* catalog) {
  *catalog = Catalog();
  CatalogPrologue prologue;
  Status status = ParseCatalogPrologue(bytes, &prologue);
  if (!status.ok()) return status;
  const uint64_t signed_length = kCatalogPrologueLength + uint64_t{prologue.bodyLength};
  const uint64_t expected = signed_length + prologue.signatureLength;
  if (bytes.size() != expected)
    return Corrupt("the prologue announces " + std::to_string(expected) +
                   " bytes of body and signature, and " + std::to_string(bytes.size()) +
                   " were read");
  Catalog parsed;
  try {
    status = CatalogParser(bytes.substr(kCatalogPrologueLength, prologue.bodyLength),
                           &parsed, threads)
                 .Parse();
  } catch (const std::bad_alloc&) {
    status = Status::Error(Status::Code::kResourceExhausted,
                           "out of memory for the catalog's index");
  }
  if (!status.ok()) return status;
  parsed.signedLength = static_cast<int64_t>(signed_length);
  PlaceTrees(static_cast<int64_t>(expected), &parsed);
  *catalog = std::move(parsed);
  return Status::OK();
}

}  // namespace internal

Status SerializeCatalog(const CatalogContent& content, uint32_t signature_length,
                        std::string* bytes) {
  bytes->clear();
  // Lengths that would not fit their fields, which the parse of what was
  // written could not tell.
  Status fault = WidthFault(content);
  if (!fault.ok()) return fault;
  std::string body;
  AppendLe(kCatalogFormatVersion, 4, &body);
  AppendLe(content.chunkSize, 4, &body);
  AppendLe(content.sequence, 8, &body);
  const auto append_string16 = [&body](const std::string& text) {
    AppendLe(text.size(), 2, &body);
    body += text;
  };
  for (const std::string* text : {&content.uid, &content.name, &content.version})
    append_string16(*text);
  AppendLe(content.files.size(), 4, &body);
  for (const CatalogEntry& file : content.files) {
    append_string16(file.name);
    body.push_back(file.isArchive ? 1 : 0);
    AppendLe(file.size, 8, &body);
    body += file.digest;
    if (!file.isArchive) continue;
    AppendLe(file.members.size(), 4, &body);
    for (const CatalogMember& member : file.members) {
      AppendLe(member.name.size(), 1, &body);
      body += member.name;
      AppendLe(member.dataOffset, 4, &body);
      AppendLe(member.size, 4, &body);
    }
  }
  std::string out(reinterpret_cast<const char*>(kCatalogMagic), sizeof kCatalogMagic);
  AppendLe(body.size(), 4, &out);
  AppendLe(signature_length, 4, &out);
  out += body;
  // What does not parse back is refused, so that writer and reader cannot
  // disagree.
  Catalog check;
  Status status = ParseCatalog(out + std::string(signature_length, '\0'), &check);
  if (status.ok()) *bytes = std::move(out);
  return status;
}

CatalogContent ContentOf(const Catalog& catalog) {
  CatalogContent content;
  content.chunkSize = catalog.chunkSize;
  content.sequence = catalog.sequence;
  content.uid = catalog.uid;
  content.name = catalog.name;
  content.version = catalog.version;
  for (const CatalogFile& file : catalog.files) {
    CatalogEntry entry;
    entry.name = file.name;
    entry.isArchive = file.isArchive;
    entry.size = file.size;
    entry.digest = file.digest;
    if (file.index) {
      for (const TarEntry& member : file.index->entries()) {
        entry.members.push_back(
            {std::string(file.index->NameOf(member)), member.dataOffset,
             static_cast<uint32_t>(member.size)});
      }
    }
    content.files.push_back(std::move(entry));
  }
  return content;
}

}  // namespace tolvane
