// tolvane_bench: measures the library beside reference tools and bare
// references on the same data, in one run, and prints `name: value unit`
// lines. Every ratio is the median of the ratios of several repetitions.
//
//   tolvane_bench generate DATA_DIR PRIVATE_KEY_PEM   writes the packages
//   tolvane_bench run DATA_DIR PUBLIC_KEY_PEM [SECTION...]
//       measures and prints; sections: load index sync async many collide
//       smallfiles signlist catalog (all)
//   tolvane_bench load PACKAGE_DIR                    one load (a child)
//   tolvane_bench load-unchecked PACKAGE_DIR          the same, checks off
//   tolvane_bench fetch PACKAGE_DIR MEMBER async|sync one read (a child)
//
// TOLVANE_BENCH_SCALE (default 1) scales every size and count; generate and
// run must see the same value.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bare_archive.h"
#include "bare_signature_check.h"
#include "base/bind.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/sys_info.h"
#include "base/ui_message_loop.h"
#include "base/utf_string_conversions.h"
#include "bench_data.h"
#include "bench_stats.h"
#include "biz/tar_loader.h"
#include "biz/tolvane.h"
#include "catalog_bench.h"
#include "child_process.h"
#include "forked_load.h"
#include "process_memory.h"
#include "section_report.h"
#include "sign_list_bench.h"
#include "small_files_bench.h"
#include "tar/member_name_hash.h"
#include "tar/tar_archive.h"
#include "task_queue_thread.h"

namespace tolvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Repetition counts for the median figures. Within a repetition the library and its references run
// one after the other, so each ratio pairs times taken close together.
constexpr int kLoadRepetitions = 5;
constexpr int kIndexRepetitions = 5;
constexpr int kPythonRepetitions = 3;
constexpr int kReadRepetitions = 5;
// Reads per turn before the synchronous benchmark switches between library and reference.
// 1,000,000 reads make 3906 full slices and a last one of 64.
constexpr std::size_t kReadSlice = 256;
// Library and reference alternate, so that a noisy neighbour slows both
// alike; the ratios are medians over these. TOLVANE_BENCH_FETCH_REPEATS
// asks for more.
constexpr int kAsyncRepetitions = 5;
constexpr int kMemoryRepetitions = 3;
constexpr int kParts = 8;
constexpr int kQuarters = 4;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kNsPerSecond = 1e9;
constexpr double kUsPerSecond = 1e6;
constexpr uint32_t kSeed = 42;
constexpr int kBusyReaders = 8;
// A reply later than this counts as never coming.
constexpr auto kReplyTimeout = std::chrono::seconds(10);
// Passed to python3 with -c, which makes the archive path that follows it sys.argv[1]. It prints
// each member's name, as the tar -tf runs do.
constexpr char kPythonListing[] =
    "import sys, tarfile\n"
    "with tarfile.open(sys.argv[1]) as t:\n"
    "    for m in t: print(m.name)\n";

// The environment can only raise the count: "9" gives 9, while "3", an unset variable or text that
// is no number (atoi gives 0) all give kAsyncRepetitions.
int FetchRepetitions() {
  const char* text = std::getenv("TOLVANE_BENCH_FETCH_REPEATS");
  return std::max(kAsyncRepetitions, text ? std::atoi(text) : 0);
}

// Truncates, but never goes below one, since callers divide by these counts and draw from ranges
// that must not be empty. 4096 at scale 0.1 gives 409; at 0.0001 the product is 0.4096, which
// would be 0 and becomes 1.
int Scaled(double full, double scale) {
  return std::max(1, static_cast<int>(full * scale));
}

// Medians of ratios, kept for the target check at the end.
std::map<std::string, double>& Ratios() {
  // A section that did not run leaves no entry, which is how PrintTargets knows to skip its
  // targets. A few absolute values are stored here beside the ratios, such as the peak growth in
  // MiB and the bytes per member.
  static std::map<std::string, double> ratios;
  return ratios;
}

// Prints the median of the ratios of paired repetitions and keeps it for
// the target check.
void PrintRatio(const std::string& name, const std::vector<double>& numerators,
                const std::vector<double>& denominators) {
  Ratios()[name] = PrintMedianRatio(name, numerators, denominators);
}

base::WideString Wide(const std::string& utf8) { return base::SysUTF8ToWide(utf8); }

std::string ReadText(const fs::path& path) {
  std::string text;
  base::ReadFileToString(base::FilePath::FromUTF8Unsafe(path.string()), &text);
  return text;
}

// A package loaded with its checks off, for the read figures.
std::unique_ptr<Tolvane> LoadPackage(const fs::path& folder) {
  auto package = std::make_unique<Tolvane>();
  package->SetRootPath(Wide(folder.string()));
  package->SetVerifySign(false);
  // The callback writes through a raw pointer to this local, which is read as soon as Load
  // returns, so the callback must have run by then.
  OpResult result;
  package->Load(base::BindRepeating(
      [](OpResult* out, OpResult r) { *out = std::move(r); }, &result));
  if (result.code != kResultOk)
    std::fprintf(stderr, "load of %s failed: %s\n", folder.c_str(),
                 result.message.c_str());
  // Returned even when the load failed; the message above is the only sign of it, and the caller's
  // reads then report their own errors.
  return package;
}

// --- One load in a child process -------------------------------------------

// Loads `folder` through the package interface, with its checks on or off,
// and prints the time, the peak resident growth, the code and the bytes read.
int LoadOnce(const fs::path& folder, bool checks) {
  Tolvane object;
  // Calls go through the interface, as a host's would, rather than directly on the concrete class.
  ITolvane& package = object;
  package.SetRootPath(Wide(folder.string()));
  package.SetVerifySign(checks);
  OpResult result;
  const auto report = base::BindRepeating(
      [](OpResult* out, OpResult r) { *out = std::move(r); }, &result);
  // The order matters here. The resident size is sampled first, then the peak mark is reset, so
  // that VmHWM read after the load is the load's own peak and not one left from start-up. The
  // difference of the two is the growth: 12 MiB before and a peak of 30 MiB print 18.
  const double host_mib = StatusMiB("VmRSS");
  ResetPeakResident();
  const double read_before = IoCounter("rchar");
  const Clock::time_point start = Clock::now();
  package.Load(report);
  // The clock is read before the counters, so that reading them is not part of the load's time.
  const double seconds = Seconds(start);
  const double read_after = IoCounter("rchar");
  const double peak_mib = StatusMiB("VmHWM");
  // One line of four fields: seconds, growth in MiB, result code, bytes read. A negative counter
  // means that none was available and prints -1, which BenchLoad recognises by its test for
  // bytesRead >= 0.
  std::printf("%.6f %.3f %d %.0f\n", seconds, peak_mib - host_mib, result.code,
              read_before < 0 ? -1.0 : read_after - read_before);
  if (result.code != kResultOk)
    std::fprintf(stderr, "load of %s: code %d %s\n", folder.c_str(), result.code,
                 result.message.c_str());
  return result.code == kResultOk ? 0 : 1;
}


