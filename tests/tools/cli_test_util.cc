/*
 * Runs the command line either inside the test process, with string streams for output, or as a
 * real child process through the shell, with output caught in files; both ways end in the same
 * CliResult. Other helpers build the sample tree and the pack arguments, read and rewrite
 * SIGN.json, and take snapshots of folders to compare. The scoped classes change state of the
 * thread, the process or the disk in their constructors and put it back in their destructors, so
 * they must end in the reverse of the order they began, on the thread that made them.
 */
#include "tools/cli_test_util.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "cli/command_io.h"
#include "cli/dispatch.h"
#include "support/test_files.h"
#include "support/test_package.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>

#include <cerrno>
#endif
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tolvane::test {

CliResult RunCli(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  cli::CommandIo io{out, err, false};
  CliResult result;
  result.exitCode = cli::RunTolvane(args, io);
  result.out = out.str();
  result.err = err.str();
  return result;
}

namespace {

// Keeps an argument with spaces one word for the shell, and an empty one still an argument. The
// text itself goes in unescaped.
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

CliResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args,
                     const std::filesystem::path& scratch) {
  // The names are fixed, so two runs at the same time need different scratch folders.
  const std::filesystem::path out = scratch / "program.out";
  const std::filesystem::path err = scratch / "program.err";
  std::string command = Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);
  // For program /b/tolvane and arguments ls and p, the line becomes "/b/tolvane" "ls" "p"
  // >"/t/program.out" 2>"/t/program.err", where /t is the scratch folder.
  command += " >" + Quote(Arg(out)) + " 2>" + Quote(Arg(err));
  CliResult result;
#if defined(_WIN32)
  // cmd.exe drops the outer quotes of the whole line.
  result.exitCode = std::system(Quote(command).c_str());
#else
  // On POSIX this is a wait status, not the exit code: on Linux an exit with 2 arrives as 512, and
  // WEXITSTATUS turns it back into 2. A status that tells of no normal exit becomes -1, which no
  // expected exit code equals.
  const int status = std::system(command.c_str());
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

// This relies on C++17, where u8string() gives a std::string; from C++20 on it gives a
// std::u8string, which does not convert.
std::string Arg(const std::filesystem::path& path) { return path.u8string(); }

std::string DevelopmentPrivateKeyPath() {
  return Arg(SourcePath("keys/development/package-signing-dev.key.pem"));
}

std::string DevelopmentPublicKeyPath() {
  return Arg(SourcePath("keys/development/package-signing-dev.pub.pem"));
}

std::map<std::string, std::string> SampleFiles() {
  std::string every_byte;
  // 768 bytes, each value three times. That is one and a half 512-byte tar blocks, so the member
  // needs padding in the archive, while exactly512.dat fills its block and needs none.
  for (int i = 0; i < 256 * 3; ++i) every_byte += static_cast<char>(i % 256);
  // The non-ASCII literal is split before its "e" because e is a hex digit, and \x9F would
  // otherwise swallow it. The notes mix \n and \r\n so that any change of line endings shows.
  return {
      {"readme.txt", "Hello, packages.\n"},
      {"empty.txt", ""},
      {"art/logo.bin", every_byte},
      {"art/deep/er/notes.md", "# Notes\n\nline two\r\nline three\n"},
      {"gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt", "unicode name\n"},
      {"exactly512.dat", std::string(512, 'x')},
  };
}

void WriteTree(const std::filesystem::path& root,
               const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) WriteFile(root / Utf8Path(name), bytes);
}

std::vector<std::string> PackArgs(const std::filesystem::path& source,
                                  const std::filesystem::path& package) {
  // Callers rely on this layout: they replace the key's path at index 4 and append further options
  // at the end.
  return {"pack",    Arg(source), Arg(package), "--key",
          DevelopmentPrivateKeyPath(), "--uid",  "com.example.demo",
          "--name",  "Demo",      "--version",  "1.2.3"};
}

std::map<std::string, std::string> ReadSignLines(const std::filesystem::path& package) {
  rapidjson::Document document;
  const std::string text = ReadFile(package / "SIGN.json");
  document.Parse(text.c_str());
  // The map sorts by file name, so the order in SIGN.json is lost. A value that is no string
  // becomes an empty text, and of a name given twice the last value stays.
  std::map<std::string, std::string> lines;
  // An EXPECT, since ASSERT macros need a function returning void. The test is marked failed and
  // the caller gets an empty map.
  EXPECT_TRUE(document.IsObject()) << text;
  if (!document.IsObject()) return lines;
  // Not GetObject: windows.h makes a macro of that name.
  for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member)
    lines[member->name.GetString()] = member->value.IsString() ? member->value.GetString() : "";
  return lines;
}

void WriteSignLines(const std::filesystem::path& package,
                    const std::map<std::string, std::string>& lines) {
  // The members are handed over in the map's order, sorted by name, whatever order the file had
  // before.
  WriteFile(package / "SIGN.json",
            MakeSignJson(std::vector<std::pair<std::string, std::string>>(lines.begin(),
                                                                          lines.end())));
}

