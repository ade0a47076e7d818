// Loads of many listed files, whose signatures are checked on several cores:
// the outcome must be that of checking each file in list order, stopping at
// the first failed check.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "biz/tolvane.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

// Archives are numbered 0 to 11, so a case that changes archive 11 changes the last list entry.
constexpr int kArchives = 12;
constexpr char kShared[] = "shared.txt";  // In every archive.

// Pads to two digits so that names sort as their indexes do: 4 gives "a04.tar", 11 gives
// "a11.tar".
std::string ArchiveName(int i) {
  return (i < 10 ? "a0" : "a") + std::to_string(i) + ".tar";
}
std::string OwnMember(int i) { return "own" + std::to_string(i) + ".txt"; }

enum class Kind { kGood, kTampered, kMissing };

struct ParallelCase {
  const char* what;
  // Order here does not matter, since LoadPackage looks each archive up by index; one case names 9
  // before 4 and still expects 4 to be reported.
  std::vector<std::pair<int, Kind>> changed;  // Archives that are not good.
  int32_t code;
  // The archive name follows the phrase with no space between, as in "RSASignVerify faila04.tar".
  std::string message;
  // Exclusive bound; a missing archive below it still serves nothing. kArchives means that no
  // failure cut the load short.
  int servedUpTo;  // Archives before this one serve their members.
};

const ParallelCase kCases[] = {
    {"all good", {}, 0, "", kArchives},
    {"the first failed check in list order wins",
     {{9, Kind::kTampered}, {4, Kind::kTampered}},
     5, "RSASignVerify faila04.tar", 4},
    {"a failed check behind a missing file",
     {{2, Kind::kMissing}, {6, Kind::kTampered}},
     5, "RSASignVerify faila06.tar", 6},
    {"missing files: the last one is reported and the rest load",
     {{2, Kind::kMissing}, {8, Kind::kMissing}},
     5, "get tarfile faila08.tar", kArchives},
    {"a failure in the last entry", {{11, Kind::kTampered}}, 5,
     "RSASignVerify faila11.tar", 11},
};

class ParallelCheckLoadTest : public ::testing::TestWithParam<ParallelCase> {
 protected:
  OpResult LoadPackage(const ParallelCase& c) {
    test::TestPackage package(temp_.path());
    for (int i = 0; i < kArchives; ++i) {
      Kind kind = Kind::kGood;
      for (const auto& [index, changed] : c.changed)
        if (index == i) kind = changed;
      const std::string tar = test::MakeTar(
          {{kShared, "from " + ArchiveName(i)}, {OwnMember(i), "own bytes"}});
      if (kind == Kind::kGood) package.Add(ArchiveName(i), tar);
      // The signature covers the tar without the 512 extra zero bytes, so it cannot match the file
      // on disk.
      if (kind == Kind::kTampered) {
        package.AddUnlisted(ArchiveName(i), tar + std::string(512, '\0'));
        package.List(ArchiveName(i), test::SignBase64(tar));
      }
      // Listed with a signature, but no file is written for it.
      if (kind == Kind::kMissing)
        package.List(ArchiveName(i), test::SignBase64(tar));
    }
    package.WriteSignList();
    package_.SetRootPath(test::ToWide(temp_.path()));
    // The callback holds a pointer to this local, and the value is returned right after Load, so
    // Load must run the callback before it returns.
    OpResult report;
    package_.Load(base::BindRepeating(
        [](OpResult* out, OpResult result) { *out = std::move(result); },
        &report));
    return report;
  }

  // Declared before package_, so the directory outlives the package that loads from it.
  test::ScopedTempDir temp_;
  Tolvane package_;
};

TEST_P(ParallelCheckLoadTest, ReportsAndLoadsAsTheOrderedWalk) {
  const ParallelCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const OpResult result = LoadPackage(c);
  EXPECT_EQ(result.code, c.code);
  EXPECT_EQ(result.message, c.message);
  for (int i = 0; i < kArchives; ++i) {
    bool missing = false;
    for (const auto& [index, kind] : c.changed)
      missing = missing || (index == i && kind == Kind::kMissing);
    // With 2 missing and 6 tampered, archives 0, 1, 3, 4 and 5 serve their own member; 2 and 6 to
    // 11 do not.
    EXPECT_EQ(package_.HasFile(test::Wide(OwnMember(i))),
              i < c.servedUpTo && !missing)
        << ArchiveName(i);
  }
  // Loaders are appended in list order: the first archive (good in every
  // case) serves the name they all hold.
  std::string bytes;
  EXPECT_EQ(package_.SyncGetContext(test::Wide(kShared), bytes).code, 0);
  EXPECT_EQ(bytes, "from " + ArchiveName(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelCheckLoadTest,
                         ::testing::ValuesIn(kCases),
                         [](const auto& param) {
                           // Test names allow no spaces, so the index stands in for `what`, which
                           // SCOPED_TRACE prints on failure.
                           return "Case" + std::to_string(param.index);
                         });

}  // namespace
}  // namespace tolvane