// --- 1. Load with checks on -------------------------------------------------

void BenchLoad(const std::string& label, const fs::path& folder,
               const std::vector<std::string>& archives, const BenchPaths& paths,
               const std::string& public_pem_path, bool with_one_core) {
  // May come back empty, when the key gives no usable check. Each archive is then reported as
  // refused in the loop below instead of being verified through a null object.
  const auto bare = BareSignatureCheck::FromPublicKeyPem(ReadText(public_pem_path));
  // Signatures are read up front, so the bare loop's time covers the archives' verification and
  // not the reading of these files.
  std::vector<std::string> signatures;
  for (const std::string& archive : archives)
    signatures.push_back(ReadText(paths.RawSignature(archive)));

  double archive_bytes = 0;
  for (const std::string& archive : archives)
    archive_bytes += static_cast<double>(fs::file_size(folder / archive));

  std::vector<double> tolvane, growth, one_core, openssl, openssl_rss, native;
  std::vector<double> bytes_read, sizes;
  for (int rep = 0; rep < kLoadRepetitions; ++rep) {
    // Each load runs in a fresh child, so its peak memory and its read counter are not mixed with
    // what this process did before.
    const ChildLoad load = LoadInChild(folder, false);
    tolvane.push_back(load.seconds);
    growth.push_back(load.growthMiB);
    // Sizes grows only together with bytes_read, so the two stay paired one to one even if some
    // repetitions have no counter.
    if (load.bytesRead >= 0) {
      bytes_read.push_back(load.bytesRead);
      sizes.push_back(archive_bytes);
    }
    if (with_one_core) one_core.push_back(LoadInChild(folder, true).seconds);

    // The tool runs once per archive, one process after another. The times therefore add up, while
    // the memory figure is the largest single process: runs of 1 s at 6 MiB and 2 s at 7 MiB count
    // as 3 s and 7 MiB.
    double tool_seconds = 0, tool_rss = 0;
    for (std::size_t i = 0; i < archives.size(); ++i) {
      const ChildRun run = RunChild(
          {"openssl", "dgst", "-sha1", "-verify", public_pem_path, "-signature",
           paths.RawSignature(archives[i]).string(), (folder / archives[i]).string()});
      if (!run.ok) std::fprintf(stderr, "openssl refused %s\n", archives[i].c_str());
      tool_seconds += run.seconds;
      tool_rss = std::max(tool_rss, run.maxRssMiB);
    }
    openssl.push_back(tool_seconds);
    openssl_rss.push_back(tool_rss);

    // The same archives, checked one after another in this process, without the cost of starting a
    // program.
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < archives.size(); ++i)
      if (!bare || !bare->Verify((folder / archives[i]).string(), signatures[i]))
        std::fprintf(stderr, "bare check refused %s\n", archives[i].c_str());
    native.push_back(Seconds(start));
  }
  PrintFigure(label + "_tolvane_load", Median(tolvane), "s");
  PrintFigure(label + "_tolvane_peak_growth", Median(growth), "MiB");
  PrintFigure(label + "_openssl_verify", Median(openssl), "s");
  PrintFigure(label + "_openssl_max_rss", Median(openssl_rss), "MiB");
  PrintFigure(label + "_bare_loop", Median(native), "s");
  PrintRatio(label + "_load_vs_openssl", tolvane, openssl);
  PrintRatio(label + "_load_vs_bare", tolvane, native);
  // Everything Load read (SIGN.json too) against the archives' own size.
  if (!bytes_read.empty())
    PrintRatio(label + "_bytes_read_per_load", bytes_read, sizes);
  // The one-core run is the library's own baseline: the ratio shows what spreading the checks over
  // cores gains. The limit of 0.6 on it is applied only where there are at least two cores.
  if (with_one_core) {
    PrintFigure(label + "_tolvane_load_one_core", Median(one_core), "s");
    PrintRatio(label + "_load_vs_one_after_another", tolvane, one_core);
  }
  // The target looks at the worst repetition, though the printed figure is the median. Growths of
  // 10, 11, 11, 12 and 40 MiB print 11 but miss a limit of 32.
  Ratios()[label + "_peak_growth_mib"] = *std::max_element(growth.begin(), growth.end());
}

// --- 2. Open and index ------------------------------------------------------

// The bytes of the names of the index archive's members, which every
// per-member memory figure leaves out.
double SmallNameBytes(int members) {
  double bytes = 0;
  for (int i = 0; i < members; ++i)
    bytes += static_cast<double>(SmallMemberName(i).size());
  return bytes;
}