std::map<std::string, std::string> TreeSnapshot(
    const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> snapshot;
  std::error_code error;
  // The error_code forms do not throw. A root that cannot be opened, or a failed step, ends the
  // walk; the check after the loop then fails the test, and the map holds what was seen so far.
  for (fs::recursive_directory_iterator it(root, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name =
        it->path().lexically_relative(root).generic_u8string();
    // symlink_status looks at the link itself. With status a link to a folder would count as a
    // folder, and a link leading nowhere as missing.
    const fs::file_status status = it->symlink_status(error);
    if (fs::is_symlink(status))
      snapshot[name] =
          "<link>" + fs::read_symlink(it->path(), error).u8string();
    else if (fs::is_directory(status))
      snapshot[name] = "<folder>";
    else
      snapshot[name] = ReadFile(it->path());
  }
  EXPECT_FALSE(error) << Arg(root) << ": " << error.message();
  return snapshot;
}

#if defined(__linux__)
namespace {

// The calling thread's capabilities, and the same without the two that let
// root read and search past file permissions.
struct Powers {
  // The 0 is the thread id, which here means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 passes 64 capability bits as two 32-bit halves, so the kernel fills two entries.
  __user_cap_data_struct data[2] = {};
};

// The caller owns the result and hands it to RestorePowers, which deletes it.
Powers* DropFileOverride() {
  auto* saved = new Powers;
  if (syscall(SYS_capget, &saved->header, saved->data) != 0) return saved;
  Powers reduced = *saved;
  // The two capabilities are bits 1 and 2, both in the first half, so the mask clears 0x6. Only
  // the effective set loses them: they stay in the permitted set, without which the thread could
  // not raise them again later.
  reduced.data[0].effective &=
      ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  syscall(SYS_capset, &reduced.header, reduced.data);
  return saved;
}

// Acts on the calling thread, so it has to run on the thread that called DropFileOverride.
void RestorePowers(Powers* saved) {
  syscall(SYS_capset, &saved->header, saved->data);
  delete saved;
}

}  // namespace
#endif

ScopedDenial::ScopedDenial(const std::filesystem::path& windows_path,
                           const std::filesystem::path& posix_path,
                           std::filesystem::perms posix_perms)
    : posixPath_(posix_path) {
#if defined(_WIN32)
  // Share mode 0 makes other attempts to open the file for reading, writing or deletion fail until
  // this handle is closed.
  const HANDLE handle =
      ::CreateFileW(windows_path.wstring().c_str(), GENERIC_READ, 0, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << Arg(windows_path);
  held_ = handle;
  (void)posix_perms;
#else
  (void)windows_path;
  // Comes before the powers are dropped because it throws on failure. The destructor does not run
  // for an object whose constructor threw, so powers dropped earlier would stay dropped.
  std::filesystem::permissions(posix_path, posix_perms);
#if defined(__linux__)
  held_ = DropFileOverride();
#endif
#endif
}

ScopedDenial::~ScopedDenial() {
#if defined(_WIN32)
  if (held_ != INVALID_HANDLE_VALUE) ::CloseHandle(held_);
#else
#if defined(__linux__)
  // Undone in reverse order: the powers first, then the permissions.
  RestorePowers(static_cast<Powers*>(held_));
#endif
  // What the test folder's own files and folders had.
  std::error_code ignored;
  // Takes an error_code because an exception leaving a destructor would end the program. A folder
  // needs its write permission back before its entries can be deleted.
  std::filesystem::permissions(posixPath_, std::filesystem::perms::owner_all,
                               ignored);
#endif
}

UnreadableFile::UnreadableFile(const std::filesystem::path& path)
    : ScopedDenial(path, path, std::filesystem::perms::none) {}

// Read and search permission stay, so SIGN.json can still be found and read; without write
// permission on the folder no entry can be made, renamed or removed in it.
UnwritableSignList::UnwritableSignList(const std::filesystem::path& folder)
    : ScopedDenial(folder / "SIGN.json", folder,
                   std::filesystem::perms::owner_read |
                       std::filesystem::perms::owner_exec) {}

// Follows from how the denial is made: a file held unshared on Windows, a file without permission
// bits on POSIX.
int64_t UnreadableFile::os_error() {
#if defined(_WIN32)
  return ERROR_SHARING_VIOLATION;
#else
  return EACCES;
#endif
}

// The old folder is read in the initializer, before the change. The current folder belongs to the
// whole process, so other threads see the change too, and child processes started meanwhile
// inherit it.
ScopedCurrentPath::ScopedCurrentPath(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

ScopedCurrentPath::~ScopedCurrentPath() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

// The order is whatever the system gives, so callers should not rely on it. A folder that cannot
// be opened gives an empty list, not a failure.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().u8string());
  return names;
}

}  // namespace tolvane::test
