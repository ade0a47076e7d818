/*
 * Compares loading a package of many small signed files with a plain loop that verifies the same
 * files one by one. WriteSmallFilesData signs each file once and stores the signature twice: in
 * Base64 in SIGN.json for the load, and raw in a side file for the loop. BenchSmallFiles needs
 * that data at the same root and scale, and a public key that matches the signing key. Each
 * repetition times the loop in this process, then a load on one core and a load on all cores in
 * forked children.
 */
#include "small_files_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "authoring/package_signer.h"
#include "authoring/sign_list_writer.h"
#include "bare_signature_check.h"
#include "base/base64.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/sys_info.h"
#include "bench_stats.h"
#include "forked_load.h"
#include "section_report.h"

namespace tolvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFullFileCount = 5000;
constexpr std::size_t kFileBytes = 100;
// The raw signature file has no separators, so this width is what finds a signature in it.
constexpr std::size_t kSignatureBytes = 256;  // RSA-2048.
constexpr int kRepetitions = 5;
constexpr double kMiB = 1024.0 * 1024.0;
// Targets: against the bare loop on one core, and the load's peak growth
// against SIGN.json's size.
constexpr double kOneCoreLimit = 1.5;
constexpr double kAllCoresLimit = 0.25;
// Spreading the checks can reach a quarter of one core's time only with
// well over four cores; on fewer the figure is shown, not judged.
constexpr int kAllCoresLimitFromCores = 8;
// The growth limit is twice the size of SIGN.json plus a fixed allowance. 5000 signatures of 344
// Base64 characters are about 1.64 MiB, so at full scale the limit is a little over 19 MiB.
constexpr double kGrowthPerListByte = 2;
constexpr double kGrowthAllowanceMiB = 16;

fs::path Folder(const fs::path& root) { return root / "smallfiles"; }
// The raw signatures of the files, in file order, for the bare loop.
fs::path RawSignatures(const fs::path& root) { return root / "smallfiles.sig"; }

// Writing and measuring both derive the count from here, so they must be given the same scale.
// 0.01 gives 50 files; the floor is 2.
int FileCount(double scale) {
  return std::max(2, static_cast<int>(std::lround(kFullFileCount * scale)));
}

// The name is relative to the package folder, with forward slashes, as it serves both as path and
// as key in the list: file 7 is "f/00007.bin".
std::string FileName(int file) {
  char name[32];
  std::snprintf(name, sizeof name, "f/%05d.bin", file);
  return name;
}

// The same number always gives the same bytes, and the number in the text makes the files differ.
// "small file 7 " has 13 characters, so its filling starts at 'n' and runs on through the alphabet
// up to 100 bytes.
std::string FileContent(int file) {
  std::string content = "small file " + std::to_string(file) + " ";
  while (content.size() < kFileBytes) content += static_cast<char>('a' + content.size() % 26);
  content.resize(kFileBytes);
  return content;
}

// The outcome of the read is not passed on; BenchSmallFiles judges the text instead, by whether
// the key loads and whether the signatures have the expected size.
std::string ReadText(const fs::path& path) {
  std::string text;
  base::ReadFileToString(base::FilePath::FromUTF8Unsafe(path.string()), &text);
  return text;
}

}  // namespace

bool WriteSmallFilesData(const fs::path& root, double scale,
                         const std::string& private_key_pem, std::string* error) {
  const auto signer = authoring::PackageSigner::FromPrivateKeyPem(private_key_pem);
  if (!signer) {
    *error = "the private key does not load";
    return false;
  }
  const fs::path folder = Folder(root);
  fs::create_directories(folder / "f");
  authoring::SignatureTable table;
  // Kept beside the package folder, not in it, so the package holds nothing but its files and
  // SIGN.json.
  std::ofstream raw(RawSignatures(root), std::ios::binary);
  for (int file = 0; file < FileCount(scale); ++file) {
    const std::string content = FileContent(file);
    std::ofstream out(folder / FileName(file), std::ios::binary);
    out << content;
    const auto signature = signer->Sign(content);
    // A signature of another length, as from a key that is not 2048 bits, stops the writing here,
    // since it would shift all later ones in the raw file.
    if (!out || !signature || signature->size() != kSignatureBytes) {
      *error = "cannot write or sign " + (folder / FileName(file)).string();
      return false;
    }
    raw << *signature;
    table[FileName(file)] = base::Base64Encode(*signature);
  }
  std::ofstream list(folder / "SIGN.json", std::ios::binary);
  // The list can be written only now, when the table holds the signature of each file.
  list << authoring::MakeSignListJson(table);
  if (!list || !raw) *error = "cannot write " + folder.string();
  return static_cast<bool>(list) && static_cast<bool>(raw);
}