// CTarLoader::Init alone, and a whole Load with checks off through the
// package interface (in a child, as a host would), on the same archive.
void BenchIndex(const fs::path& folder, const std::string& archive_name,
                int members) {
  const fs::path archive = folder / archive_name;
  std::vector<double> tolvane, unchecked, bytes, reported, gnu, bsd, python;
  const base::FilePath path = base::FilePath::FromUTF8Unsafe(archive.string());
  for (int rep = 0; rep < kIndexRepetitions; ++rep) {
    // Taken before the loader is made, so the loader object itself is counted along with its
    // index.
    const double heap_before = HeapBytesInUse();
    auto loader = std::make_shared<CTarLoader>();
    const Clock::time_point start = Clock::now();
    if (!loader->Init(path)) std::fprintf(stderr, "Init failed\n");
    tolvane.push_back(Seconds(start));
    // Must be read while the loader is still alive, since the difference is what it holds after
    // Init, not what it used on the way.
    bytes.push_back(HeapBytesInUse() - heap_before);
    reported.push_back(static_cast<double>(loader->IndexOverheadBytes()));
    // Frees the index before the next repetition takes its baseline and before the child processes
    // run, so none of them is measured beside it.
    loader.reset();
    unchecked.push_back(LoadInChild(folder, false, false).seconds);
    gnu.push_back(RunChild({"tar", "-tf", archive.string()}).seconds);
    bsd.push_back(RunChild({"bsdtar", "-tf", archive.string()}).seconds);
    // The Python listing runs in the first kPythonRepetitions repetitions only.
    if (rep < kPythonRepetitions)
      python.push_back(
          RunChild({"python3", "-c", kPythonListing, archive.string()}).seconds);
  }
  PrintFigure("index_members", members, "members");
  PrintFigure("index_tolvane_init", Median(tolvane) * 1e3, "ms");
  PrintFigure("index_unchecked_load", Median(unchecked) * 1e3, "ms");
  PrintFigure("index_gnu_tar_list", Median(gnu) * 1e3, "ms");
  PrintFigure("index_bsdtar_list", Median(bsd) * 1e3, "ms");
  PrintFigure("index_python_tarfile_list", Median(python) * 1e3, "ms");
  // Names are taken out so that the overhead does not depend on their length. With 1000 members,
  // 90,000 bytes on the heap and 30,000 bytes of names, memory is 90 B per member and overhead 60
  // B.
  const double name_bytes = SmallNameBytes(members);
  PrintFigure("index_memory_per_member", Median(bytes) / members, "B");
  // The index holds its look-ups itself now: entries and hashed table
  // together, beside the names, as the allocator and as the loader count it.
  PrintFigure("index_overhead_per_member", (Median(bytes) - name_bytes) / members, "B");
  PrintFigure("index_overhead_reported_per_member", Median(reported) / members, "B");
  PrintRatio("index_init_vs_gnu_tar", tolvane, gnu);
  PrintRatio("index_unchecked_load_vs_gnu_tar", unchecked, gnu);
  PrintRatio("index_unchecked_load_vs_init", unchecked, tolvane);
  PrintRatio("index_init_vs_bsdtar", tolvane, bsd);
  PrintRatio("index_init_vs_python_tarfile", tolvane, python);
}

// What a loaded package keeps per member beside the names' bytes, loaded
// with checks on as a host loads it: as the allocator sees it, and as the
// package counts its indexes and tables.
void BenchMemoryAfterLoad(const fs::path& folder, int members) {
  const double name_bytes = SmallNameBytes(members);
  std::vector<double> measured, reported;
  for (int rep = 0; rep < kMemoryRepetitions; ++rep) {
    // Each pass makes its own package and drops it at the end of the loop body, so every baseline
    // is taken with no package from an earlier pass alive.
    const double heap_before = HeapBytesInUse();
    auto package = std::make_unique<Tolvane>();
    package->SetRootPath(Wide(folder.string()));
    OpResult result;
    package->Load(base::BindRepeating(
        [](OpResult* out, OpResult r) { *out = std::move(r); }, &result));
    if (result.code != kResultOk)
      std::fprintf(stderr, "checked load of %s failed\n", folder.c_str());
    // Divided per member at once, unlike in BenchIndex, because this value is also the one the
    // target compares with its limit in bytes.
    measured.push_back((HeapBytesInUse() - heap_before - name_bytes) / members);
    reported.push_back(static_cast<double>(package->MemberTableOverheadBytes()) /
                       members);
  }
  PrintFigure("memory_per_member", Median(measured), "B");
  PrintFigure("memory_per_member_reported", Median(reported), "B");
  // Not a ratio, but stored with them so that PrintTargets finds it by name.
  Ratios()["memory_per_member"] = Median(measured);
}

// --- 3. Synchronous read ----------------------------------------------------

struct ReadSet {
  std::vector<base::WideString> wide;  // Per member, as the host passes it.
  std::vector<std::string> utf8;       // The same, as the bare reference takes it.
  std::vector<int> order;              // Members to read, in turn.
};

// Builds both spellings of each name before any timing, so that conversion to wide strings is not
// measured; index i means the same member in both lists. `members` must be at least 1 for the
// range 0 to members - 1 to be valid.
ReadSet MakeReadSet(int members, int reads,
                    const std::function<std::string(int)>& name) {
  ReadSet set;
  for (int i = 0; i < members; ++i) {
    set.utf8.push_back(name(i));
    set.wide.push_back(Wide(set.utf8.back()));
  }
  // A fixed seed gives the same order for the same arguments, so library and reference read the
  // same members and runs can be compared. Draws are with replacement: a member can come up
  // several times and another not at all.
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> pick(0, members - 1);
  for (int i = 0; i < reads; ++i) set.order.push_back(pick(random));
  return set;
}

// Both sides read the same members in the same order, single-threaded. The package has its own
// index, and the bare reference gets one opened here, so opening is outside the timed part for
// both.
void BenchSyncRead(const std::string& label, const fs::path& folder,
                   const std::string& archive, const ReadSet& set) {
  const std::unique_ptr<Tolvane> package = LoadPackage(folder);
  TarArchive index;
  index.Open((folder / archive).string(), TarArchive::kRegularFileMask);
  const BareArchive bare((folder / archive).string(), index);
  const double reads = static_cast<double>(set.order.size());

  // Slices of the two alternate, so that a noisy neighbour slows both alike.
  std::vector<double> tolvane, reference;
  double bytes = 0;
  for (int rep = 0; rep < kReadRepetitions; ++rep) {
    // Reset per repetition, so after the loop it holds the bytes of one repetition, which is what
    // the bandwidth below divides by a median time of one repetition.
    bytes = 0;
    double ours = 0, theirs = 0;
    // Ours and theirs gather the slices' times, so each repetition still yields one total per
    // side.
    for (std::size_t first = 0; first < set.order.size(); first += kReadSlice) {
      const std::size_t last = std::min(set.order.size(), first + kReadSlice);
      Clock::time_point start = Clock::now();
      for (std::size_t i = first; i < last; ++i) {
        // A new string per read on both sides, so the cost of allocating the result falls on each
        // of them alike.
        std::string output;
        if (package->SyncGetContext(set.wide[set.order[i]], output).code != kResultOk)
          std::fprintf(stderr, "read failed\n");
        bytes += static_cast<double>(output.size());
      }
      ours += Seconds(start);
      start = Clock::now();
      for (std::size_t i = first; i < last; ++i) {
        std::string output;
        if (!bare.Read(set.utf8[set.order[i]], &output))
          std::fprintf(stderr, "bare read failed\n");
      }
      theirs += Seconds(start);
    }
    tolvane.push_back(ours);
    reference.push_back(theirs);
  }
  // Decimal gigabytes: 4,000,000,000 bytes with a median of 2 s come out as 2 GB/s.
  const double gb = bytes / 1e9;
  PrintFigure(label + "_reads", reads, "reads");
  PrintFigure(label + "_tolvane", Median(tolvane) * kNsPerSecond / reads, "ns/read");
  PrintFigure(label + "_bare", Median(reference) * kNsPerSecond / reads, "ns/read");
  PrintFigure(label + "_tolvane_bandwidth", gb / Median(tolvane), "GB/s");
  PrintFigure(label + "_bare_bandwidth", gb / Median(reference), "GB/s");
  PrintRatio(label + "_time_vs_bare", tolvane, reference);
  // The operands are swapped, since both sides read the same bytes and bandwidth is the inverse of
  // time. With 2.0 s for the library and 1.6 s for the bare reads, the time ratio is 1.25 and the
  // bandwidth ratio 0.8.
  PrintRatio(label + "_bandwidth_vs_bare", reference, tolvane);
}

