/*
 * Measures packages signed as a whole by a catalog and compares load time, memory and reads with
 * set limits. WriteCatalogData derives two packages from the big and small ones that must already
 * lie under the same root. BenchCatalog then runs the sections one after another; each prints its
 * figures and returns how many targets it missed, and the sum is the result. Loads run in child
 * processes, while memory and reads are measured in this one. Timed comparisons take their two
 * sides in turn within each repetition and then work on medians.
 */
#include "catalog_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "authoring/catalog_writer.h"
#include "authoring/rsa_private_key.h"
#include "base/bind.h"
#include "base/digest.h"
#include "base/file.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/utf_string_conversions.h"
#include "bench_data.h"
#include "bench_stats.h"
#include "biz/tolvane.h"
#include "child_process.h"
#include "forked_load.h"
#include "process_memory.h"
#include "section_report.h"
#include "sign/catalog_format.h"
#include "tar/tar_archive.h"

namespace tolvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An odd count makes the median one of the measured values: the fourth smallest of seven here, the
// second of three for memory.
constexpr int kRepetitions = 7;
constexpr int kMemoryRepetitions = 3;
// Short enough to switch between the kinds often, long enough to spread the cost of the two clock
// calls over up to 256 operations.
constexpr std::size_t kSlice = 256;
constexpr uint32_t kSeed = 42;
// The catalogs are written with this chunk size, and the group hash count and the bare read loop
// work in it too, so they have to change together.
constexpr uint32_t kChunk = kDefaultChunkSize;

// The targets.
constexpr double kBigLoadVsOpenssl = 0.05;
// The limits named "Vs" are ratios of our time to the reference's, and a figure has to be at most
// its limit.
constexpr double kSmallLoadVsTar = 0.1;
constexpr double kSmallReadsVsToday = 3;
constexpr double kLargeReadsVsBare = 1.2;
// Heap bytes per member, with the names and the group hashes left out.
constexpr double kBytesPerMember = 64;
// A percentage, not a fraction: BenchMemory multiplies the share by 100 before comparing.
constexpr double kTreeSharePercent = 0.5;

fs::path BigFolder(const fs::path& root) { return root / "catalog-big"; }
fs::path SmallFolder(const fs::path& root) { return root / "catalog-small"; }

// A package folder signed as a whole around the archive of `first_format`:
// the archive linked (copied where links fail), its SIGN.json, a catalog.
bool WriteCatalogPackage(const fs::path& first_format, const fs::path& folder,
                         const std::string& archive,
                         const authoring::RsaPrivateKey& key, std::string* error) {
  // Clears what an earlier run left, since a link cannot be made over an existing file. The error
  // code is not tested here; the link call below overwrites it.
  std::error_code failed;
  fs::remove_all(folder, failed);
  fs::create_directories(folder);
  // A hard link shares the data with the first package, so a 1 GiB archive takes no second
  // gigabyte and the raw signature made for it still fits. If linking fails, the copy's own result
  // replaces the error.
  fs::create_hard_link(first_format / archive, folder / archive, failed);
  if (failed) fs::copy_file(first_format / archive, folder / archive, failed);
  if (!failed) fs::copy_file(first_format / "SIGN.json", folder / "SIGN.json", failed);
  if (failed) {
    *error = folder.string() + ": " + failed.message();
    return false;
  }
  authoring::CatalogSpec spec;
  spec.uid = "bench";
  spec.name = "Bench";
  spec.version = "1";
  spec.sequence = 1;
  spec.chunkSize = kChunk;
  spec.files = {archive};
  const base::Status written = authoring::WriteCatalog(folder, spec, key);
  if (!written.ok()) *error = folder.string() + ": " + written.ToString();
  return written.ok();
}

// Draws with replacement, so a member can come up several times and another not at all. The fixed
// seed gives the same order for the same arguments. `members` must be at least 1, or the range
// would be empty.
std::vector<int> RandomOrder(int members, int reads) {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> pick(0, members - 1);
  std::vector<int> order;
  for (int i = 0; i < reads; ++i) order.push_back(pick(random));
  return order;
}

