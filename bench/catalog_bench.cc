// tolvane_catalog_bench: measures what packages signed as a whole cost,
// with the catalog's building blocks put together as a load and a read of
// the second format will put them, beside today's reads of the same
// members in the first format and the reference tools.
//
//   tolvane_catalog_bench DATA_DIR PRIVATE_KEY_PEM PUBLIC_KEY_PEM [SECTION...]
//   tolvane_catalog_bench load-once PACKAGE_DIR PUBLIC_KEY_PEM   (a child)
//
// writes two packages into DATA_DIR (about 1.2 GB at scale 1: 100,000
// members of ~1 KiB, and 1,024 members of 1 MiB), a catalog for each (the
// large one once per chunk size), and prints `name: value unit` lines.
// Every ratio is the median of the ratios of several repetitions, the two
// sides alternating in slices. TOLVANE_BENCH_SCALE (default 1) scales the
// member counts. Sections: load memory small large (all).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "authoring/catalog_writer.h"
#include "authoring/rsa_private_key.h"
#include "authoring/sign_list_writer.h"
#include "authoring/tar_writer.h"
#include "base/bind.h"
#include "base/digest.h"
#include "base/file.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/rsa_sign_verify.h"
#include "base/sha1.h"
#include "base/utf_string_conversions.h"
#include "bench_stats.h"
#include "biz/tolvane.h"
#include "child_process.h"
#include "process_memory.h"
#include "sign/archive_hash_tree.h"
#include "sign/catalog_file.h"
#include "sign/catalog_format.h"

namespace tolvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 7;
constexpr std::size_t kSlice = 256;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr uint32_t kSeed = 42;
constexpr std::size_t kSmallBase = 768;  // ~1 KiB members: 768 to 1279 bytes.
constexpr std::size_t kSmallSpread = 512;
constexpr uint32_t kChunkSizes[] = {16 << 10, 64 << 10, 256 << 10, 1 << 20};

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Print(const std::string& name, double value, const char* unit) {
  std::printf("%s: %.4g %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

void PrintRatio(const std::string& name, const std::vector<double>& ours,
                const std::vector<double>& theirs) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
    ratios.push_back(ours[i] / theirs[i]);
  Print(name, Median(ratios), "x");
}

std::string SmallName(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "res/icons/%06d.png", i);
  return name;
}

std::string BigName(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "big/%04d.bin", i);
  return name;
}

std::string CatalogName(uint32_t chunk) {
  return chunk == kDefaultChunkSize ? kCatalogFileName
                                    : "Catalog-" + std::to_string(chunk >> 10) + "k.bin";
}

// --- Data -------------------------------------------------------------------

struct Member {
  std::string name;
  std::size_t size;
};

// A package in the first format (SIGN.json, Manifest.xml, one archive),
// its archive's raw SHA-1 signature for openssl, and a catalog per chunk.
bool WritePackage(const fs::path& folder, const std::string& archive_name,
                  const std::vector<Member>& members, const std::vector<uint32_t>& chunks,
                  const authoring::RsaPrivateKey& key) {
  fs::create_directories(folder);
  std::mt19937_64 bytes(kSeed);
  {
    std::ofstream out(folder / archive_name, std::ios::binary | std::ios::trunc);
    base::SHA1Hasher sha1;
    std::string data;
    for (const Member& member : members) {
      const std::string header = authoring::MakeTarHeader(member.name, '0', member.size);
      data.resize(member.size + (512 - member.size % 512) % 512);
      for (std::size_t i = 0; i < member.size; i += 8) {
        const uint64_t word = bytes();
        std::memcpy(&data[i], &word, std::min<std::size_t>(8, member.size - i));
      }
      std::fill(data.begin() + static_cast<std::ptrdiff_t>(member.size), data.end(), '\0');
      out << header << data;
      sha1.Update(header.data(), header.size());
      sha1.Update(data.data(), data.size());
    }
    const std::string end(1024, '\0');
    out << end;
    sha1.Update(end.data(), end.size());
    const auto signature = key.SignDigest(base::DigestAlgorithm::kSHA1, sha1.Finish());
    if (!out || !signature) return false;
    std::ofstream(folder / (archive_name + ".sig"), std::ios::binary) << *signature;
  }
  const std::string manifest =
      "<manifest><uid>bench</uid><name>Bench</name><version>1</version></manifest>\n";
  std::ofstream(folder / "Manifest.xml", std::ios::binary) << manifest;
  // Reads are measured with the checks off: the texts need not be real.
  std::ofstream(folder / "SIGN.json", std::ios::binary)
      << authoring::MakeSignListJson({{"Manifest.xml", "AA=="}, {archive_name, "AA=="}});
  for (const uint32_t chunk : chunks) {
    authoring::CatalogSpec spec;
    spec.uid = "bench";
    spec.name = "Bench";
    spec.version = "1";
    spec.sequence = 1;
    spec.chunkSize = chunk;
    spec.files = {"Manifest.xml", archive_name};
    std::string catalog;
    const base::Status status = authoring::BuildCatalog(folder, spec, key, &catalog);
    if (!status.ok()) {
      std::fprintf(stderr, "catalog: %s\n", status.ToString().c_str());
      return false;
    }
    std::ofstream(folder / CatalogName(chunk), std::ios::binary) << catalog;
  }
  return true;
}