// --- 4. Asynchronous fetch --------------------------------------------------

// Counts replies and records each one's latency from its call.
class ReplyProbe {
 public:
  // Both vectors get their full size here, so requests can write their own slots from different
  // threads without moving the storage. A request index must be below `requests`.
  explicit ReplyProbe(std::size_t requests)
      : starts_(requests), latencies_(requests) {}

  // Must come before the request is handed on, as the reply may arrive on another thread at once
  // and reads this slot.
  void Started(std::size_t request) { starts_[request] = Clock::now(); }
  void Replied(std::size_t request) {
    // Written before the mutex is taken. A waiter that has seen this reply counted under the same
    // mutex can then read the latency without a lock.
    latencies_[request] =
        std::chrono::duration<double>(Clock::now() - starts_[request]).count();
    std::lock_guard<std::mutex> hold(mutex_);
    ++replies_;
    // While no one has asked for a count, awaited_ is 0 or an older, smaller count, and a
    // notification finds no waiter. Once WaitFor has set 200,000, the replies before the last no
    // longer wake the caller. Notifying under the mutex also keeps the waiter from returning and
    // destroying the probe before notify_one is done.
    if (replies_ >= awaited_) arrived_.notify_one();
  }
  // Waits until `count` replies have arrived in all.
  void WaitFor(std::size_t count) {
    // Replies may already be in when this is called: the predicate is tested before the first
    // sleep, so an early notification is not lost. Counts are totals since construction, not
    // further replies.
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = count;
    arrived_.wait(lock, [&] { return replies_ >= count; });
  }
  // As WaitFor, giving up after kReplyTimeout; false then.
  bool WaitForAtMost(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = count;
    return arrived_.wait_for(lock, kReplyTimeout,
                             [&] { return replies_ >= count; });
  }
  const std::vector<double>& latencies() const { return latencies_; }

 private:
  std::vector<Clock::time_point> starts_;
  std::vector<double> latencies_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t replies_ = 0;
  std::size_t awaited_ = 0;
};

// Requests of one kind: fires request `i` of `probe`.
using Fetcher = std::function<void(ReplyProbe*, std::size_t)>;

struct AsyncFigures {
  double perSecond = 0;
  double callNs = 0;  // The caller's own time per call, in the burst.
  double medianUs = 0;
  double p99Us = 0;
};

// Measures in two phases. The burst issues all requests without waiting and gives throughput and
// the caller's cost; the second phase has one request in flight at a time, so its latencies hold
// no queueing behind other requests. Both counts must be above zero.
AsyncFigures MeasureAsync(const Fetcher& fetch, int burst, int one_by_one) {
  AsyncFigures figures;
  {
    ReplyProbe probe(static_cast<std::size_t>(burst));
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < burst; ++i) fetch(&probe, static_cast<std::size_t>(i));
    // Taken before the wait, so it holds only the time spent issuing calls, while perSecond runs
    // until the last reply. 200,000 calls issued in 0.1 s and answered after 0.4 s give 500 ns per
    // call and 500,000 fetches per second.
    figures.callNs = Seconds(start) * kNsPerSecond / burst;
    probe.WaitFor(static_cast<std::size_t>(burst));
    figures.perSecond = burst / Seconds(start);
  }
  ReplyProbe probe(static_cast<std::size_t>(one_by_one));
  for (int i = 0; i < one_by_one; ++i) {
    fetch(&probe, static_cast<std::size_t>(i));
    // The probe counts in total, so after request i the count to wait for is i + 1.
    probe.WaitFor(static_cast<std::size_t>(i) + 1);
  }
  figures.medianUs = Median(probe.latencies()) * kUsPerSecond;
  figures.p99Us = Percentile(probe.latencies(), 0.99) * kUsPerSecond;
  return figures;
}

// The bare chain: the caller looks the member up in a hash table of the
// same names (built before any timing), as a fetch must to answer a missing
// member at once, then worker (pread) -> UI thread.
class BareAsyncChain {
 public:
  // Opens each archive once to learn where its members lie, then keeps only name, offset and size;
  // the TarArchive is dropped at the end of each pass. Position a ties an archive's file, its
  // worker and its entries together.
  BareAsyncChain(const fs::path& folder, const std::vector<std::string>& archives)
      : workers_(archives.size()) {
    for (std::size_t a = 0; a < archives.size(); ++a) {
      const std::string path = (folder / archives[a]).string();
      TarArchive index;
      index.Open(path, TarArchive::kRegularFileMask);
      files_.emplace_back(path);
      // The first archive that holds a name serves it, as in a package.
      index.ForEachMember([&](std::string_view name, const TarEntry& entry) {
        // emplace leaves an existing entry alone, so for a name held by archives 0 and 2 the one
        // from archive 0 stays.
        entries_.emplace(std::string(name),
                         Entry{a, entry.dataOffset,
                               static_cast<std::size_t>(entry.size)});
      });
    }
  }

  void Fetch(const std::string& name, ReplyProbe* probe, std::size_t request) {
    // The clock starts before the look-up, so the look-up counts in the latency as well as in the
    // caller's time.
    probe->Started(request);
    const auto it = entries_.find(name);
    if (it == entries_.end()) {
      std::fprintf(stderr, "bare fetch found no %s\n", name.c_str());
      // Still counted as a reply; otherwise WaitFor, which has no time limit, would block forever.
      probe->Replied(request);
      return;
    }
    // Copied, so the task carries the offset and size itself and does not go back to the map from
    // the worker thread.
    const Entry entry = it->second;
    // Requests for one archive share one worker and are read in the order posted; different
    // archives can be read in parallel.
    workers_[entry.archive].Post([this, entry, probe, request] {
      std::string bytes;
      files_[entry.archive].ReadAt(entry.offset, entry.size, &bytes);
      // The buffer is moved into the second task, so the bytes travel to the UI thread without a
      // copy and are freed there, as a delivered result would be.
      ui_.Post([probe, request, bytes = std::move(bytes)] { probe->Replied(request); });
    });
  }