int BenchSmallFiles(const fs::path& root, const std::string& public_pem_path,
                    double scale) {
  const fs::path folder = Folder(root);
  const int files = FileCount(scale);
  const auto bare = BareSignatureCheck::FromPublicKeyPem(ReadText(public_pem_path));
  const std::string raw = ReadText(RawSignatures(root));
  // Exactly 256 bytes for each file, 1,280,000 for 5000. Data written at another scale fails here,
  // and the section counts as one missed target.
  if (!bare || raw.size() != kSignatureBytes * static_cast<std::size_t>(files)) {
    std::fprintf(stderr, "smallfiles: no data or key\n");
    return 1;
  }
  // Paths and signatures are laid out before the clock starts, so the loop's time holds the checks
  // and not the building of strings. File 2 gets bytes 512 to 767.
  std::vector<std::string> paths, signatures;
  for (int file = 0; file < files; ++file) {
    paths.push_back((folder / FileName(file)).string());
    signatures.push_back(raw.substr(kSignatureBytes * file, kSignatureBytes));
  }

  std::vector<double> bare_loop, one_core, all_cores, growth;
  int threads = 0, descriptors = 0, one_core_threads = 0;
  for (int rep = 0; rep < kRepetitions; ++rep) {
    // A refused file is reported but does not stop the loop, so its time still covers all files.
    const Clock::time_point start = Clock::now();
    for (int file = 0; file < files; ++file)
      if (!bare->Verify(paths[file], signatures[file]))
        std::fprintf(stderr, "smallfiles: bare check refused %s\n", paths[file].c_str());
    bare_loop.push_back(Seconds(start));

    ForkedLoadOptions pinned;
    pinned.oneCore = true;
    const ForkedLoad single = LoadInForkedChild(folder, pinned);
    const ForkedLoad spread = LoadInForkedChild(folder, ForkedLoadOptions());
    // Both loads must have reported code 0 before either is recorded, which keeps one_core,
    // all_cores and growth equally long.
    if (!single.ran || single.code != 0 || !spread.ran || spread.code != 0) {
      std::fprintf(stderr, "smallfiles: load failed: %s\n", spread.message.c_str());
      continue;
    }
    one_core.push_back(single.seconds);
    all_cores.push_back(spread.seconds);
    // The larger growth of the two modes, so the limit holds for both.
    growth.push_back(std::max(single.growthMiB, spread.growthMiB));
    threads = std::max(threads, spread.extraThreads);
    one_core_threads = std::max(one_core_threads, single.extraThreads);
    descriptors = std::max(descriptors, std::max(single.extraDescriptors,
                                                 spread.extraDescriptors));
  }
  // No repetition had two good loads: one miss is reported, and max_element below is kept from an
  // empty range.
  if (growth.empty()) return 1;
  const double list_mib = static_cast<double>(fs::file_size(folder / "SIGN.json")) / kMiB;
  const double allowed_mib = kGrowthPerListByte * list_mib + kGrowthAllowanceMiB;
  PrintFigure("smallfiles_files", files, "files");
  PrintFigure("smallfiles_sign_json", list_mib, "MiB");
  PrintFigure("smallfiles_bare_loop", Median(bare_loop) * 1e3, "ms");
  PrintFigure("smallfiles_tolvane_load_one_core", Median(one_core) * 1e3, "ms");
  PrintFigure("smallfiles_tolvane_load", Median(all_cores) * 1e3, "ms");
  // Seconds times 1e6 over the file count: a load of 0.5 s for 5000 files is 100 us each.
  PrintFigure("smallfiles_tolvane_load_per_file_one_core",
              Median(one_core) * 1e6 / files, "us");
  PrintFigure("smallfiles_bare_loop_per_file", Median(bare_loop) * 1e6 / files, "us");
  PrintFigure("smallfiles_peak_growth", *std::max_element(growth.begin(), growth.end()),
              "MiB");
  PrintFigure("smallfiles_extra_threads", threads, "threads");
  PrintFigure("smallfiles_extra_threads_one_core", one_core_threads, "threads");
  PrintFigure("smallfiles_extra_descriptors", descriptors, "descriptors");
  // Ratios are taken within a repetition and then their median, so a slow spell that hits both the
  // loop and the load largely cancels out.
  const double single_ratio =
      PrintMedianRatio("smallfiles_one_core_vs_bare", one_core, bare_loop);
  const double spread_ratio =
      PrintMedianRatio("smallfiles_all_cores_vs_bare", all_cores, bare_loop);
  int missed = 0;
  missed += PrintTargetAtMost("smallfiles_one_core_vs_bare", single_ratio,
                              kOneCoreLimit) ? 0 : 1;
  const int cores = base::NumberOfUsableCores();
  if (cores >= kAllCoresLimitFromCores) {
    missed += PrintTargetAtMost("smallfiles_all_cores_vs_bare", spread_ratio,
                                kAllCoresLimit) ? 0 : 1;
  } else {
    // With fewer cores the ratio is printed as n/a and leaves the count of missed targets alone.
    std::printf("# target smallfiles_all_cores_vs_bare <= %.3g: %.3g n/a (%d cores, "
                "judged from %d)\n", kAllCoresLimit, spread_ratio, cores,
                kAllCoresLimitFromCores);
  }
  missed += PrintTargetAtMost("smallfiles_peak_growth_mib",
                              *std::max_element(growth.begin(), growth.end()),
                              allowed_mib) ? 0 : 1;
  return missed;
}

}  // namespace tolvane::bench