// --- The second format's load, from the building blocks ---------------------

// What a loaded catalog package holds per archive.
struct LoadedArchive {
  CatalogFile file;  // Its name, index and offsets.
  double groupBytes = 0;  // Of the group hashes held in memory.
  base::File data;
  std::unique_ptr<ArchiveHashTree> tree;
};

struct LoadedPackage {
  std::shared_ptr<base::File> catalog;
  std::vector<LoadedArchive> archives;
  std::string manifest;
};

// As Load will: the catalog read and its signature checked, every file
// there with its size, the manifest checked whole, each archive's group
// hashes read and checked against its root. No archive byte is read.
bool LoadCatalogPackage(const fs::path& folder, const std::string& catalog_name,
                        const std::string& public_pem, LoadedPackage* package) {
  package->catalog = std::make_shared<base::File>(
      base::FilePath::FromUTF8Unsafe((folder / catalog_name).string()));
  Catalog catalog;
  base::Status why;
  if (internal::ReadCatalogWith(&CRSASignVerfy::RSAVerify, public_pem, *package->catalog,
                                CatalogCheck::kSignature, &catalog, &why) !=
      CatalogRefusal::kNone) {
    std::fprintf(stderr, "catalog refused: %s\n", why.ToString().c_str());
    return false;
  }
  for (CatalogFile& file : catalog.files) {
    base::File opened(base::FilePath::FromUTF8Unsafe((folder / file.name).string()));
    if (opened.GetLength() != static_cast<int64_t>(file.size)) return false;
    if (!file.isArchive) {
      std::string bytes(file.size, '\0');
      std::size_t got = 0;
      if (!opened.ReadAt(0, &bytes[0], bytes.size(), &got).ok() ||
          base::DigestString(base::DigestAlgorithm::kSHA256, bytes) != file.digest)
        return false;
      package->manifest = std::move(bytes);
      continue;
    }
    LoadedArchive archive;
    archive.groupBytes = static_cast<double>(file.GroupCount()) * kTreeHashLength;
    if (!ArchiveHashTree::Load(package->catalog, catalog.chunkSize, &file,
                               ArchiveHashTree::Trust::kEveryRead, &archive.tree)
             .ok())
      return false;
    archive.data = std::move(opened);
    archive.file = std::move(file);
    package->archives.push_back(std::move(archive));
  }
  return true;
}

// --- The bare references ----------------------------------------------------

struct AlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{4096}); }
};
using AlignedBuffer = std::unique_ptr<unsigned char[], AlignedDelete>;

AlignedBuffer NewAligned(std::size_t size) {
  return AlignedBuffer(new (std::align_val_t{4096}) unsigned char[size]);
}

// pread of each chunk into a page-aligned buffer and its SHA-256: the least
// a checked read of the member can do.
void BareHashedRead(const base::File& file, const TarEntry& entry, uint32_t chunk,
                    unsigned char* buffer, base::Digester* digester) {
  unsigned char hash[32];
  for (uint32_t at = 0; at < static_cast<uint32_t>(entry.size); at += chunk) {
    const std::size_t n = std::min<std::size_t>(chunk, static_cast<uint32_t>(entry.size) - at);
    std::size_t got = 0;
    file.ReadAt(int64_t{entry.dataOffset} + at, buffer, n, &got);
    digester->Update(buffer, got);
    digester->FinishInto(hash);
  }
}

