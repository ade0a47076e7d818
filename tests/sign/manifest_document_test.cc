/*
 * Pins down how ParseManifestDocument turns manifest text into an ordered list of names and texts,
 * or into an error message with no entries. Two tables hold texts that parse and texts that fail,
 * each run by one loop that names the case in its failures. The depth tests build their texts
 * around kMaxManifestElementDepth and check that nesting is accepted up to it, refused past it,
 * and counted for real elements only. The tests share constants and helpers but no changing state,
 * so they can run in any order.
 */
#include "sign/manifest_document.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sign/manifest_prescan.h"

namespace tolvane {
namespace {

using namespace std::string_literals;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A vector of pairs keeps order and repeated names, both of which the case with two versions
// depends on.
Entries ToEntries(const ManifestDocument& document) {
  Entries entries;
  for (const ManifestEntry& entry : document.entries)
    entries.emplace_back(entry.name, entry.text);
  return entries;
}

struct ManifestCase {
  const char* what;
  std::string xml;
  Entries entries;
};

// Entries are the root's direct children, each with its first run of text; text or CDATA directly
// in the root gets an empty name. So "1<b>2</b>3" inside uid gives just "1", and b gives no entry.
// An empty text counts as parsed. Numeric references become UTF-8: &#xe9; turns into the bytes C3
// A9, and &#1114111; is U+10FFFF, the highest one accepted.
const ManifestCase kParsedCases[] = {
    {"usual form",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest>\n  <uid>42</uid>\n"
     "  <name>Demo</name>\n  <version>1.0</version>\n</manifest>\n",
     {{"uid", "42"}, {"name", "Demo"}, {"version", "1.0"}}},
    {"empty text", "", {}},
    {"byte-order mark alone", "\xEF\xBB\xBF", {}},
    {"whitespace alone", " \t\r\n", {}},
    {"declaration and comment alone", "<?xml version='1.0'?><!-- c -->", {}},
    {"attributes only", "<m uid=\"1\" name='n' version=\"v\"/>", {}},
    {"attributes and no children", "<m uid=\"1\">  \n </m>", {}},
    {"empty elements", "<m><uid/><name></name></m>", {{"uid", ""}, {"name", ""}}},
    {"UID in capitals", "<m><UID>7</UID></m>", {{"UID", "7"}}},
    {"two versions in order",
     "<m><version>1</version><version>2</version></m>",
     {{"version", "1"}, {"version", "2"}}},
    {"surrounding whitespace kept", "<m><version> 1.0\t\n</version></m>",
     {{"version", " 1.0\t\n"}}},
    {"predefined entities", "<m><a>a&amp;b &lt;&gt;&quot;&apos;</a></m>",
     {{"a", "a&b <>\"'"}}},
    {"numeric references as UTF-8",
     "<m><a>&#x41;&#65;&#xe9;&#x1F600;&#1114111;</a></m>",
     {{"a", "AA\xC3\xA9\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"}}},
    {"other entity names stay", "<m><a>&nbsp;&AMP;&amp</a></m>",
     {{"a", "&nbsp;&AMP;&amp"}}},
    {"closing tags not matched by name",
     "<m><uid>1</name><name>x</uid></wrong>", {{"uid", "1"}, {"name", "x"}}},
    {"nameless closing tags", "<m><uid>1</></>", {{"uid", "1"}}},
    {"declaration, doctype, comments and PIs first",
     "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<!-- <uid>0</uid> -->\n"
     "<!DOCTYPE m [<!ELEMENT m ANY>]><?pi <x>?><m><uid>1</uid></m>",
     {{"uid", "1"}}},
    {"comments and PIs inside give no entries",
     "<m><!-- <uid>0</uid> --><?pi x?><uid>1</uid></m>", {{"uid", "1"}}},
    {"text directly in the root", "<m>hello<uid>1</uid> world </m>",
     {{"", "hello"}, {"uid", "1"}, {"", " world "}}},
    {"CDATA directly in the root", "<m><![CDATA[<x>&amp;]]></m>",
     {{"", "<x>&amp;"}}},
    {"CDATA is not an element's text", "<m><uid><![CDATA[1]]></uid></m>",
     {{"uid", ""}}},
    {"nested children: outer text empty, inner no entry",
     "<m><outer><uid>x</uid></outer><name>n</name></m>",
     {{"outer", ""}, {"name", "n"}}},
    {"first run of text only", "<m><uid>1<b>2</b>3</uid></m>", {{"uid", "1"}}},
    {"&#0; ends the text", "<m><uid>ab&#0;cd</uid></m>", {{"uid", "ab"}}},
    {"byte-order mark skipped", "\xEF\xBB\xBF<m><uid>1</uid></m>",
     {{"uid", "1"}}},
    {"later top-level elements ignored",
     "<m><uid>1</uid></m><n><uid>2</uid></n>", {{"uid", "1"}}},
    {"CDATA first at the top takes the root's place",
     "<![CDATA[x]]><m><uid>1</uid></m>", {}},
    {"'<' and '>' in attribute values",
     "<m a=\"<uid>\" b='>'><uid c=\"</uid>\">1</uid></m>", {{"uid", "1"}}},
    {"references in attribute values", "<m a=\"&#x41;&amp;\"><uid>1</uid></m>",
     {{"uid", "1"}}},
};

TEST(ManifestDocumentTest, ReadsTheEntriesOfTheTable) {
  for (const ManifestCase& c : kParsedCases) {
    SCOPED_TRACE(c.what);
    const ManifestDocument document = ParseManifestDocument(c.xml);
    EXPECT_TRUE(document.parsed) << document.error;
    EXPECT_EQ(document.error, "");
    EXPECT_EQ(ToEntries(document), c.entries);
  }
}

struct FailureCase {
  const char* what;
  // Cases with zero bytes need the s suffix on their literals, since a plain literal would be cut
  // at the first zero.
  std::string xml;
  const char* error;  // The parser's message.
};

// Both wrap-around numbers would come out as 65, the letter A, if cut to 64 or 32 bits: 4294967361
// is 2^32 + 65. They must be refused by their full value. In UTF-16 without a mark, "<" is read as
// usual and the zero byte after it stands where a name should start.
const FailureCase kFailureCases[] = {
    {"text at the top", "manifest", "expected <"},
    {"unclosed root", "<m><uid>1</uid>", "unexpected end of data"},
    {"zero byte inside the root", "<m><uid>1\0</uid></m>"s,
     "unexpected end of data"},
    {"UTF-16 with its byte-order mark",
     "\xFF\xFE<\0m\0>\0<\0/\0m\0>\0"s, "expected <"},
    {"UTF-16 without a byte-order mark", "<\0m\0/\0>\0"s,
     "expected element name"},
    {"attribute without quotes", "<m a=1/>", "expected ' or \""},
    {"attribute without a value", "<m a/>", "expected ="},
    {"reference without a semicolon", "<m><a>&#65</a></m>", "expected ;"},
    {"hexadecimal reference with a capital X", "<m><a>&#X41;</a></m>",
     "expected ;"},
    {"reference beyond U+10FFFF", "<m><a>&#x110000;</a></m>",
     "invalid numeric character entity"},
    {"reference that wraps around 64 bits", "<m><a>&#x10000000000000041;</a></m>",
     "invalid numeric character entity"},
    {"reference that wraps around 32 bits", "<m><a>&#4294967361;</a></m>",
     "invalid numeric character entity"},
    {"reference beyond U+10FFFF in an attribute", "<m a='&#x110000;'/>",
     "invalid numeric character entity"},
    {"unterminated comment", "<!-- <m/>", "unexpected end of data"},
    {"closing tag not closed", "<m><uid>1</uid</m>", "expected >"},
};

TEST(ManifestDocumentTest, ReportsTheParsersMessageAndNoEntries) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.what);
    const ManifestDocument document = ParseManifestDocument(c.xml);
    EXPECT_FALSE(document.parsed);
    EXPECT_EQ(document.error, c.error);
    // Entries read before the fault are not handed out either: in the unclosed root, uid was
    // already complete.
    EXPECT_TRUE(document.entries.empty());
  }
}

