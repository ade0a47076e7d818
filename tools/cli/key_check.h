// Checking a package's files against a public key one by one, as the
// library checks them on load, and saying what the failures mean; and
// finding the files that the signature list leaves out.
#ifndef TOLVANE_TOOLS_CLI_KEY_CHECK_H_
#define TOLVANE_TOOLS_CLI_KEY_CHECK_H_

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"
#include "cli/command_io.h"
#include "sign/sign_list.h"

namespace tolvane::cli {

class CommandLine;

// The status of a file that passed.
inline constexpr char kFileOk[] = "ok";
// The key a check uses without --key, for people.
inline constexpr char kBuiltInKeyName[] = "the key built into the library";

// What checking one listed file found.
enum class FileVerdict {
  kOk,
  kMismatch,    // Its signature does not match its bytes under the key.
  kUnreadable,  // It cannot be read; the status says why.
  kMissing,     // It is not there.
  kOutside,     // Its name reaches outside the package: never opened.
  kOther,       // Empty, a signature text that is not Base64, a bad key.
};

struct FileCheck {
  std::string name;  // As listed, UTF-8.
  FileVerdict verdict = FileVerdict::kOk;
  std::string status;  // kFileOk, or what is wrong and what that means.
  bool ok() const { return verdict == FileVerdict::kOk; }
};

struct KeyCheck {
  std::string keyName;  // For people: the key file, or the built-in key.
  std::vector<FileCheck> files;  // In list order.
  // What the signature failures mean, and what to do, for people ("...
  // looks signed with another key", "... changed since it was signed");
  // empty if none failed.
  std::string diagnosis;
  bool ok() const;
};

// The public key a command checks against: the PEM file of --key, or the
// key built into the library when none is given. False once the reason is
// printed to `io.err` after "tolvane COMMAND: ".
bool ReadCheckKey(const CommandLine& line, const char* command, CommandIo& io,
                  std::string* pem, std::string* key_name);

// The content of `directory`/SIGN.json. Fails, naming the file and saying
// why, when it cannot be read or is not a JSON object.
base::Status ReadSignListFile(const std::filesystem::path& directory,
                              SignList* list);

// Checks every file of `list` in `directory` against `public_key` (PEM),
// showing progress on `io.err` when it is a terminal.
KeyCheck CheckListedFiles(const std::filesystem::path& directory,
                          const SignList& list, const std::string& public_key,
                          const std::string& key_name, CommandIo& io);

// The status of `listed` (UTF-8) in `directory` when it is not there to be
// read: missing, or named so that it reaches outside the package; empty
// when it is there.
FileCheck FindListedFile(const std::filesystem::path& directory,
                         const base::WideString& listed);

// Every file under `directory`, at any depth, that `list` does not name
// (SIGN.json and the catalog beside it aside), as '/'-separated UTF-8 paths
// in sorted order.
std::vector<std::string> UnlistedFiles(const std::filesystem::path& directory,
                                       const SignList& list);

// `names` joined with ", ", for messages.
std::string JoinNames(const std::vector<std::string>& names);

// `files` as a JSON array of {name, ok, status}.
void WriteFileChecksJson(const std::vector<FileCheck>& files,
                         rapidjson::PrettyWriter<rapidjson::StringBuffer>* json);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_KEY_CHECK_H_
