/*
 * Checks which file names IsSafeListedName accepts, using tables that pair a name with the verdict
 * expected for it. Each test passes its table to ExpectAll, which compares row by row. The first
 * table holds on every platform; of the other two tests only one is compiled, since backslashes,
 * colons, device names and trailing dots are special to Windows alone.
 */
#include "biz/listed_name.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/test_files.h"

namespace tolvane {
namespace {

struct NameCase {
  const char* name;  // UTF-8
  bool safe;
};

// The array decays to a pointer here, so callers must pass its length too.
void ExpectAll(const NameCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    // A mismatch does not stop the loop, so one run reports every wrong row.
    EXPECT_EQ(IsSafeListedName(test::Wide(cases[i].name)), cases[i].safe);
  }
}

TEST(ListedNameTest, KeepsNamesInsideThePackage) {
  const NameCase kCases[] = {
      {"a.tar", true},
      {"Manifest.xml", true},
      {"res/a.tar", true},
      {"res/sub/deep.tar", true},
      {"..a.tar", true},  // Dots inside a component are only a name.
      {"a..tar", true},
      {"a/..b/c", true},
      {"r\xC3\xA9s/\xE2\x82\xAC.tar", true},
      {"", false},
      {"..", false},
      {"../x.tar", false},
      {"a/..", false},
      {"a/../b.tar", false},  // Stays inside, but no ".." is taken on trust.
      {"a/../../b.tar", false},
      {"/abs.tar", false},
      {"//server/share/a.tar", false},
  };
  ExpectAll(kCases, std::size(kCases));
}

#if defined(_WIN32)
// Device names count in either case and with an extension, but only as the whole stem: "NUL.tar"
// is refused, "CONSOLE.tar" and "COM10" pass.
TEST(ListedNameTest, RefusesWhatWindowsOpensAsSomethingElse) {
  const NameCase kCases[] = {
      {"..\\x.tar", false},
      {"a\\..\\..\\b.tar", false},
      {"a\\../b.tar", false},
      {"\\abs.tar", false},
      {"\\\\?\\C:\\x.tar", false},
      {"C:x.tar", false},
      {"C:\\x.tar", false},
      {"a.tar:stream", false},
      {"res\\a.tar:$DATA", false},
      {"CON", false},
      {"con", false},
      {"NUL.tar", false},
      {"res/aux.txt", false},
      {"COM1", false},
      {"lpt9.tar", false},
      {"COM\xC2\xB9", false},  // Superscript one.
      {"CON .txt", false},
      {"CONIN$", false},
      {"name. ", false},
      {"name.", false},
      {"name ", false},
      {"res./a.tar", false},
      {"./a.tar", false},  // "." ends in a dot; nothing needs it.
      {"res\\a.tar", true},
      {"CONSOLE.tar", true},
      {"COM10", true},
      {"COMx", true},
      {"nul_ish.tar", true},
  };
  ExpectAll(kCases, std::size(kCases));
}
#else
// Here "..\\x.tar" is a single component that merely begins with two dots, so it cannot climb out.
TEST(ListedNameTest, BackslashIsAnOrdinaryCharacterOffWindows) {
  const NameCase kCases[] = {
      {"..\\x.tar", true},
      {"./a.tar", true},
      {"C:x.tar", true},
      {"CON", true},
      {"name. ", true},
  };
  ExpectAll(kCases, std::size(kCases));
}
#endif

}  // namespace
}  // namespace tolvane
