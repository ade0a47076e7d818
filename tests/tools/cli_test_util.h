// Running the tolvane program in-process, and the source trees its tests
// pack.
#ifndef TOLVANE_TESTS_TOOLS_CLI_TEST_UTIL_H_
#define TOLVANE_TESTS_TOOLS_CLI_TEST_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tolvane::test {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// `tolvane ARGS...`, run in this process.
CliResult RunCli(const std::vector<std::string>& args);

// The program at `program` run with `args` (each quoted), its standard
// streams caught in files inside `scratch`.
CliResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args,
                     const std::filesystem::path& scratch);

// UTF-8 spelling of a path, as the program takes it.
std::string Arg(const std::filesystem::path& path);

std::string DevelopmentPrivateKeyPath();
std::string DevelopmentPublicKeyPath();

// Member name to bytes: a few texts, a nested folder, a binary file with
// every byte value, an empty file and a non-ASCII name.
std::map<std::string, std::string> SampleFiles();

// Writes `files` under `root`.
void WriteTree(const std::filesystem::path& root,
               const std::map<std::string, std::string>& files);

// The arguments of `pack SRC PKG` with the development key and an identity.
std::vector<std::string> PackArgs(const std::filesystem::path& source,
                                  const std::filesystem::path& package);

// The members of `package`/SIGN.json: file name to signature text.
std::map<std::string, std::string> ReadSignLines(const std::filesystem::path& package);
// Writes `lines` as `package`/SIGN.json.
void WriteSignLines(const std::filesystem::path& package,
                    const std::map<std::string, std::string>& lines);

// The names of the entries directly in `folder`.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

// Every entry under `root`, at any depth, by its '/'-separated relative
// path: a file's bytes, "<folder>" for a folder, "<link>" and its target
// for a link. Equal snapshots mean nothing was added, removed or changed.
std::map<std::string, std::string> TreeSnapshot(
    const std::filesystem::path& root);

// Takes away this process's access to a file or a folder while it lives,
// as another user's would be taken away: on POSIX the permissions of
// `posix_path` become `posix_perms`, and a root process loses its power to
// read and write past permissions (on this thread, and threads it starts
// meanwhile); on Windows `windows_path` is held open, shared with no one.
class ScopedDenial {
 public:
  ScopedDenial(const ScopedDenial&) = delete;
  ScopedDenial& operator=(const ScopedDenial&) = delete;

 protected:
  ScopedDenial(const std::filesystem::path& windows_path,
               const std::filesystem::path& posix_path,
               std::filesystem::perms posix_perms);
  ~ScopedDenial();

 private:
  std::filesystem::path posixPath_;
  void* held_ = nullptr;  // Windows: the handle; Linux: the saved powers.
};

// The file at `path` cannot be read. The system's error a reader then gets
// is `os_error()`.
class UnreadableFile : public ScopedDenial {
 public:
  explicit UnreadableFile(const std::filesystem::path& path);
  static int64_t os_error();
};

// "SIGN.json" in the package folder `folder` cannot be replaced: POSIX
// makes the folder read-only, Windows holds SIGN.json.
class UnwritableSignList : public ScopedDenial {
 public:
  explicit UnwritableSignList(const std::filesystem::path& folder);
};

// Makes `folder` the current folder while it lives.
class ScopedCurrentPath {
 public:
  explicit ScopedCurrentPath(const std::filesystem::path& folder);
  ~ScopedCurrentPath();
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_TOOLS_CLI_TEST_UTIL_H_
