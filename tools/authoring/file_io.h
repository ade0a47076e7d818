// Whole-file reads and writes for the tools, and std::filesystem failures,
// each as a base::Status that names the file and keeps the system's reason.
#ifndef TOLVANE_TOOLS_AUTHORING_FILE_IO_H_
#define TOLVANE_TOOLS_AUTHORING_FILE_IO_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/status.h"

namespace tolvane::authoring {

// `path` as it is shown to people: UTF-8, as given.
std::string Display(const std::filesystem::path& path);

// Eight random hexadecimal digits, for names of temporary files and folders.
std::string RandomSuffix();

// The system's text for a failed std::filesystem call.
std::string ErrorText(const std::error_code& error);

// A failed std::filesystem call: "`context`: the system's text".
base::Status FileSystemFailure(std::string context,
                               const std::error_code& error);

// `cause` told as "`context`: ...": its system error, if it kept one, else
// its own text.
base::Status Restated(std::string context, const base::Status& cause);

// A failed base::File::Open told as "`context`: " and the system's reason,
// or "not a regular file".
base::Status OpenFailure(std::string context, const base::Status& opened);

// Every byte of the regular file at `path`, unless it holds more than
// `max_length` bytes (then refused unread). A failure reads "`shown`:
// `what`: " and the reason: the system's, "not a regular file", or the
// size; `shown` is the path unless given.
base::Status ReadSmallFile(const std::filesystem::path& path,
                           int64_t max_length, std::string* content,
                           const std::string& what = "cannot read",
                           const std::string& shown = std::string());

// Creates the file at `path`, which must not exist yet, holding `text`; on
// failure nothing is left at `path`.
base::Status WriteNewFile(const std::filesystem::path& path,
                          const std::string& text);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_FILE_IO_H_
