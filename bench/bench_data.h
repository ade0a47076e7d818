// The benchmark's data: signed packages of known shapes, written straight to
// disk (the large archives never sit in memory), and the raw signatures and
// key that the reference tools check the same files with.
#ifndef TOLVANE_BENCH_BENCH_DATA_H_
#define TOLVANE_BENCH_BENCH_DATA_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::bench {

// Sizes at a given scale (1 is the full benchmark; 0.125 suits two cores).
struct BenchLayout {
  static constexpr int kManyArchives = 64;
  static constexpr int kManyMembersEach = 16;

  static BenchLayout ForScale(double scale);

  double scale = 1;
  int bigMembers = 0;    // 1 MiB members of the one large archive.
  int partMembers = 0;   // 1 MiB members of each of the eight archives.
  int smallMembers = 0;  // ~1 KiB members of the index archive.
  int quadMembers = 0;   // ~1 KiB members of each of four archives.
  int collideMembers = 0;  // Empty members of each name-flood archive.
  // The one member of the fetch-memory package; the same at every scale,
  // since its figures are ratios to its size.
  static constexpr std::size_t kFiftyBytes = std::size_t{50} << 20;
};

// Package folders and names under the data folder.
struct BenchPaths {
  explicit BenchPaths(std::filesystem::path root);

  std::filesystem::path big() const { return root / "big"; }
  std::filesystem::path eight() const { return root / "eight"; }
  std::filesystem::path small() const { return root / "small"; }
  std::filesystem::path quad() const { return root / "quad"; }
  std::filesystem::path many() const { return root / "many"; }
  std::filesystem::path collide() const { return root / "collide"; }
  std::filesystem::path ordinary() const { return root / "ordinary"; }
  std::filesystem::path fifty() const { return root / "fifty"; }
  // The raw signature of a package file, for openssl.
  std::filesystem::path RawSignature(const std::string& archive) const;

  std::filesystem::path root;
};

std::string BigArchiveName();
std::string PartArchiveName(int part);  // part 0 to 7
std::string SmallArchiveName();
std::string QuadArchiveName(int quarter);  // 0 to 3
std::string ManyArchiveName(int archive);  // 0 to 63
std::string CollideArchiveName();   // In collide(): the flood of names.
std::string OrdinaryArchiveName();  // In ordinary(): as many plain names.
std::string FiftyArchiveName();

std::string BigMemberName(int member);
std::string PartMemberName(int part, int member);
std::string SmallMemberName(int member);
std::string QuadMemberName(int quarter, int member);
// The member looked for in the package of many archives: in the last one.
std::string ManyTargetName();
std::string FiftyMemberName();

// How many slots the member table the loader used to have would give
// `names` names: a power of two, at least 8, at most three in four taken.
// That table probed linearly from the slot an unseeded std::hash chose.
std::size_t OldSchemeSlotCount(std::size_t names);
// The first `count` names "res/c/XXXXXXXX.png" (hexadecimal counter) whose
// unseeded std::hash puts them in the first 1/128 of OldSchemeSlotCount
// slots, so that the old table would have crowded them into one run.
std::vector<std::string> CollidingNames(int count);

// Writes every package of `layout` under `paths.root`, signed with the
// private key `private_key_pem`. False with `*error` set on failure.
bool WriteBenchData(const BenchPaths& paths, const BenchLayout& layout,
                    const std::string& private_key_pem, std::string* error);

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_BENCH_DATA_H_
