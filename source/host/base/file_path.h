// A file system path in the platform's own form: UTF-16 on Windows, UTF-8
// bytes elsewhere.
#ifndef TOLVANE_HOST_BASE_FILE_PATH_H_
#define TOLVANE_HOST_BASE_FILE_PATH_H_

#include <string>

#include "base/base_export.h"
#include "base/string_types.h"

namespace base {

class BASE_EXPORT FilePath {
 public:
#if defined(_WIN32)
  using StringType = WideString;
  static constexpr WideChar kSeparator = L'\\';
  // Windows's rules for names hold: '\\' separates as '/' does, ':' names a
  // drive or a stream, device names (CON, NUL, COM1, ...) open devices, and
  // trailing dots and spaces are dropped.
  static constexpr bool kWindowsNameRules = true;
#else
  using StringType = std::string;
  static constexpr char kSeparator = '/';
  static constexpr bool kWindowsNameRules = false;
#endif

  FilePath();
  // From a UTF-16 path, converted to the platform's form.
  explicit FilePath(WideStringPiece path);
  FilePath(const FilePath&);
  FilePath& operator=(const FilePath&);
  FilePath(FilePath&&) noexcept;
  FilePath& operator=(FilePath&&) noexcept;
  ~FilePath();

  static FilePath FromUTF8Unsafe(StringPiece utf8);

  // This path, one separator, and `component`. No separator is added when
  // this path is empty or already ends in one. `component` is joined as it
  // stands: it is not checked or normalised.
  FilePath Append(WideStringPiece component) const;
  FilePath Append(StringPiece utf8_component) const;

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  // Whether the path holds a NUL. The OS would take the path to end there
  // and reach another file or folder, so such a path names nothing.
  bool HasEmbeddedNul() const;
  // The path as UTF-8 (lossy only for ill-formed platform strings).
  std::string AsUTF8Unsafe() const;

 private:
  // Tagged, so that on Windows, where StringType is the wide string, it does
  // not compete with the public constructor from a wide view.
  struct Native {};
  FilePath(Native, StringType native);
  FilePath AppendNative(const StringType& component) const;

  StringType path_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_FILE_PATH_H_