// A look-up and a pread into a fresh string: the read path without checks.
bool BareRead(const LoadedArchive& archive, const std::string& name, std::string* out) {
  const TarEntry* entry = archive.file.index->Find(name);
  if (entry == nullptr) return false;
  std::string bytes(static_cast<std::size_t>(entry->size), '\0');
  std::size_t got = 0;
  if (!archive.data.ReadAt(entry->dataOffset, &bytes[0], bytes.size(), &got).ok()) return false;
  *out = std::move(bytes);
  return true;
}

bool VerifiedRead(const LoadedArchive& archive, const std::string& name, std::string* out) {
  const TarEntry* entry = archive.file.index->Find(name);
  if (entry == nullptr) return false;
  const auto position = static_cast<uint32_t>(entry - archive.file.index->entries().data());
  return archive.tree
      ->ReadMember(archive.data, position, entry->dataOffset,
                   static_cast<uint32_t>(entry->size), out)
      .ok();
}

// --- Sections ---------------------------------------------------------------

std::vector<int> RandomOrder(int members, int reads) {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> pick(0, members - 1);
  std::vector<int> order;
  for (int i = 0; i < reads; ++i) order.push_back(pick(random));
  return order;
}

std::unique_ptr<Tolvane> LoadFirstFormat(const fs::path& folder) {
  auto package = std::make_unique<Tolvane>();
  package->SetRootPath(base::SysUTF8ToWide(folder.string()));
  package->SetVerifySign(false);
  OpResult result;
  package->Load(base::BindRepeating([](OpResult* out, OpResult r) { *out = std::move(r); },
                                    &result));
  if (result.code != kResultOk) std::fprintf(stderr, "load failed: %s\n", result.message.c_str());
  return package;
}

// Runs `reads` of each kind in alternating slices; seconds per repetition.
void Alternate(std::size_t count, const std::vector<std::function<void(std::size_t)>>& kinds,
               std::vector<std::vector<double>>* seconds) {
  seconds->assign(kinds.size(), {});
  for (int rep = 0; rep < kRepetitions; ++rep) {
    std::vector<double> total(kinds.size(), 0);
    for (std::size_t first = 0; first < count; first += kSlice) {
      const std::size_t last = std::min(count, first + kSlice);
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        const Clock::time_point start = Clock::now();
        for (std::size_t i = first; i < last; ++i) kinds[k](i);
        total[k] += Seconds(start);
      }
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) (*seconds)[k].push_back(total[k]);
  }
}

void BenchSmallReads(const fs::path& folder, int members, int reads,
                     const std::string& public_pem) {
  const std::unique_ptr<Tolvane> today = LoadFirstFormat(folder);
  LoadedPackage package;
  if (!LoadCatalogPackage(folder, kCatalogFileName, public_pem, &package)) return;
  const LoadedArchive& archive = package.archives[0];
  std::vector<std::string> names;
  std::vector<base::WideString> wide;
  for (int i = 0; i < members; ++i) {
    names.push_back(SmallName(i));
    wide.push_back(base::SysUTF8ToWide(names.back()));
  }
  const std::vector<int> order = RandomOrder(members, reads);
  std::size_t failures = 0;
  std::vector<std::vector<double>> seconds;
  Alternate(order.size(),
            {[&](std::size_t i) {
               std::string out;
               if (today->SyncGetContext(wide[order[i]], out).code != kResultOk) ++failures;
             },
             [&](std::size_t i) {
               std::string out;
               if (!BareRead(archive, names[order[i]], &out)) ++failures;
             },
             [&](std::size_t i) {
               std::string out;
               if (!VerifiedRead(archive, names[order[i]], &out)) ++failures;
             }},
            &seconds);
  if (failures != 0) std::fprintf(stderr, "%zu small reads failed\n", failures);
  const double n = static_cast<double>(order.size());
  Print("catalog_small_reads", n, "reads");
  Print("catalog_small_today_sync", Median(seconds[0]) * 1e9 / n, "ns/read");
  Print("catalog_small_bare_unchecked", Median(seconds[1]) * 1e9 / n, "ns/read");
  Print("catalog_small_verified", Median(seconds[2]) * 1e9 / n, "ns/read");
  PrintRatio("catalog_small_verified_vs_today_sync", seconds[2], seconds[0]);
  // What the library's read will cost: today's path plus what the check
  // adds to a bare read.
  std::vector<double> projected;
  for (int rep = 0; rep < kRepetitions; ++rep)
    projected.push_back(seconds[0][rep] + seconds[2][rep] - seconds[1][rep]);
  PrintRatio("catalog_small_projected_vs_today_sync", projected, seconds[0]);
}