// Runs each kind `count` times in alternating slices, so that a noisy
// neighbour slows all alike; seconds per repetition, per kind.
std::vector<std::vector<double>> Alternate(
    std::size_t count, const std::vector<std::function<void(std::size_t)>>& kinds) {
  // Indexed by kind, then by repetition; callers rely on the order in which they passed the kinds.
  std::vector<std::vector<double>> seconds(kinds.size());
  for (int rep = 0; rep < kRepetitions; ++rep) {
    std::vector<double> total(kinds.size(), 0);
    // Every kind runs the same index range before the next range starts. With a count of 1000 the
    // slices are 0 to 255, 256 to 511, 512 to 767 and 768 to 999; a count of 256 or less is one
    // slice per kind.
    for (std::size_t first = 0; first < count; first += kSlice) {
      const std::size_t last = std::min(count, first + kSlice);
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        const Clock::time_point start = Clock::now();
        for (std::size_t i = first; i < last; ++i) kinds[k](i);
        // Adds up the slices of one repetition, so a total covers all `count` operations but not
        // the time spent in the other kinds.
        total[k] += Seconds(start);
      }
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) seconds[k].push_back(total[k]);
  }
  return seconds;
}

// A package loaded through the interface, with its checks on, as a host
// loads it.
std::unique_ptr<Tolvane> LoadChecked(const fs::path& folder) {
  // The result is a local that is tested right after Load, so Load has to run the callback before
  // it returns. A failed load is reported on stderr and the package is still returned, so the
  // pointer is never null.
  auto package = std::make_unique<Tolvane>();
  ITolvane& host_view = *package;
  host_view.SetRootPath(base::SysUTF8ToWide(folder.string()));
  OpResult result;
  host_view.Load(base::BindRepeating(
      [](OpResult* out, OpResult r) { *out = std::move(r); }, &result));
  if (result.code != kResultOk)
    std::fprintf(stderr, "load of %s failed: %s\n", folder.c_str(), result.message.c_str());
  return package;
}

// --- Load -------------------------------------------------------------------

int BenchLoad(const std::string& label, const fs::path& folder,
              const std::vector<std::string>& reference, double limit) {
  std::vector<double> ours, theirs, bytes_read;
  // Each repetition loads once and runs the reference command once, so that both sides meet
  // similar conditions on the machine.
  for (int rep = 0; rep < kRepetitions; ++rep) {
    const ChildLoad load = LoadInChild(folder, false);
    ours.push_back(load.seconds);
    // A negative count is left out of the median, and if no repetition gives a count the figure is
    // not printed at all.
    if (load.bytesRead >= 0) bytes_read.push_back(load.bytesRead);
    const ChildRun run = RunChild(reference);
    if (!run.ok) std::fprintf(stderr, "%s: %s failed\n", label.c_str(), reference[0].c_str());
    theirs.push_back(run.seconds);
  }
  PrintFigure(label + "_tolvane_load", Median(ours) * 1e3, "ms");
  PrintFigure(label + "_reference", Median(theirs) * 1e3, "ms");
  if (!bytes_read.empty())
    PrintFigure(label + "_bytes_read", Median(bytes_read) / (1 << 20), "MiB");
  const double ratio = PrintMedianRatio(label + "_load_vs_reference", ours, theirs);
  return PrintTargetAtMost(label + "_load_vs_reference", ratio, limit) ? 0 : 1;
}

// --- Memory -----------------------------------------------------------------

// What a loaded package keeps beside its members' names: per member, with
// the group hashes counted apart, against the archive's size.
int BenchMemory(const std::string& label, const fs::path& folder,
                const std::string& archive, int members,
                const std::function<std::string(int)>& name) {
  double name_bytes = 0;
  for (int i = 0; i < members; ++i) name_bytes += static_cast<double>(name(i).size());
  const double archive_bytes = static_cast<double>(fs::file_size(folder / archive));
  std::vector<double> per_member, reported;
  double groups = 0;
  for (int rep = 0; rep < kMemoryRepetitions; ++rep) {
    // The order matters: the heap is read right before and right after the load, and the index
    // below is opened only then, so its own memory does not count as the package's.
    const double before = HeapBytesInUse();
    const std::unique_ptr<Tolvane> package = LoadChecked(folder);
    const double grown = HeapBytesInUse() - before;
    // The group hashes: one per 16 chunks of the members' data.
    uint64_t chunks = 0;
    TarArchive index;
    index.Open((folder / archive).string(), TarArchive::kRegularFileMask);
    index.ForEachMember([&](std::string_view, const TarEntry& entry) {
      // Rounds up per member, as chunks do not span members: one byte more than a chunk counts as
      // two, and an empty member as none.
      chunks += (static_cast<uint64_t>(entry.size) + kChunk - 1) / kChunk;
    });
    // Rounds up again over the whole archive. With 16 leaves to a group, 100 chunks make (100 +
    // 15) / 16 = 7 hashes.
    groups = static_cast<double>((chunks + kLeavesPerGroup - 1) / kLeavesPerGroup *
                                 kTreeHashLength);
    // Taken from heap growth, so it includes whatever else the load left allocated. This is the
    // figure held to the target; the package's own count is printed beside it for comparison.
    per_member.push_back((grown - name_bytes - groups) / members);
    reported.push_back(
        (static_cast<double>(package->MemberTableOverheadBytes()) - groups) / members);
  }
  const double share = groups / archive_bytes * 100;
  PrintFigure(label + "_per_member", Median(per_member), "B");
  PrintFigure(label + "_per_member_reported", Median(reported), "B");
  PrintFigure(label + "_group_hashes_share", share, "%");
  int missed = 0;
  if (!PrintTargetAtMost(label + "_per_member", Median(per_member), kBytesPerMember)) ++missed;
  if (!PrintTargetAtMost(label + "_group_hashes_share", share, kTreeSharePercent)) ++missed;
  return missed;
}