 private:
  struct Entry {
    std::size_t archive;
    int64_t offset;
    std::size_t size;
  };
  std::vector<BareFile> files_;
  std::unordered_map<std::string, Entry> entries_;
  // TaskQueueThread can be neither copied nor moved, so the vector is given its final size in the
  // constructor and must not grow. Being declared after files_ and entries_, the threads are
  // joined before those are destroyed.
  std::vector<TaskQueueThread> workers_;
  TaskQueueThread ui_;
};

// A failed fetch is reported but counted like the others, since the waiting thread needs a reply
// for each request it made.
void OnReply(ReplyProbe* probe, std::size_t request, OpResult result,
             const std::string&) {
  if (result.code != kResultOk) std::fprintf(stderr, "fetch failed\n");
  probe->Replied(request);
}

// The member that request `request` of a run reads.
int MemberOf(const ReadSet& set, std::size_t request) {
  return set.order[request % set.order.size()];
}

// Fires each request through `package`'s AsyncGetContext.
Fetcher FetchThrough(Tolvane* package, const ReadSet& set) {
  return [package, &set](ReplyProbe* probe, std::size_t request) {
    probe->Started(request);
    package->AsyncGetContext(set.wide[MemberOf(set, request)],
                             base::BindRepeating(&OnReply, probe, request));
  };
}

// Runs the library and the bare chain alternately on the same requests. The UI message loop has to
// be running on another thread already, since this thread blocks while it waits for replies.
void BenchAsync(const std::string& label, const fs::path& folder,
                const std::vector<std::string>& archives, const ReadSet& set,
                int burst, int one_by_one) {
  const std::unique_ptr<Tolvane> package = LoadPackage(folder);
  BareAsyncChain bare(folder, archives);
  // Both fetchers go through the same ReplyProbe and MeasureAsync, so the cost of measuring is the
  // same on each side.
  const Fetcher through_tolvane = FetchThrough(package.get(), set);
  const Fetcher through_bare = [&](ReplyProbe* probe, std::size_t request) {
    bare.Fetch(set.utf8[MemberOf(set, request)], probe, request);
  };
  std::vector<double> rate, median, p99, call, ref_rate, ref_median, ref_p99, ref_call;
  for (int rep = 0; rep < FetchRepetitions(); ++rep) {
    const AsyncFigures ours = MeasureAsync(through_tolvane, burst, one_by_one);
    const AsyncFigures theirs = MeasureAsync(through_bare, burst, one_by_one);
    rate.push_back(ours.perSecond);
    call.push_back(ours.callNs);
    ref_call.push_back(theirs.callNs);
    median.push_back(ours.medianUs);
    p99.push_back(ours.p99Us);
    ref_rate.push_back(theirs.perSecond);
    ref_median.push_back(theirs.medianUs);
    ref_p99.push_back(theirs.p99Us);
  }
  PrintFigure(label + "_tolvane_fetches", Median(rate), "fetches/s");
  PrintFigure(label + "_tolvane_latency_median", Median(median), "us");
  PrintFigure(label + "_tolvane_latency_p99", Median(p99), "us");
  PrintFigure(label + "_tolvane_caller_time", Median(call), "ns/call");
  PrintFigure(label + "_bare_fetches", Median(ref_rate), "fetches/s");
  PrintFigure(label + "_bare_caller_time", Median(ref_call), "ns/call");
  PrintFigure(label + "_bare_latency_median", Median(ref_median), "us");
  PrintFigure(label + "_bare_latency_p99", Median(ref_p99), "us");
  // A rate, so higher is better and its target is a lower bound; the latency and caller-time
  // ratios below are times and have upper bounds.
  PrintRatio(label + "_throughput_vs_bare", rate, ref_rate);
  PrintRatio(label + "_latency_median_vs_bare", median, ref_median);
  PrintRatio(label + "_caller_time_vs_bare", call, ref_call);
}