void BenchLargeReads(const fs::path& folder, int members, int reads,
                     const std::string& public_pem) {
  const std::vector<int> order = RandomOrder(members, reads);
  std::vector<std::string> names;
  for (int i = 0; i < members; ++i) names.push_back(BigName(i));
  for (const uint32_t chunk : kChunkSizes) {
    LoadedPackage package;
    if (!LoadCatalogPackage(folder, CatalogName(chunk), public_pem, &package)) return;
    const LoadedArchive& archive = package.archives[0];
    const AlignedBuffer buffer = NewAligned(chunk);
    base::Digester digester(base::DigestAlgorithm::kSHA256);
    std::size_t failures = 0;
    std::vector<std::vector<double>> seconds;
    Alternate(order.size(),
              {[&](std::size_t i) {
                 const TarEntry* entry = archive.file.index->Find(names[order[i]]);
                 BareHashedRead(archive.data, *entry, chunk, buffer.get(), &digester);
               },
               [&](std::size_t i) {
                 std::string out;
                 if (!VerifiedRead(archive, names[order[i]], &out)) ++failures;
               }},
              &seconds);
    if (failures != 0) std::fprintf(stderr, "%zu large reads failed\n", failures);
    const std::string label = "catalog_large_" + std::to_string(chunk >> 10) + "k";
    const double n = static_cast<double>(order.size());
    Print(label + "_bare_pread_sha256", Median(seconds[0]) * 1e6 / n, "us/read");
    Print(label + "_verified", Median(seconds[1]) * 1e6 / n, "us/read");
    PrintRatio(label + "_verified_vs_bare", seconds[1], seconds[0]);
    Print(label + "_tree_in_memory_share",
          static_cast<double>(archive.tree->MemoryUsage()) /
              static_cast<double>(archive.file.size) * 100,
          "%");
    Print(label + "_catalog_bytes", static_cast<double>(fs::file_size(folder / CatalogName(chunk))),
          "B");
  }
}

// One load in a fresh process, as a host's first load is: prints its
// seconds. What the process did before (starting, reading the key) is not
// counted; what the load sets up for the first time (the platform's crypto,
// the memory it touches) is.
int LoadOnceInThisProcess(const fs::path& folder, const std::string& public_pem_path) {
  std::string public_pem;
  base::ReadFileToString(base::FilePath::FromUTF8Unsafe(public_pem_path), &public_pem);
  const Clock::time_point start = Clock::now();
  LoadedPackage package;
  const bool ok = LoadCatalogPackage(folder, kCatalogFileName, public_pem, &package);
  std::printf("%.6f\n", Seconds(start));
  return ok ? 0 : 1;
}

void BenchLoad(const std::string& label, const fs::path& folder,
               const std::vector<std::string>& reference, const std::string& public_pem_path) {
  std::vector<double> ours, theirs;
  ChildOptions capture;
  capture.captureOutput = true;
  for (int rep = 0; rep < kRepetitions; ++rep) {
    const ChildRun load =
        RunChild({"/proc/self/exe", "load-once", folder.string(), public_pem_path}, capture);
    if (!load.ok) std::fprintf(stderr, "%s: load failed\n", label.c_str());
    ours.push_back(std::atof(load.output.c_str()));
    const ChildRun run = RunChild(reference);
    if (!run.ok) std::fprintf(stderr, "%s: %s failed\n", label.c_str(), reference[0].c_str());
    theirs.push_back(run.seconds);
  }
  Print(label + "_load", Median(ours) * 1e3, "ms");
  Print(label + "_reference", Median(theirs) * 1e3, "ms");
  PrintRatio(label + "_load_vs_reference", ours, theirs);
}