// --- Reads ------------------------------------------------------------------

// Reads of the small members through SyncGetContext, signed as a whole and
// in the first format.
int BenchSmallReads(const fs::path& whole, const fs::path& first_format, int members,
                    int reads) {
  const std::unique_ptr<Tolvane> checked = LoadChecked(whole);
  const std::unique_ptr<Tolvane> today = LoadChecked(first_format);
  ITolvane& checked_view = *checked;
  ITolvane& today_view = *today;
  std::vector<base::WideString> names;
  // Names are converted before timing starts, so the conversion is not charged to the reads.
  for (int i = 0; i < members; ++i) names.push_back(base::SysUTF8ToWide(SmallMemberName(i)));
  const std::vector<int> order = RandomOrder(members, reads);
  std::size_t failures = 0;
  // The output string is new for each read, so its allocation is part of the time on both sides.
  // Failures are summed over both packages and all repetitions; they are printed but do not change
  // the result.
  const auto read = [&](ITolvane& package, std::size_t i) {
    std::string out;
    if (package.SyncGetContext(names[static_cast<std::size_t>(order[i])], out).code !=
        kResultOk)
      ++failures;
  };
  // The first format comes first, so seconds[0] is the reference and seconds[1] the package signed
  // as a whole. Both read the same members in the same order.
  const auto seconds =
      Alternate(order.size(), {[&](std::size_t i) { read(today_view, i); },
                               [&](std::size_t i) { read(checked_view, i); }});
  if (failures != 0) std::fprintf(stderr, "%zu small reads failed\n", failures);
  const double n = static_cast<double>(order.size());
  PrintFigure("catalog_sync_1k_reads", n, "reads");
  // Seconds for a whole repetition become nanoseconds per read: 0.5 s over 1000000 reads is 500
  // ns.
  PrintFigure("catalog_sync_1k_first_format", Median(seconds[0]) * 1e9 / n, "ns/read");
  PrintFigure("catalog_sync_1k_signed_whole", Median(seconds[1]) * 1e9 / n, "ns/read");
  const double ratio =
      PrintMedianRatio("catalog_sync_1k_vs_first_format", seconds[1], seconds[0]);
  return PrintTargetAtMost("catalog_sync_1k_vs_first_format", ratio, kSmallReadsVsToday)
             ? 0
             : 1;
}

// Memory from the aligned operator new[] has to go back through the operator delete[] of the same
// alignment, which the default deleter would not call.
struct AlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{4096}); }
};

