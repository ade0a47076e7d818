/*
 * Holds a path in the platform's own string type and joins components onto it. Wide and UTF-8
 * input goes through the ToNative overloads, so the joining code deals with one string type
 * whichever branch of the #if is built. Both Append overloads convert first and then share
 * AppendNative, which returns a new path and leaves this one unchanged.
 */
#include "base/file_path.h"

#include <utility>

#include "base/utf_string_conversions.h"

namespace base {
namespace {

#if defined(_WIN32)
FilePath::StringType ToNative(WideStringPiece wide) {
  return FilePath::StringType(wide);
}
FilePath::StringType ToNative(StringPiece utf8) { return SysUTF8ToWide(utf8); }
std::string ToUTF8(const FilePath::StringType& native) {
  return SysWideToUTF8(native);
}
// Both forms count, so a path ending in '/' gets no backslash added in AppendNative.
bool IsSeparator(WideChar c) { return c == L'\\' || c == L'/'; }
#else
FilePath::StringType ToNative(WideStringPiece wide) {
  return SysWideToUTF8(wide);
}
FilePath::StringType ToNative(StringPiece utf8) {
  return FilePath::StringType(utf8);
}
std::string ToUTF8(const FilePath::StringType& native) { return native; }
bool IsSeparator(char c) { return c == '/'; }
#endif

}  // namespace

FilePath::FilePath() = default;
FilePath::FilePath(WideStringPiece path) : path_(ToNative(path)) {}
FilePath::FilePath(Native, StringType native) : path_(std::move(native)) {}
FilePath::FilePath(const FilePath&) = default;
FilePath& FilePath::operator=(const FilePath&) = default;
FilePath::FilePath(FilePath&&) noexcept = default;
FilePath& FilePath::operator=(FilePath&&) noexcept = default;
FilePath::~FilePath() = default;

FilePath FilePath::FromUTF8Unsafe(StringPiece utf8) {
  return FilePath(Native(), ToNative(utf8));
}

FilePath FilePath::Append(WideStringPiece component) const {
  return AppendNative(ToNative(component));
}

FilePath FilePath::Append(StringPiece utf8_component) const {
  return AppendNative(ToNative(utf8_component));
}

// On POSIX "a" and "b" give "a/b", as do "a/" and "b"; a component "/b" keeps its separator, so
// "a" and "/b" give "a//b".
FilePath FilePath::AppendNative(const StringType& component) const {
  StringType joined = path_;
  if (!joined.empty() && !IsSeparator(joined.back())) joined += kSeparator;
  joined += component;
  return FilePath(Native(), std::move(joined));
}

bool FilePath::HasEmbeddedNul() const {
  // The search covers the whole stored length, not just the part before a terminator.
  return path_.find(StringType::value_type()) != StringType::npos;
}

std::string FilePath::AsUTF8Unsafe() const { return ToUTF8(path_); }

}  // namespace base