void BenchMemory(const fs::path& folder, int members, const std::string& public_pem) {
  double name_bytes = 0;
  for (int i = 0; i < members; ++i) name_bytes += static_cast<double>(SmallName(i).size());
  std::vector<double> per_member;
  double tree_share = 0;
  for (int rep = 0; rep < 3; ++rep) {
    const double before = HeapBytesInUse();
    LoadedPackage package;
    LoadCatalogPackage(folder, kCatalogFileName, public_pem, &package);
    const double grown = HeapBytesInUse() - before;
    const LoadedArchive& archive = package.archives[0];
    const double groups = archive.groupBytes;
    // Beside the names and the group hashes (counted against the archive).
    per_member.push_back((grown - name_bytes - groups) / members);
    tree_share = groups / static_cast<double>(archive.file.size) * 100;
  }
  Print("catalog_memory_per_member", Median(per_member), "B");
  Print("catalog_groups_share_of_archive", tree_share, "%");
}

int Run(const fs::path& root, const std::string& private_pem_path,
        const std::string& public_pem_path, const std::vector<std::string>& sections) {
  const auto wanted = [&](const char* section) {
    return sections.empty() ||
           std::find(sections.begin(), sections.end(), section) != sections.end();
  };
  const char* scale_text = std::getenv("TOLVANE_BENCH_SCALE");
  const double scale = scale_text ? std::atof(scale_text) : 1.0;
  const int small_members = std::max(16, static_cast<int>(100000 * scale));
  const int big_members = std::max(16, static_cast<int>(1024 * scale));
  std::string private_pem, public_pem;
  base::ReadFileToString(base::FilePath::FromUTF8Unsafe(private_pem_path), &private_pem);
  base::ReadFileToString(base::FilePath::FromUTF8Unsafe(public_pem_path), &public_pem);
  std::unique_ptr<authoring::RsaPrivateKey> key;
  if (!authoring::RsaPrivateKey::Load(private_pem, &key).ok()) {
    std::fprintf(stderr, "%s: not a private key\n", private_pem_path.c_str());
    return 2;
  }
  const fs::path small = root / "small";
  const fs::path big = root / "big";
  if (!fs::exists(root / "written")) {
    std::mt19937 sizes(kSeed);
    std::vector<Member> small_list, big_list;
    for (int i = 0; i < small_members; ++i)
      small_list.push_back({SmallName(i), kSmallBase + sizes() % kSmallSpread});
    for (int i = 0; i < big_members; ++i) big_list.push_back({BigName(i), kMiB});
    if (!WritePackage(small, "small.tar", small_list, {kDefaultChunkSize}, *key) ||
        !WritePackage(big, "big.tar", big_list,
                      std::vector<uint32_t>(std::begin(kChunkSizes), std::end(kChunkSizes)),
                      *key)) {
      std::fprintf(stderr, "cannot write the data\n");
      return 1;
    }
    std::ofstream(root / "written") << "";
  }
  Print("catalog_bytes_small", static_cast<double>(fs::file_size(small / kCatalogFileName)), "B");
  Print("catalog_bytes_big", static_cast<double>(fs::file_size(big / kCatalogFileName)), "B");
  if (wanted("load")) {
    BenchLoad("catalog_load_small", small, {"tar", "-tf", (small / "small.tar").string()},
              public_pem_path);
    BenchLoad("catalog_load_big", big,
              {"openssl", "dgst", "-sha1", "-verify", public_pem_path, "-signature",
               (big / "big.tar.sig").string(), (big / "big.tar").string()},
              public_pem_path);
  }
  if (wanted("memory")) BenchMemory(small, small_members, public_pem);
  if (wanted("small"))
    BenchSmallReads(small, small_members, std::max(1000, static_cast<int>(1000000 * scale)),
                    public_pem);
  if (wanted("large"))
    BenchLargeReads(big, big_members, std::max(64, static_cast<int>(4096 * scale)), public_pem);
  return 0;
}

}  // namespace
}  // namespace tolvane::bench

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "load-once")
    return tolvane::bench::LoadOnceInThisProcess(argv[2], argv[3]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DATA_DIR PRIVATE_KEY_PEM PUBLIC_KEY_PEM [SECTION...]\n",
                 argv[0]);
    return 2;
  }
  return tolvane::bench::Run(argv[1], argv[2], argv[3],
                             std::vector<std::string>(argv + 4, argv + argc));
}
