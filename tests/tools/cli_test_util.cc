#include "tools/cli_test_util.h"

#include <cstdlib>
#include <sstream>

#include "cli/command_io.h"
#include "cli/dispatch.h"
#include "support/test_files.h"

#if !defined(_WIN32)
#include <sys/wait.h>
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

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

CliResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args,
                     const std::filesystem::path& scratch) {
  const std::filesystem::path out = scratch / "program.out";
  const std::filesystem::path err = scratch / "program.err";
  std::string command = Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " >" + Quote(Arg(out)) + " 2>" + Quote(Arg(err));
  CliResult result;
#if defined(_WIN32)
  // cmd.exe drops the outer quotes of the whole line.
  result.exitCode = std::system(Quote(command).c_str());
#else
  const int status = std::system(command.c_str());
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

std::string Arg(const std::filesystem::path& path) { return path.u8string(); }

std::string DevelopmentPrivateKeyPath() {
  return Arg(SourcePath("keys/development/package-signing-dev.key.pem"));
}

std::string DevelopmentPublicKeyPath() {
  return Arg(SourcePath("keys/development/package-signing-dev.pub.pem"));
}

std::map<std::string, std::string> SampleFiles() {
  std::string every_byte;
  for (int i = 0; i < 256 * 3; ++i) every_byte += static_cast<char>(i % 256);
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
  return {"pack",    Arg(source), Arg(package), "--key",
          DevelopmentPrivateKeyPath(), "--uid",  "com.example.demo",
          "--name",  "Demo",      "--version",  "1.2.3"};
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().u8string());
  return names;
}

}  // namespace tolvane::test