// Reads of the 1 MiB members through SyncGetContext, against a bare loop of
// pread into a page-aligned buffer and SHA-256 over each of their chunks:
// the least a checked read of them can do.
int BenchLargeReads(const fs::path& whole, const std::string& archive, int members,
                    int reads) {
  const std::unique_ptr<Tolvane> checked = LoadChecked(whole);
  ITolvane& checked_view = *checked;
  TarArchive index;
  index.Open((whole / archive).string(), TarArchive::kRegularFileMask);
  const base::File file(base::FilePath::FromUTF8Unsafe((whole / archive).string()));
  std::vector<base::WideString> names;
  // These point into `index`, which therefore has to stay open and unchanged while the reads run.
  std::vector<const TarEntry*> entries;
  for (int i = 0; i < members; ++i) {
    names.push_back(base::SysUTF8ToWide(BigMemberName(i)));
    entries.push_back(index.Find(BigMemberName(i)));
  }
  const std::unique_ptr<unsigned char[], AlignedDelete> buffer(
      new (std::align_val_t{4096}) unsigned char[kChunk]);
  base::Digester digester(base::DigestAlgorithm::kSHA256);
  const std::vector<int> order = RandomOrder(members, reads);
  std::size_t failures = 0;
  const auto bare = [&](std::size_t i) {
    const TarEntry& entry = *entries[static_cast<std::size_t>(order[i])];
    unsigned char hash[32];
    // One read and one hash per chunk, the last one cut to what remains of the member. The
    // digester is reused, so FinishInto has to leave it ready for the next chunk. The hash is
    // compared with nothing; only the work of making it counts.
    for (uint32_t at = 0; at < static_cast<uint32_t>(entry.size); at += kChunk) {
      const std::size_t n = std::min<std::size_t>(kChunk, static_cast<uint32_t>(entry.size) - at);
      std::size_t got = 0;
      // The sum is made in 64 bits, because an offset inside a large archive can pass what 32 bits
      // hold.
      if (!file.ReadAt(int64_t{entry.dataOffset} + at, buffer.get(), n, &got).ok()) ++failures;
      digester.Update(buffer.get(), got);
      digester.FinishInto(hash);
    }
  };
  const auto ours = [&](std::size_t i) {
    std::string out;
    if (checked_view.SyncGetContext(names[static_cast<std::size_t>(order[i])], out).code !=
        kResultOk)
      ++failures;
  };
  // Here the bare loop is seconds[0] and our reads are seconds[1]. With 4096 reads the two swap
  // every 256, 16 slices to a repetition.
  const auto seconds = Alternate(order.size(), {bare, ours});
  if (failures != 0) std::fprintf(stderr, "%zu large reads failed\n", failures);
  const double n = static_cast<double>(order.size());
  PrintFigure("catalog_sync_1m_reads", n, "reads");
  PrintFigure("catalog_sync_1m_bare_pread_sha256", Median(seconds[0]) * 1e6 / n, "us/read");
  PrintFigure("catalog_sync_1m_signed_whole", Median(seconds[1]) * 1e6 / n, "us/read");
  const double ratio = PrintMedianRatio("catalog_sync_1m_vs_bare", seconds[1], seconds[0]);
  return PrintTargetAtMost("catalog_sync_1m_vs_bare", ratio, kLargeReadsVsBare) ? 0 : 1;
}

}  // namespace

// WriteBenchData has to have filled `root` first, as both packages link or copy their archives
// from there. The second is not started if the first fails, so `*error` tells of the first
// failure.
bool WriteCatalogData(const fs::path& root, const std::string& private_key_pem,
                      std::string* error) {
  std::unique_ptr<authoring::RsaPrivateKey> key;
  const base::Status loaded = authoring::RsaPrivateKey::Load(private_key_pem, &key);
  if (!loaded.ok()) {
    *error = loaded.ToString();
    return false;
  }
  const BenchPaths paths(root);
  return WriteCatalogPackage(paths.big(), BigFolder(root), BigArchiveName(), *key, error) &&
         WriteCatalogPackage(paths.small(), SmallFolder(root), SmallArchiveName(), *key,
                             error);
}

// `scale` has to be the one the data was written with: the layout's member counts become the names
// that the memory and read sections look up. The limits do not change with the scale. At most
// eight targets can be missed: two for loads, four for memory and two for reads.
int BenchCatalog(const fs::path& root, const std::string& public_pem_path, double scale) {
  const BenchPaths paths(root);
  const BenchLayout layout = BenchLayout::ForScale(scale);
  const fs::path big = BigFolder(root);
  const fs::path small = SmallFolder(root);
  PrintFigure("catalog_bytes_1g", static_cast<double>(fs::file_size(big / kCatalogFileName)),
              "B");
  PrintFigure("catalog_bytes_100k",
              static_cast<double>(fs::file_size(small / kCatalogFileName)), "B");
  int missed = 0;
  // The raw signature was made for the first format's archive and is valid here because this
  // package holds the same bytes.
  missed += BenchLoad("catalog_load_1g", big,
                      {"openssl", "dgst", "-sha1", "-verify", public_pem_path, "-signature",
                       paths.RawSignature(BigArchiveName()).string(),
                       (big / BigArchiveName()).string()},
                      kBigLoadVsOpenssl);
  missed += BenchLoad("catalog_load_100k", small,
                      {"tar", "-tf", (small / SmallArchiveName()).string()}, kSmallLoadVsTar);
  missed += BenchMemory("catalog_memory_100k", small, SmallArchiveName(), layout.smallMembers,
                        SmallMemberName);
  missed += BenchMemory("catalog_memory_1g", big, BigArchiveName(), layout.bigMembers,
                        BigMemberName);
  // The floors keep small scales from timing too few reads. At 0.125 there are 125000 small reads,
  // and 512 large ones below.
  missed += BenchSmallReads(small, paths.small(), layout.smallMembers,
                            std::max(1000, static_cast<int>(1000000 * scale)));
  missed += BenchLargeReads(big, BigArchiveName(), layout.bigMembers,
                            std::max(64, static_cast<int>(4096 * scale)));
  return missed;
}

}  // namespace tolvane::bench
