/*
 * Generates signed tar packages whose member names, sizes and bytes come from counters and fixed
 * seeds. WriteBenchData makes a member list per archive and hands it to a PackageBuilder, which
 * streams the archive to disk through ArchiveStream. The bytes are hashed on their way out, so the
 * digest can be signed without reading the file back. Signatures gather in the builder until its
 * Finish writes them out as one list, so Finish has to follow the last AddArchive. The public name
 * functions let a reader rebuild a member's name from its index alone.
 */
#include "bench_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "authoring/package_signer.h"
#include "authoring/sign_list_writer.h"
#include "authoring/tar_writer.h"
#include "base/base64.h"
#include "base/sha1.h"

namespace tolvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kTarBlock = 512;
constexpr std::size_t kEndBlocks = 2;
constexpr std::size_t kSmallBase = 768;    // ~1 KiB members: 768 to 1279 bytes.
constexpr std::size_t kSmallSpread = 512;
constexpr char kSignListName[] = "SIGN.json";
constexpr std::size_t kOldMinSlots = 8;
// Colliding names take the first 1/128 of the old table's slots: about 128
// candidates hashed per name kept.
constexpr std::size_t kCollideWindowShare = 128;

// "res/X/" + eight hexadecimal digits of `counter` + ".png", written into
// `name` (which keeps its capacity from call to call).
void CounterName(char kind, uint32_t counter, std::string* name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  name->assign("res/?/00000000.png");
  (*name)[4] = kind;
  // Fills the eight digits from the right, index 13 down to 6, taking the lowest four bits each
  // time. A counter of 0x1a2 with kind 'o' gives "res/o/000001a2.png".
  for (int digit = 7; digit >= 0; --digit, counter >>= 4)
    (*name)[6 + digit] = kDigits[counter & 0xf];
}

// Formats with a single conversion ignore `b`. Names longer than 127 characters would be cut off
// by snprintf.
std::string Numbered(const char* format, int a, int b = 0) {
  char name[128];
  std::snprintf(name, sizeof(name), format, a, b);
  return name;
}

// Fast, fixed-seed bytes: the content only has to be the same every run.
class ByteSource {
 public:
  // The low bit is forced on because an all-zero state would stay zero through every shift and xor
  // in Fill.
  explicit ByteSource(uint64_t seed) : state_(seed | 1) {}
  void Fill(char* out, std::size_t size) {
    // Each step makes eight bytes, and the last copy is cut to what is left: 13 bytes take two
    // steps, of 8 and 5 bytes. The unused bytes of a step are dropped, so how a request is split
    // can change the bytes that follow.
    for (std::size_t i = 0; i < size; i += sizeof(uint64_t)) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      std::memcpy(out + i, &state_, std::min(sizeof(uint64_t), size - i));
    }
  }
  // A value from 0 to `bound` - 1; `bound` must not be zero. Each call moves the state on by one
  // step.
  std::size_t Below(std::size_t bound) {
    char bytes[sizeof(uint64_t)];
    Fill(bytes, sizeof(bytes));
    uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return static_cast<std::size_t>(value % bound);
  }

 private:
  uint64_t state_;
};

// Streams one archive to disk, hashing every byte written.
class ArchiveStream {
 public:
  explicit ArchiveStream(const fs::path& path)
      : out_(path, std::ios::binary | std::ios::trunc), data_(kMiB) {}

  void Add(const std::string& name, std::size_t size, ByteSource* bytes) {
    Write(authoring::MakeTarHeader(name, '0', size));
    // Works through one reused 1 MiB buffer, so memory use does not grow with the member. An empty
    // member skips the loop and gets a header only.
    for (std::size_t left = size; left > 0;) {
      const std::size_t piece = std::min(left, data_.size());
      bytes->Fill(data_.data(), piece);
      Write(data_.data(), piece);
      left -= piece;
    }
    // Tar data fills whole 512-byte blocks. A size of 768 leaves 256 over and needs 256 bytes of
    // padding; the outer remainder turns the 512 that a size of 1024 would give into 0.
    const std::size_t padding = (kTarBlock - size % kTarBlock) % kTarBlock;
    Write(std::string(padding, '\0'));
  }

  // Closes the archive; the SHA-1 of the whole file, or empty on failure.
  std::string Finish() {
    // Two zero blocks mark the end of a tar archive, and they are hashed like the rest because the
    // signature covers the whole file.
    Write(std::string(kEndBlocks * kTarBlock, '\0'));
    // Closing flushes what is still buffered, so a failure there, like one in an earlier write,
    // shows in the stream state tested next.
    out_.close();
    return out_ ? hasher_.Finish() : std::string();
  }

 private:
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  void Write(const char* data, std::size_t size) {
    out_.write(data, static_cast<std::streamsize>(size));
    hasher_.Update(data, size);
  }

  std::ofstream out_;
  std::vector<char> data_;
  base::SHA1Hasher hasher_;
};

struct Member {
  std::string name;
  std::size_t size;
};

