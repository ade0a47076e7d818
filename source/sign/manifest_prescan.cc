#include "sign/manifest_prescan.h"

#include <cstring>

#include <rapidxml/rapidxml.hpp>

namespace tolvane {
namespace {

// rapidxml's own character classes, so that the pass reads every character
// exactly as the parser will.
using Tables = rapidxml::internal::lookup_tables<0>;

constexpr unsigned long kMaxCodePoint = 0x10FFFF;
constexpr unsigned char kNotDigit = 0xFF;
constexpr char kTooDeep[] = "elements nested too deeply";
// rapidxml's message for the same fault.
constexpr char kBadReference[] = "invalid numeric character entity";

bool In(const unsigned char (&table)[256], char c) {
  return table[static_cast<unsigned char>(c)] != 0;
}

bool IsWhitespace(char c) { return In(Tables::lookup_whitespace, c); }

bool StartsWith(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// What a step found: carry on, a point where rapidxml fails (or the end of
// the text), or a fault of the pass's own.
enum class Step { kGoOn, kStop, kReject };

// One pass in the order rapidxml parses; element levels are a counter, not
// recursion. Each step starts where the parser's function of the same role
// starts and leaves `p_` where that function leaves its text pointer.
class Prescanner {
 public:
  Prescanner(const char* text, int maxDepth) : p_(text), maxDepth_(maxDepth) {}

  std::optional<std::string> Run() {
    SkipByteOrderMark();
    for (;;) {
      Skip(Tables::lookup_whitespace);
      Step step;
      if (depth_ == 0) {
        // Top level: only markup; anything else ends the text or fails.
        if (*p_ != '<') return std::nullopt;
        ++p_;
        step = Markup();
      } else if (*p_ == '<' && p_[1] == '/') {
        step = ClosingTag();
      } else if (*p_ == '<') {
        ++p_;
        step = Markup();
      } else if (*p_ == '\0') {
        return std::nullopt;
      } else {
        step = Text(Tables::lookup_text);
      }
      if (step == Step::kStop) return std::nullopt;
      if (step == Step::kReject) return std::string(rejection_);
    }
  }

 private:
  void SkipByteOrderMark() {
    if (StartsWith(p_, "\xEF\xBB\xBF")) p_ += 3;
  }

  void Skip(const unsigned char (&table)[256]) {
    while (In(table, *p_)) ++p_;
  }

  Step Reject(const char* why) {
    rejection_ = why;
    return Step::kReject;
  }

  // After '<'.
  Step Markup() {
    if (*p_ == '?') {  // XML declaration or processing instruction.
      ++p_;
      return SkipPast("?>");
    }
    if (*p_ != '!') return Element();
    if (StartsWith(p_, "!--")) {
      p_ += 3;
      return SkipPast("-->");
    }
    if (StartsWith(p_, "![CDATA[")) {
      p_ += 8;
      return SkipPast("]]>");
    }
    if (StartsWith(p_, "!DOCTYPE") && IsWhitespace(p_[8])) {
      p_ += 9;
      return Doctype();
    }
    ++p_;  // Any other "<!": skipped up to the next '>'.
    return SkipPast(">");
  }

  Step SkipPast(const char* terminator) {
    while (!StartsWith(p_, terminator)) {
      if (*p_ == '\0') return Step::kStop;
      ++p_;
    }
    p_ += std::strlen(terminator);
    return Step::kGoOn;
  }

  // A DOCTYPE ends at the first '>' outside balanced square brackets.
  Step Doctype() {
    while (*p_ != '>') {
      if (*p_ == '\0') return Step::kStop;
      if (*p_++ != '[') continue;
      for (long brackets = 1; brackets > 0; ++p_) {
        if (*p_ == '\0') return Step::kStop;
        if (*p_ == '[') ++brackets;
        if (*p_ == ']') --brackets;
      }
    }
    ++p_;
    return Step::kGoOn;
  }

  Step Element() {
    const char* name = p_;
    Skip(Tables::lookup_node_name);
    if (p_ == name) return Step::kStop;
    Skip(Tables::lookup_whitespace);
    if (const Step step = Attributes(); step != Step::kGoOn) return step;
    const bool hasContent = *p_ == '>';
    if (!hasContent) {
      if (*p_ != '/') return Step::kStop;
      ++p_;
      if (*p_ != '>') return Step::kStop;
    }
    ++p_;
    // An empty element is a level too, though rapidxml does not recurse
    // for it.
    if (depth_ + 1 > maxDepth_) return Reject(kTooDeep);
    if (hasContent) ++depth_;
    return Step::kGoOn;
  }

  // Closing tags are not matched by name.
  Step ClosingTag() {
    p_ += 2;
    Skip(Tables::lookup_node_name);
    Skip(Tables::lookup_whitespace);
    if (*p_ != '>') return Step::kStop;
    ++p_;
    --depth_;
    return Step::kGoOn;
  }

  Step Attributes() {
    while (In(Tables::lookup_attribute_name, *p_)) {
      Skip(Tables::lookup_attribute_name);
      Skip(Tables::lookup_whitespace);
      if (*p_ != '=') return Step::kStop;
      ++p_;
      Skip(Tables::lookup_whitespace);
      const char quote = *p_;
      if (quote != '\'' && quote != '"') return Step::kStop;
      ++p_;
      const Step step = Text(quote == '\'' ? Tables::lookup_attribute_data_1
                                           : Tables::lookup_attribute_data_2);
      if (step != Step::kGoOn) return step;
      if (*p_ != quote) return Step::kStop;
      ++p_;
      Skip(Tables::lookup_whitespace);
    }
    return Step::kGoOn;
  }

  // Character data or an attribute value, up to the first character outside
  // `table`. Named references never reach past it, so only numeric ones need
  // reading.
  Step Text(const unsigned char (&table)[256]) {
    while (In(table, *p_)) {
      if (p_[0] != '&' || p_[1] != '#') {
        ++p_;
        continue;
      }
      if (const Step step = NumericReference(); step != Step::kGoOn) return step;
    }
    return Step::kGoOn;
  }

  // At "&#". Digits are read as rapidxml reads them (hexadecimal letters
  // count in decimal references too), but the value is checked before it can
  // wrap around, which rapidxml does not do.
  Step NumericReference() {
    p_ += 2;
    unsigned long base = 10;
    if (*p_ == 'x') {
      base = 16;
      ++p_;
    }
    unsigned long code = 0;
    for (;; ++p_) {
      const unsigned char digit =
          Tables::lookup_digits[static_cast<unsigned char>(*p_)];
      if (digit == kNotDigit) break;
      code = code * base + digit;
      if (code > kMaxCodePoint) return Reject(kBadReference);
    }
    if (*p_ != ';') return Step::kStop;
    ++p_;
    return Step::kGoOn;
  }

  const char* p_;
  const int maxDepth_;
  int depth_ = 0;
  const char* rejection_ = nullptr;
};

}  // namespace

std::optional<std::string> PrescanManifest(const char* text, int maxDepth) {
  return Prescanner(text, maxDepth).Run();
}

}  // namespace tolvane