// Elements nested `levels` deep, the root included.
std::string Nested(std::size_t levels, const std::string& inner = "x") {
  std::string xml;
  for (std::size_t i = 0; i < levels; ++i) xml += "<a>";
  // Markup passed as inner adds its own level, so Nested(n, "<b/>") is n + 1 deep.
  xml += inner;
  for (std::size_t i = 0; i < levels; ++i) xml += "</a>";
  return xml;
}

constexpr std::size_t kBound = kMaxManifestElementDepth;
constexpr char kTooDeep[] = "elements nested too deeply";

// rapidxml calls itself for each nested element, so this many could use up the stack unless the
// bound stops them first. Nothing is closed here, yet the error is about depth and not the end of
// the data: the bound is reached before the end.
TEST(ManifestDepthTest, RejectsAMillionOpenElementsWithoutCrashing) {
  std::string xml;
  for (int i = 0; i < 1000000; ++i) xml += "<a>";
  const ManifestDocument document = ParseManifestDocument(xml);
  EXPECT_FALSE(document.parsed);
  EXPECT_EQ(document.error, kTooDeep);
}

// Each of the three texts is exactly kBound deep, with the deepest level made by a plain element,
// by an empty-element tag, and by a chain under another root.
TEST(ManifestDepthTest, AcceptsNestingUpToTheBound) {
  EXPECT_TRUE(ParseManifestDocument(Nested(kBound)).parsed);
  EXPECT_TRUE(ParseManifestDocument(Nested(kBound - 1, "<b/>")).parsed);
  const ManifestDocument document =
      ParseManifestDocument("<m><uid>1</uid>" + Nested(kBound - 1) + "</m>");
  EXPECT_TRUE(document.parsed);
  EXPECT_EQ(ToEntries(document), (Entries{{"uid", "1"}, {"a", ""}}));
}