// One package folder: its archives, signed in SIGN.json, and each raw
// signature beside the data for the reference tools.
class PackageBuilder {
 public:
  PackageBuilder(const BenchPaths& paths, fs::path folder,
                 const authoring::PackageSigner& signer)
      : paths_(paths), folder_(std::move(folder)), signer_(signer) {
    fs::create_directories(folder_);
  }

  bool AddArchive(const std::string& name, const std::vector<Member>& members,
                  uint64_t seed, std::string* error) {
    // One source runs on through all members of the archive, so a member's bytes depend on the
    // sizes of those before it as well as on the seed.
    ByteSource bytes(seed);
    ArchiveStream archive(folder_ / name);
    for (const Member& member : members) archive.Add(member.name, member.size, &bytes);
    const std::string digest = archive.Finish();
    // An empty digest means the archive was not written properly, so it is not signed and takes
    // the same error path as a failed signing.
    const auto signature = digest.empty() ? std::nullopt : signer_.SignDigest(digest);
    if (!signature) {
      *error = "cannot write or sign " + (folder_ / name).string();
      return false;
    }
    // The file is named after the archive alone, so archive names have to differ between packages
    // too, and the signatures folder must already exist.
    std::ofstream raw(paths_.RawSignature(name), std::ios::binary);
    raw << *signature;
    signatures_[name] = base::Base64Encode(*signature);
    return static_cast<bool>(raw);
  }

  bool Finish(std::string* error) {
    std::ofstream list(folder_ / kSignListName, std::ios::binary);
    list << authoring::MakeSignListJson(signatures_);
    if (!list) *error = "cannot write " + (folder_ / kSignListName).string();
    return static_cast<bool>(list);
  }

 private:
  // The paths and the signer are held by reference and have to outlive the builder.
  const BenchPaths& paths_;
  fs::path folder_;
  const authoring::PackageSigner& signer_;
  authoring::SignatureTable signatures_;
};

// `name` is called with the group and the member's index; the group tells apart the archives of
// one package.
std::vector<Member> LargeMembers(int count, std::string (*name)(int, int),
                                 int group) {
  std::vector<Member> members;
  for (int i = 0; i < count; ++i) members.push_back({name(group, i), kMiB});
  return members;
}

std::vector<Member> SmallMembers(int count, std::string (*name)(int, int),
                                 int group, ByteSource* sizes) {
  std::vector<Member> members;
  for (int i = 0; i < count; ++i)
    members.push_back({name(group, i), kSmallBase + sizes->Below(kSmallSpread)});
  return members;
}

// BigName and SmallName adapt one-argument name functions to the form the list helpers call. They
// drop the group, since their packages hold a single archive.
std::string BigName(int, int member) { return BigMemberName(member); }
std::string SmallName(int, int member) { return SmallMemberName(member); }
std::string ManyName(int archive, int member) {
  return Numbered("m%02d/%02d.txt", archive, member);
}

std::vector<Member> EmptyMembers(const std::vector<std::string>& names) {
  std::vector<Member> members;
  for (const std::string& name : names) members.push_back({name, 0});
  return members;
}

std::vector<std::string> OrdinaryNames(int count) {
  std::vector<std::string> names(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    CounterName('o', static_cast<uint32_t>(i), &names[static_cast<std::size_t>(i)]);
  return names;
}

// Rounds to the nearest whole number but never goes below 1, so a tiny scale still gives each
// archive a member. At 0.125, 1024 becomes 128 and 100000 becomes 12500.
int Scaled(int full, double scale) {
  return std::max(1, static_cast<int>(std::lround(full * scale)));
}

}  // namespace

BenchLayout BenchLayout::ForScale(double scale) {
  BenchLayout layout;
  layout.scale = scale;
  layout.bigMembers = Scaled(1024, scale);
  layout.partMembers = Scaled(128, scale);
  layout.smallMembers = Scaled(100000, scale);
  // Four archives together hold about as many members as the small one: 25000 each at full scale,
  // 3125 each at 0.125.
  layout.quadMembers = std::max(1, layout.smallMembers / 4);
  layout.collideMembers = Scaled(262144, scale);
  return layout;
}

BenchPaths::BenchPaths(fs::path root_folder) : root(std::move(root_folder)) {}

fs::path BenchPaths::RawSignature(const std::string& archive) const {
  return root / "signatures" / (archive + ".sig");
}

std::string BigArchiveName() { return "big.tar"; }
std::string PartArchiveName(int part) { return Numbered("part%d.tar", part); }
std::string SmallArchiveName() { return "small.tar"; }
std::string QuadArchiveName(int quarter) { return Numbered("quad%d.tar", quarter); }
std::string ManyArchiveName(int archive) { return Numbered("many%02d.tar", archive); }
std::string CollideArchiveName() { return "collide.tar"; }
std::string OrdinaryArchiveName() { return "ordinary.tar"; }
std::string FiftyArchiveName() { return "fifty.tar"; }