// Threads that read members of a package synchronously without pause, from
// construction to destruction.
class BusyReaders {
 public:
  // The clock starts with the first thread, so the rate includes the time taken to start the
  // others. The package and the set must outlive this object.
  BusyReaders(Tolvane* package, const ReadSet& set, int threads)
      : start_(Clock::now()) {
    for (int t = 0; t < threads; ++t) {
      threads_.emplace_back([this, package, &set, t] {
        // Each thread has its own generator and seed, 42 for the first and 49 for the eighth, so
        // they do not all ask for the same members in step.
        std::mt19937 random(kSeed + static_cast<uint32_t>(t));
        std::uniform_int_distribution<std::size_t> pick(0, set.wide.size() - 1);
        std::string output;
        // Relaxed order is enough: the flag and the counter guard no other data, and the join in
        // the destructor does the final synchronising.
        while (!stop_.load(std::memory_order_relaxed)) {
          if (package->SyncGetContext(set.wide[pick(random)], output).code !=
              kResultOk)
            std::fprintf(stderr, "busy read failed\n");
          reads_.fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
  }
  ~BusyReaders() {
    // Set before the joins, as the threads loop until they see it; each finishes the read it is
    // in.
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
  }
  BusyReaders(const BusyReaders&) = delete;
  BusyReaders& operator=(const BusyReaders&) = delete;

  // Meant to be called while the readers still run: the time goes on growing after they stop, but
  // the count does not.
  double ReadsPerSecond() const {
    return static_cast<double>(reads_.load()) / Seconds(start_);
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> reads_{0};
  Clock::time_point start_;
  std::vector<std::thread> threads_;
};

// The median latency in microseconds of `count` fetches made one at a time;
// kReplyTimeout when a reply does not come in that time. The probe of a
// missing reply is left allocated, since the reply may still come.
double OneByOneMedianUs(const Fetcher& fetch, int count) {
  auto probe = std::make_unique<ReplyProbe>(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    fetch(probe.get(), static_cast<std::size_t>(i));
    if (!probe->WaitForAtMost(static_cast<std::size_t>(i) + 1)) {
      std::fprintf(stderr, "no reply within %lld s\n",
                   static_cast<long long>(kReplyTimeout.count()));
      probe.release();
      return std::chrono::duration<double>(kReplyTimeout).count() * kUsPerSecond;
    }
  }
  return Median(probe->latencies()) * kUsPerSecond;
}

// Asynchronous fetches of one archive while kBusyReaders threads read the
// same archive synchronously, against the same fetches without them. The
// bare chain, fetching beside the same readers, shows what the busy cores
// alone cost.
void BenchAsyncUnderReaders(const fs::path& folder, const std::string& archive,
                            const ReadSet& set, int one_by_one) {
  const std::unique_ptr<Tolvane> package = LoadPackage(folder);
  BareAsyncChain bare(folder, {archive});
  const Fetcher through_tolvane = FetchThrough(package.get(), set);
  const Fetcher through_bare = [&](ReplyProbe* probe, std::size_t request) {
    bare.Fetch(set.utf8[MemberOf(set, request)], probe, request);
  };
  std::vector<double> alone, busy, bare_alone, bare_busy, sync_rate;
  for (int rep = 0; rep < FetchRepetitions(); ++rep) {
    // The quiet figures come first in each repetition. The readers start after them and are joined
    // at the end of the loop body, so the next repetition begins without them.
    alone.push_back(OneByOneMedianUs(through_tolvane, one_by_one));
    bare_alone.push_back(OneByOneMedianUs(through_bare, one_by_one));
    BusyReaders readers(package.get(), set, kBusyReaders);
    busy.push_back(OneByOneMedianUs(through_tolvane, one_by_one));
    bare_busy.push_back(OneByOneMedianUs(through_bare, one_by_one));
    // Read before the destructor stops the threads, so it covers the time of both busy
    // measurements.
    sync_rate.push_back(readers.ReadsPerSecond());
  }
  PrintFigure("async_without_readers_latency_median", Median(alone), "us");
  PrintFigure("async_under_sync_readers_latency_median", Median(busy), "us");
  PrintFigure("async_under_sync_readers_sync_reads", Median(sync_rate), "reads/s");
  PrintFigure("async_bare_under_sync_readers_latency_median", Median(bare_busy), "us");
  // Only this ratio has a target; the bare one beside it is for comparison. A median of 20 us
  // alone and 36 us under readers gives 1.8, within the limit of 2.
  PrintRatio("async_under_sync_readers_vs_alone", busy, alone);
  PrintRatio("async_bare_under_sync_readers_vs_alone", bare_busy, bare_alone);
}

// --- One read of a large member in a child process ---------------------------

struct FetchWait {
  std::mutex mutex;
  std::condition_variable done;
  bool replied = false;
  int code = -1;
  std::size_t size = 0;
};

void OnFetched(FetchWait* wait, OpResult result, const std::string& bytes) {
  // Held across the notification, because the wait object lives on the stack of FetchOnce, which
  // may leave the function once it sees replied set.
  std::lock_guard<std::mutex> hold(wait->mutex);
  wait->code = result.code;
  wait->size = bytes.size();
  wait->replied = true;
  wait->done.notify_one();
}

// Loads the package, then reads `member` once through the C++ interface and
// prints the peak resident growth of the read in MiB, the code and the size.
int FetchOnce(const fs::path& folder, const std::string& member, bool async) {
  Tolvane package;
  package.SetRootPath(Wide(folder.string()));
  OpResult loaded;
  package.Load(base::BindRepeating(
      [](OpResult* out, OpResult r) { *out = std::move(r); }, &loaded));
  // Leaves before the UI thread is started; a return after that would destroy a thread that has
  // not been joined, which ends the program.
  if (loaded.code != kResultOk) return 1;
  // Runs the UI message loop on a separate thread, because this one blocks until the reply is in.
  std::thread ui([] { base::GetUIMessageLoop()->Run(); });
  const base::WideString name = Wide(member);
  FetchWait wait;
  // The package is loaded and the name converted before this sample, so neither is charged to the
  // read. As in LoadOnce, the peak mark is reset after it.
  const double host_mib = StatusMiB("VmRSS");
  ResetPeakResident();
  if (async) {
    package.AsyncGetContext(name, base::BindRepeating(&OnFetched, &wait));
    std::unique_lock<std::mutex> lock(wait.mutex);
    // The flag covers a reply that comes before this wait begins.
    wait.done.wait(lock, [&] { return wait.replied; });
  } else {
    // Freed at the end of this branch, before the peak is read. That does no harm, since VmHWM
    // keeps the highest value reached.
    std::string output;
    wait.code = package.SyncGetContext(name, output).code;
    wait.size = output.size();
  }
  const double peak_mib = StatusMiB("VmHWM");
  // The loop has to be told to quit before the join, which would otherwise wait for it without
  // end; both come before the package is destroyed.
  base::GetUIMessageLoop()->Quit();
  ui.join();
  std::printf("%.3f %d %zu\n", peak_mib - host_mib, wait.code, wait.size);
  return wait.code == kResultOk ? 0 : 1;
}

// Peak growth of one read of the 50 MiB member, each in a fresh child so
// that the peak is the read's own.
void BenchLargeFetchMemory(const fs::path& folder) {
  const double member_mib = static_cast<double>(BenchLayout::kFiftyBytes) / kMiB;
  for (const bool async : {true, false}) {
    const std::string label = async ? "async_50m" : "sync_50m";
    std::vector<double> growth, member;
    for (int rep = 0; rep < kAsyncRepetitions; ++rep) {
      ChildOptions options;
      options.captureOutput = true;
      // /proc/self/exe is this same program, started again with the fetch command. The three
      // fields it prints are read back below in the order FetchOnce writes them.
      const ChildRun run = RunChild({"/proc/self/exe", "fetch", folder.string(),
                                     FiftyMemberName(), async ? "async" : "sync"},
                                    options);
      std::istringstream fields(run.output);
      double growth_mib = 0;
      // Output that is empty or does not start with a number leaves -1 here, so it fails the test
      // below.
      int code = -1;
      std::size_t size = 0;
      fields >> growth_mib >> code >> size;
      if (!run.ok || code != kResultOk || size != BenchLayout::kFiftyBytes) {
        std::fprintf(stderr, "%s read failed\n", label.c_str());
        // A failed read adds to neither vector, which keeps growth and member paired.
        continue;
      }
      growth.push_back(growth_mib);
      member.push_back(member_mib);
    }
    PrintFigure(label + "_peak_growth", Median(growth), "MiB");
    // Growth of 54 MiB for the 50 MiB member gives 1.08, within the limit of 1.1 for the
    // asynchronous read. The synchronous one is printed without a target.
    PrintRatio(label + "_peak_vs_member", growth, member);
  }
}

// --- 5. Many loaders --------------------------------------------------------

void BenchManyLoaders(const fs::path& folder, int calls) {
  const std::unique_ptr<Tolvane> package = LoadPackage(folder);
  const base::WideString target = Wide(ManyTargetName());
  std::vector<double> has, sync;
  for (int rep = 0; rep < kReadRepetitions; ++rep) {
    Clock::time_point start = Clock::now();
    // Counting the hits checks every answer with one comparison after the clock has stopped,
    // rather than a branch with a message inside the timed loop.
    int found = 0;
    for (int i = 0; i < calls; ++i) found += package->HasFile(target) ? 1 : 0;
    has.push_back(Seconds(start));
    if (found != calls) std::fprintf(stderr, "HasFile missed\n");
    start = Clock::now();
    for (int i = 0; i < calls; ++i) {
      std::string output;
      package->SyncGetContext(target, output);
    }
    sync.push_back(Seconds(start));
  }
  PrintFigure("many_loaders_archives", BenchLayout::kManyArchives, "archives");
  PrintFigure("many_loaders_has_file_last", Median(has) * kNsPerSecond / calls, "ns/call");
  PrintFigure("many_loaders_sync_read_last", Median(sync) * kNsPerSecond / calls, "ns/read");
}

// --- 6. Names made to collide ----------------------------------------------

// The hash of a table that every name floods.
uint64_t EveryNameCollides(std::string_view) { return 0; }

// Seconds to open and index `archive` with `hash`.
double TimeOpen(const std::string& archive, MemberNameHash hash, int members) {
  TarArchive opened;
  opened.SetNameHashForTesting(hash);
  const Clock::time_point start = Clock::now();
  const bool ok = opened.Open(archive, TarArchive::kRegularFileMask);
  const double seconds = Seconds(start);
  // The member count is compared too: under a constant hash, distinct names must still be kept
  // apart and not merged.
  if (!ok || opened.MemberCount() != static_cast<std::size_t>(members))
    std::fprintf(stderr, "open of %s failed\n", archive.c_str());
  return seconds;
}

// Two comparisons. Whole loads in children set the package of colliding names against an ordinary
// one; the opens in this process use a single archive and change only the hash, showing what a
// fully flooded table would cost.
void BenchCollide(const BenchPaths& paths, int members) {
  const std::string flood_archive = (paths.collide() / CollideArchiveName()).string();
  std::vector<double> flood, ordinary, constant, seeded;
  for (int rep = 0; rep < kLoadRepetitions; ++rep) {
    flood.push_back(LoadInChild(paths.collide(), false).seconds);
    ordinary.push_back(LoadInChild(paths.ordinary(), false).seconds);
    constant.push_back(TimeOpen(flood_archive, &EveryNameCollides, members));
    seeded.push_back(TimeOpen(flood_archive, &HashMemberName, members));
  }
  PrintFigure("collide_names", members, "names");
  PrintFigure("collide_load", Median(flood), "s");
  PrintFigure("collide_ordinary_load", Median(ordinary), "s");
  PrintRatio("collide_load_vs_ordinary", flood, ordinary);
  PrintFigure("collide_constant_hash_open", Median(constant) * 1e3, "ms");
  PrintFigure("collide_ordinary_hash_open", Median(seeded) * 1e3, "ms");
  PrintRatio("collide_constant_hash_vs_ordinary", constant, seeded);
}

// --- Targets ----------------------------------------------------------------

struct Target {
  const char* ratio;
  bool atMost;  // Otherwise at least.
  double limit;
  bool needsTwoCores;
};

constexpr Target kTargets[] = {
    {"load_1g_load_vs_openssl", true, 1.0, false},
    {"load_1g_load_vs_bare", true, 1.15, false},
    {"load_1g_peak_growth_mib", true, 32, false},
    {"load_8x128m_load_vs_openssl", true, 1.0, false},
    {"load_8x128m_load_vs_bare", true, 1.15, false},
    {"load_8x128m_peak_growth_mib", true, 32, false},
    {"load_8x128m_load_vs_one_after_another", true, 0.6, true},
    {"load_index_load_vs_openssl", true, 1.1, false},
    {"load_index_bytes_read_per_load", true, 1.01, false},
    {"index_init_vs_gnu_tar", true, 0.5, false},
    {"index_unchecked_load_vs_gnu_tar", true, 0.3, false},
    {"memory_per_member", true, 64, false},
    {"sync_1k_time_vs_bare", true, 1.5, false},
    {"sync_1m_bandwidth_vs_bare", false, 0.8, false},
    {"async_1_throughput_vs_bare", false, 1.0, false},
    {"async_1_latency_median_vs_bare", true, 1.0, false},
    {"async_1_caller_time_vs_bare", true, 1.5, false},
    {"async_4_throughput_vs_bare", false, 1.0, false},
    {"async_4_latency_median_vs_bare", true, 1.0, false},
    {"async_4_caller_time_vs_bare", true, 1.5, false},
    {"async_under_sync_readers_vs_alone", true, 2.0, false},
    {"async_50m_peak_vs_member", true, 1.1, false},
    {"collide_load_vs_ordinary", true, 2.0, false},
};

// Has to run after the sections, since it judges only what they have stored. Returns the number
// missed.
int PrintTargets(int cores) {
  int missed = 0;
  for (const Target& target : kTargets) {
    const auto it = Ratios().find(target.ratio);
    if (it == Ratios().end()) continue;
    const char* verdict = "met";
    // With one core the value is still printed, but it is neither met nor missed and does not
    // affect the exit code.
    if (target.needsTwoCores && cores < 2) {
      verdict = "n/a (one core)";
    } else if (target.atMost ? it->second > target.limit : it->second < target.limit) {
      verdict = "MISSED";
      ++missed;
    }
    std::printf("# target %s %s %.3g: %.3g %s\n", target.ratio,
                target.atMost ? "<=" : ">=", target.limit, it->second, verdict);
  }
  return missed;
}

void BenchAllAsync(const BenchPaths& paths, const BenchLayout& layout,
                   double scale);

// Runs the chosen sections in a fixed order, whatever their order on the command line, then checks
// the targets.
int RunAll(const fs::path& root, const std::string& public_pem, double scale,
           const std::vector<std::string>& only) {
  const auto wanted = [&](const char* section) {
    // An empty list selects everything. A name that matches no section selects nothing and is not
    // reported.
    return only.empty() || std::find(only.begin(), only.end(), section) != only.end();
  };
  const BenchPaths paths(root);
  const BenchLayout layout = BenchLayout::ForScale(scale);
  const int cores = base::NumberOfUsableCores();
  PrintFigure("cores", cores, "cores");
  PrintFigure("scale", scale, "x");

  if (wanted("load")) {
    // A single archive, so no one-core comparison is asked for; only the package of eight parts
    // gets one.
    BenchLoad("load_1g", paths.big(), {BigArchiveName()}, paths, public_pem, false);
    std::vector<std::string> parts;
    for (int part = 0; part < kParts; ++part) parts.push_back(PartArchiveName(part));
    BenchLoad("load_8x128m", paths.eight(), parts, paths, public_pem, true);
    BenchLoad("load_index", paths.small(), {SmallArchiveName()}, paths, public_pem,
              false);
  }
  if (wanted("index")) {
    BenchIndex(paths.small(), SmallArchiveName(), layout.smallMembers);
    BenchMemoryAfterLoad(paths.small(), layout.smallMembers);
  }
  if (wanted("sync")) {
    BenchSyncRead("sync_1k", paths.small(), SmallArchiveName(),
                MakeReadSet(layout.smallMembers, Scaled(1e6, scale), SmallMemberName));
  BenchSyncRead("sync_1m", paths.big(), BigArchiveName(),
                  MakeReadSet(layout.bigMembers, Scaled(4096, scale), BigMemberName));
  }
  if (wanted("async")) {
    BenchAllAsync(paths, layout, scale);
    BenchLargeFetchMemory(paths.fifty());
  }
  if (wanted("many")) BenchManyLoaders(paths.many(), Scaled(100000, scale));
  if (wanted("collide")) BenchCollide(paths, layout.collideMembers);
  // These three sections judge their own targets and return the number missed, so their counts are
  // added to those from PrintTargets.
  int missed = 0;
  if (wanted("smallfiles")) missed += BenchSmallFiles(root, public_pem, scale);
  if (wanted("signlist")) missed += BenchSignList(root);
  if (wanted("catalog")) missed += BenchCatalog(root, public_pem, scale);
  // 3 means that targets were missed, apart from 1 for a failed command and 2 for wrong usage.
  return PrintTargets(cores) + missed == 0 ? 0 : 3;
}

void BenchAllAsync(const BenchPaths& paths, const BenchLayout& layout, double scale) {
  // One UI thread serves all the asynchronous sections. Each has its replies in and its package
  // destroyed before the loop is told to quit at the end.
  std::thread ui([] { base::GetUIMessageLoop()->Run(); });
  const int burst = Scaled(200000, scale);
  const int one_by_one = Scaled(20000, scale);
  // The set has as many entries as the burst, so the burst goes through it once; the one-by-one
  // phase then repeats its first part.
  BenchAsync("async_1", paths.small(), {SmallArchiveName()},
             MakeReadSet(layout.smallMembers, burst, SmallMemberName), burst,
             one_by_one);
  std::vector<std::string> quarters;
  for (int q = 0; q < kQuarters; ++q) quarters.push_back(QuadArchiveName(q));
  const int quad_members = layout.quadMembers * kQuarters;
  // Numbers the members of the four archives in one sequence. With 1000 members per archive,
  // member 2500 is number 500 of archive 2, so requests spread over all four workers.
  BenchAsync("async_4", paths.quad(), quarters,
             MakeReadSet(quad_members, burst,
                         [&](int m) {
                           return QuadMemberName(m / layout.quadMembers,
                                                 m % layout.quadMembers);
                         }),
             burst, one_by_one);
  BenchAsyncUnderReaders(paths.small(), SmallArchiveName(),
                         MakeReadSet(layout.smallMembers, one_by_one, SmallMemberName),
                         one_by_one);
  base::GetUIMessageLoop()->Quit();
  ui.join();
}

double ScaleFromEnvironment() {
  const char* text = std::getenv("TOLVANE_BENCH_SCALE");
  // Text that is not a number becomes 0, and zero, negative and NaN values all fail the test
  // below, so each of them falls back to 1.
  const double scale = text ? std::atof(text) : 1.0;
  return scale > 0 ? scale : 1.0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tolvane_bench generate DATA_DIR PRIVATE_KEY_PEM\n"
               "       tolvane_bench run DATA_DIR PUBLIC_KEY_PEM\n"
               "       tolvane_bench load PACKAGE_DIR\n"
               "       tolvane_bench load-unchecked PACKAGE_DIR\n"
               "       tolvane_bench fetch PACKAGE_DIR MEMBER async|sync\n");
  return 2;
}

}  // namespace
}  // namespace tolvane::bench

int main(int argc, char** argv) {
  using namespace tolvane::bench;
  // Every command needs a directory. The load commands take nothing more and are handled before
  // the later check for a fourth argument.
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::filesystem::path folder = argv[2];
  // These two commands are what the benchmark's child processes run; their one line of output is
  // meant to be read by the parent.
  if (command == "load") return LoadOnce(folder, true);
  if (command == "load-unchecked") return LoadOnce(folder, false);
  if (command == "fetch") {
    if (argc < 5) return Usage();
    // Any word other than async selects the synchronous read.
    return FetchOnce(folder, argv[3], std::string(argv[4]) == "async");
  }
  if (argc < 4) return Usage();
  if (command == "generate") {
    std::string error;
    // The writers run in order and stop at the first failure, whose message is then in error. Data
    // written before it stays on disk.
    if (!WriteBenchData(BenchPaths(folder),
                        BenchLayout::ForScale(ScaleFromEnvironment()),
                        ReadText(argv[3]), &error) ||
        !WriteSmallFilesData(folder, ScaleFromEnvironment(), ReadText(argv[3]),
                             &error) ||
        !WriteSignListData(folder, ScaleFromEnvironment(), &error) ||
        !WriteCatalogData(folder, ReadText(argv[3]), &error)) {
      std::fprintf(stderr, "generate: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  // Arguments from the fifth on are section names. With none given the two pointers are equal, and
  // the empty list means all sections.
  if (command == "run")
    return RunAll(folder, argv[3], ScaleFromEnvironment(),
                  std::vector<std::string>(argv + 4, argv + argc));
  return Usage();
}