// Each text is one level too deep; an element without content counts like any other.
TEST(ManifestDepthTest, RejectsNestingPastTheBound) {
  for (const std::string& xml :
       {Nested(kBound + 1), Nested(kBound, "<b/>"), Nested(kBound, "<b></b>")}) {
    const ManifestDocument document = ParseManifestDocument(xml);
    EXPECT_FALSE(document.parsed);
    EXPECT_EQ(document.error, kTooDeep);
  }
}

// In the doctype with nested brackets, the first ">" comes while the outer bracket is still open,
// so it must not end the doctype and expose the tags after it. The closed siblings reach kBound
// twice under one root, which passes only if closing tags lower the depth again.
TEST(ManifestDepthTest, MarkupThatOpensNoElementDoesNotCount) {
  std::string opens;
  for (int i = 0; i < 100000; ++i) opens += "<a>";
  const ManifestCase cases[] = {
      {"comment", "<m><!--" + opens + "--><uid>1</uid></m>", {{"uid", "1"}}},
      {"CDATA", "<m><![CDATA[" + opens + "]]></m>", {{"", opens}}},
      {"processing instruction", "<m><?pi " + opens + "?><uid>1</uid></m>",
       {{"uid", "1"}}},
      {"attribute value", "<m a=\"" + opens + "\"><uid>1</uid></m>",
       {{"uid", "1"}}},
      {"doctype", "<!DOCTYPE m [" + opens + "]><m><uid>1</uid></m>",
       {{"uid", "1"}}},
      {"doctype with nested brackets",
       "<!DOCTYPE m [[]>" + opens + "]]><m><uid>1</uid></m>", {{"uid", "1"}}},
      {"closed siblings", "<m>" + Nested(kBound - 1) + Nested(kBound - 1) + "</m>",
       {{"a", ""}, {"a", ""}}},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ManifestDocument document = ParseManifestDocument(c.xml);
    EXPECT_TRUE(document.parsed) << document.error;
    EXPECT_EQ(ToEntries(document), c.entries);
  }
}

// The first fault is reported, as rapidxml alone would report it.
TEST(ManifestDepthTest, AnEarlierSyntaxErrorWinsOverDepth) {
  // The unquoted value is in the second element, ahead of all 100000 nested ones, so the depth
  // check must not run on past it and report what comes later.
  const ManifestDocument document =
      ParseManifestDocument("<m><uid a=1>" + Nested(100000));
  EXPECT_FALSE(document.parsed);
  EXPECT_EQ(document.error, "expected ' or \"");
}

}  // namespace
}  // namespace tolvane