std::string BigMemberName(int member) { return Numbered("big/%04d.bin", member); }
std::string PartMemberName(int part, int member) {
  return Numbered("part%d/%04d.bin", part, member);
}
std::string SmallMemberName(int member) {
  return Numbered("res/icons/%06d.png", member);
}
std::string QuadMemberName(int quarter, int member) {
  return Numbered("quad%d/icons/%06d.png", quarter, member);
}
std::string ManyTargetName() {
  return ManyName(BenchLayout::kManyArchives - 1,
                  BenchLayout::kManyMembersEach - 1);
}
std::string FiftyMemberName() { return "big/fifty.bin"; }

std::size_t OldSchemeSlotCount(std::size_t names) {
  // Doubles until `names` fill at most three quarters of the slots. Six names fit in 8 slots (24
  // is not below 24), seven need 16, and 262144 need 524288.
  std::size_t slots = kOldMinSlots;
  while (slots * 3 < names * 4) slots *= 2;
  return slots;
}

std::vector<std::string> CollidingNames(int count) {
  const std::size_t slots = OldSchemeSlotCount(static_cast<std::size_t>(count));
  // At least one slot, because fewer than 128 slots would divide down to an empty window and the
  // search below would find nothing. With 524288 slots the window is 4096.
  const std::size_t window = std::max<std::size_t>(1, slots / kCollideWindowShare);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  std::string name;
  // Stops when the reserved space is full, so push_back never reallocates. The result depends on
  // the standard library's std::hash as well as on `count`.
  for (uint32_t counter = 0; names.size() < names.capacity(); ++counter) {
    CounterName('c', counter, &name);
    // The slot count is a power of two, so masking with `slots` - 1 gives the home slot.
    if ((std::hash<std::string_view>()(name) & (slots - 1)) < window)
      names.push_back(name);
  }
  return names;
}

bool WriteBenchData(const BenchPaths& paths, const BenchLayout& layout,
                    const std::string& private_key_pem, std::string* error) {
  const auto signer = authoring::PackageSigner::FromPrivateKeyPem(private_key_pem);
  if (!signer) {
    *error = "not an RSA private key";
    return false;
  }
  fs::create_directories(paths.root / "signatures");
  // Sizes for the small, quad and many packages are drawn from this one sequence in that order, so
  // an added or moved draw shifts the sizes after it.
  ByteSource sizes(7);
  // Each archive takes the next seed in build order: big.tar gets 1, the eight parts 2 to 9,
  // small.tar 10. A new archive in the middle changes the content of those after it.
  uint64_t seed = 1;

  PackageBuilder big(paths, paths.big(), *signer);
  if (!big.AddArchive(BigArchiveName(), LargeMembers(layout.bigMembers, BigName, 0),
                      seed++, error) ||
      !big.Finish(error))
    return false;

  PackageBuilder eight(paths, paths.eight(), *signer);
  // At full scale, eight parts of 128 members hold the same 1 GiB of data as the 1024 members of
  // big.tar.
  for (int part = 0; part < 8; ++part) {
    if (!eight.AddArchive(PartArchiveName(part),
                          LargeMembers(layout.partMembers, PartMemberName, part),
                          seed++, error))
      return false;
  }
  if (!eight.Finish(error)) return false;

  PackageBuilder small(paths, paths.small(), *signer);
  if (!small.AddArchive(SmallArchiveName(),
                        SmallMembers(layout.smallMembers, SmallName, 0, &sizes),
                        seed++, error) ||
      !small.Finish(error))
    return false;

  PackageBuilder quad(paths, paths.quad(), *signer);
  for (int quarter = 0; quarter < 4; ++quarter) {
    if (!quad.AddArchive(QuadArchiveName(quarter),
                         SmallMembers(layout.quadMembers, QuadMemberName, quarter,
                                      &sizes),
                         seed++, error))
      return false;
  }
  if (!quad.Finish(error)) return false;

  PackageBuilder many(paths, paths.many(), *signer);
  for (int archive = 0; archive < BenchLayout::kManyArchives; ++archive) {
    if (!many.AddArchive(ManyArchiveName(archive),
                         SmallMembers(BenchLayout::kManyMembersEach, ManyName,
                                      archive, &sizes),
                         seed++, error))
      return false;
  }
  if (!many.Finish(error)) return false;

  PackageBuilder collide(paths, paths.collide(), *signer);
  if (!collide.AddArchive(CollideArchiveName(),
                          EmptyMembers(CollidingNames(layout.collideMembers)),
                          seed++, error) ||
      !collide.Finish(error))
    return false;

  // As many empty members as the colliding archive, with names of the same length, so that which
  // names they carry is what sets the two apart.
  PackageBuilder ordinary(paths, paths.ordinary(), *signer);
  if (!ordinary.AddArchive(OrdinaryArchiveName(),
                           EmptyMembers(OrdinaryNames(layout.collideMembers)),
                           seed++, error) ||
      !ordinary.Finish(error))
    return false;

  PackageBuilder fifty(paths, paths.fifty(), *signer);
  return fifty.AddArchive(FiftyArchiveName(),
                          {{FiftyMemberName(), BenchLayout::kFiftyBytes}}, seed++,
                          error) &&
         fifty.Finish(error);
}

}  // namespace tolvane::bench
