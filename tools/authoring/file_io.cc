/*
 * Reads and writes whole files and turns failures into base::Status values that open with a
 * context from the caller, usually a path. Where a failure carries a system error number, that
 * number is kept, so a caller further up can restate it under its own context. Paths reach
 * base::File as the UTF-8 that Display gives.
 */
#include "authoring/file_io.h"

#include <cstdio>
#include <random>
#include <utility>

#include "base/file.h"
#include "base/file_path.h"
#include "base/writable_file.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;

std::string Display(const std::filesystem::path& path) {
  // This relies on C++17, where u8string returns std::string; in C++20 it returns std::u8string,
  // which does not convert.
  return path.u8string();
}

std::string RandomSuffix() {
  std::random_device random;
  // Room for eight digits and the terminating zero. Small numbers are padded, so 0x1f gives
  // "0000001f".
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return suffix;
}

std::string ErrorText(const std::error_code& error) {
  // The system's own numbers, where the call kept one, give the system's
  // text (GetLastError's on Windows); the standard library's errno values
  // carry theirs.
  if (error.category() == std::system_category())
    return Status::OsErrorText(error.value());
  return error.message();
}

Status FileSystemFailure(std::string context, const std::error_code& error) {
  if (error.category() == std::system_category())
    return Status::FromOsError(std::move(context), error.value());
  // Without a system number only a missing file keeps a code of its own; other errors become
  // kIOError.
  const Code code = error == std::errc::no_such_file_or_directory
                        ? Code::kNotFound
                        : Code::kIOError;
  return Status::Error(code, std::move(context) + ": " + error.message());
}

Status Restated(std::string context, const Status& cause) {
  // With a system number the cause's own text is dropped and told anew from the number, so a path
  // it named is not repeated.
  if (cause.os_error() != 0)
    return Status::FromOsError(std::move(context), cause.os_error());
  return Status::Error(cause.code(),
                       std::move(context) + ": " + cause.ToString());
}

Status OpenFailure(std::string context, const Status& opened) {
  // A failed open without a system number is told as a path that is not a regular file.
  if (opened.os_error() != 0)
    return Status::FromOsError(std::move(context), opened.os_error());
  return Status::Error(opened.code(),
                       std::move(context) + ": not a regular file");
}

Status ReadSmallFile(const std::filesystem::path& path, int64_t max_length,
                     std::string* content, const std::string& what,
                     const std::string& shown) {
  content->clear();
  const std::string context =
      (shown.empty() ? Display(path) : shown) + ": " + what;
  base::File file;
  const Status opened =
      base::File::Open(base::FilePath::FromUTF8Unsafe(Display(path)),
                       base::File::Sharing::kAllowWriters, &file);
  if (!opened.ok()) return OpenFailure(context, opened);
  const int64_t length = file.GetLength();
  if (length < 0)
    return Status::Error(Code::kIOError, context + ": its size is unknown");
  // The message rounds the limit down to whole MiB: 1048576 >> 20 gives 1.
  if (length > max_length)
    return Status::Error(
        Code::kResourceExhausted,
        context + ": larger than " + std::to_string(max_length >> 20) + " MiB");
  // One byte more than the length, to see a file that grew meanwhile.
  content->resize(static_cast<std::size_t>(length) + 1);
  std::size_t read = 0;
  const Status status = file.ReadAt(0, content->data(), content->size(), &read);
  if (!status.ok()) return Restated(context, status);
  // For a length of 10 the buffer holds 11 bytes, and reading all 11 means the file grew.
  if (read > static_cast<std::size_t>(length))
    return Status::Error(Code::kIOError,
                         context + ": it grew while it was read");
  // Drops the extra byte. A file that shrank is accepted with the bytes that were read.
  content->resize(read);
  return Status::OK();
}

Status WriteNewFile(const std::filesystem::path& path,
                    const std::string& text) {
  return base::WriteNewFile(base::FilePath::FromUTF8Unsafe(Display(path)), text,
                            base::WritableFile::Access::kDefault);
}

}  // namespace tolvane::authoring
