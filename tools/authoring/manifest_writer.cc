/*
 * Checks the identity and the further entries, then writes them as a flat XML document with one
 * child element to a line. The checks all come before the first write, so refused content leaves
 * `*xml` as it was. Element names are put in unescaped, which is why entry names are held to a
 * plain ASCII form; texts are checked and then escaped.
 */
#include "authoring/manifest_writer.h"

#include <set>

#include "authoring/member_name.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
namespace {

constexpr char kRootElement[] = "manifest";
// Paired by index with `identity` in MakeManifestXml, so both must keep the same order.
const char* const kIdentityNames[] = {"uid", "name", "version"};

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Stricter than XML itself, which also allows colons and letters beyond ASCII. "a-1" passes; "1a"
// and the empty name do not.
bool IsPlainXmlName(const std::string& name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// XML 1.0 allows tab, line feed and carriage return below 0x20, and nothing
// else, not even as a reference.
bool HasForbiddenControl(const std::string& text) {
  for (char c : text) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would count as below
    // 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
  }
  return false;
}

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Each character of the source is looked at once, so the ampersand of a reference just added is
  // not escaped again. Bytes of longer UTF-8 sequences pass unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

Status CheckText(const std::string& entry, const std::string& text) {
  if (!IsValidUtf8(text))
    return Status::Error(
        Code::kInvalidArgument,
        "manifest entry \"" + entry + "\": text is not valid UTF-8");
  if (HasForbiddenControl(text))
    return Status::Error(
        Code::kInvalidArgument,
        "manifest entry \"" + entry +
            "\": text holds a control character XML cannot carry");
  return Status::OK();
}

void AppendElement(const std::string& name, const std::string& text,
                   std::string* xml) {
  *xml += "  <" + name + ">" + Escape(text) + "</" + name + ">\n";
}

}  // namespace

Status MakeManifestXml(const ManifestContent& content, std::string* xml) {
  const std::string* identity[] = {&content.uid, &content.name,
                                   &content.version};
  // Starting with the identity names lets the one insert below catch both a repeated entry and one
  // named like an identity field. The comparison is exact, so "UID" may stand beside "uid".
  std::set<std::string> seen(std::begin(kIdentityNames), std::end(kIdentityNames));
  for (int i = 0; i < 3; ++i) {
    // An empty identity text passes, since only encoding and control characters are checked.
    Status status = CheckText(kIdentityNames[i], *identity[i]);
    if (!status.ok()) return status;
  }
  for (const auto& [name, text] : content.entries) {
    if (!IsPlainXmlName(name))
      return Status::Error(
          Code::kInvalidArgument,
          "manifest entry \"" + name +
              "\": not a plain XML name ([A-Za-z_][A-Za-z0-9._-]*)");
    if (!seen.insert(name).second)
      return Status::Error(
          Code::kInvalidArgument,
          "manifest entry \"" + name +
              "\": given twice, or named like an identity field");
    Status status = CheckText(name, text);
    if (!status.ok()) return status;
  }
  // Replaces whatever `*xml` held; the rest is appended.
  xml->assign("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<");
  *xml += std::string(kRootElement) + ">\n";
  for (int i = 0; i < 3; ++i) AppendElement(kIdentityNames[i], *identity[i], xml);
  for (const auto& [name, text] : content.entries) AppendElement(name, text, xml);
  *xml += std::string("</") + kRootElement + ">\n";
  return Status::OK();
}

}  // namespace tolvane::authoring
