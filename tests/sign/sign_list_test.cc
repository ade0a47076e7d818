/*
 * Checks what the sign list parser makes of a JSON text: whether it parses as an object, and which
 * name and text pairs it gives, in which order. A fixed table states the exact result for small
 * texts, a second table probes the nesting bound with up to a million levels, and a random run
 * compares acceptance with RapidJSON's recursive parser. Each test hands a text to
 * ParseSignListDocument and reads back isObject and the list. The lists are flattened into vectors
 * for comparison, so a wrong order fails as a wrong entry does.
 */
#include "sign/sign_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>


namespace tolvane {
namespace {

using namespace std::string_literals;

using Entries = std::vector<std::pair<base::WideString, base::WideString>>;

// Copies the list in its own iteration order. Comparing two vectors then checks order and count as
// well as content, and a failure can show both sides whole.
Entries ToEntries(const SignList& list) { return Entries(list.begin(), list.end()); }

struct SignListCase {
  const char* what;
  // A std::string, not a char pointer, so that a text can hold a zero byte. The rows that do use
  // the s suffix, because a plain literal would be cut at its first zero before the parser saw it.
  std::string json;
  // Tells an empty object from a text that does not parse: "{}" and "[1]" both have no entries,
  // but only the first is an object.
  bool isObject;
  Entries entries;  // In the list's order.
};

const SignListCase kCases[] = {
    {"empty text", "", false, {}},
    {"whitespace only", " \t\r\n", false, {}},
    {"empty object", "{}", true, {}},
    {"empty object in whitespace", " \r\n\t{ }\n", true, {}},
    {"array at the top", "[{\"a\":\"s\"}]", false, {}},
    {"string at the top", "\"a\"", false, {}},
    {"number at the top", "42", false, {}},
    {"null at the top", "null", false, {}},
    {"true at the top", "true", false, {}},
    {"one member", "{\"Manifest.xml\":\"c2ln\"}", true,
     {{BASE_WIDE("Manifest.xml"), BASE_WIDE("c2ln")}}},
    {"byte-order mark", "\xEF\xBB\xBF{\"a\":\"s\"}", false, {}},
    {"block comment", "{\"a\":\"s\"/* c */}", false, {}},
    {"line comment", "{\"a\":\"s\"}// c\n", false, {}},
    {"trailing comma in object", "{\"a\":\"s\",}", false, {}},
    {"trailing comma in nested array", "{\"a\":[1,]}", false, {}},
    {"single-quoted string", "{'a':\"s\"}", false, {}},
    {"unquoted name", "{a:\"s\"}", false, {}},
    {"NaN", "{\"a\":NaN}", false, {}},
    {"Infinity", "{\"a\":Infinity}", false, {}},
    {"number too large for a double", "{\"a\":1e400}", false, {}},
    {"form feed is not whitespace", "\f{}", false, {}},
    {"vertical tab is not whitespace", "{}\v", false, {}},
    {"two top-level values", "{\"a\":\"s\"}{\"b\":\"t\"}", false, {}},
    {"object then a number", "{\"a\":\"s\"} 1", false, {}},
    {"raw control byte in a string", "{\"a\":\"s\nt\"}", false, {}},
    {"escaped line breaks kept", "{\"a\":\"s\\r\\nt\"}", true,
     {{BASE_WIDE("a"), BASE_WIDE("s\r\nt")}}},
    {"zero byte ends the text",
     "{\"a\":\"s\"}\0garbage{"s, true,
     {{BASE_WIDE("a"), BASE_WIDE("s")}}},
    {"zero byte before the object", "\0{\"a\":\"s\"}"s, false,
     {}},
    {"zero byte cuts the object short", "{\"a\":\"s\"\0}"s,
     false, {}},
    {"duplicate name: later value wins", "{\"a\":\"1\",\"b\":\"2\",\"a\":\"3\"}",
     true, {{BASE_WIDE("a"), BASE_WIDE("3")}, {BASE_WIDE("b"), BASE_WIDE("2")}}},
    {"capital first letter sorts first",
     "{\"manifest.xml\":\"1\",\"b.tar\":\"2\",\"Manifest.xml\":\"3\"}", true,
     {{BASE_WIDE("Manifest.xml"), BASE_WIDE("3")},
      {BASE_WIDE("b.tar"), BASE_WIDE("2")},
      {BASE_WIDE("manifest.xml"), BASE_WIDE("1")}}},
    {"prefix sorts first", "{\"ab\":\"1\",\"a\":\"2\"}", true,
     {{BASE_WIDE("a"), BASE_WIDE("2")}, {BASE_WIDE("ab"), BASE_WIDE("1")}}},
    {"non-string values give empty texts",
     "{\"n\":42,\"z\":null,\"t\":true,\"f\":false,\"a\":[\"x\"],\"o\":{\"k\":"
     "\"v\"}}",
     true,
     {{BASE_WIDE("a"), BASE_WIDE("")},
      {BASE_WIDE("f"), BASE_WIDE("")},
      {BASE_WIDE("n"), BASE_WIDE("")},
      {BASE_WIDE("o"), BASE_WIDE("")},
      {BASE_WIDE("t"), BASE_WIDE("")},
      {BASE_WIDE("z"), BASE_WIDE("")}}},
    {"\\u0000 ends a name and a text", "{\"a\\u0000b\":\"x\\u0000y\"}", true,
     {{BASE_WIDE("a"), BASE_WIDE("x")}}},
    {"\\u0000 names collide", "{\"a\\u0000b\":\"1\",\"a\\u0000c\":\"2\"}", true,
     {{BASE_WIDE("a"), BASE_WIDE("2")}}},
    {"\\u00e9 and raw UTF-8 are one name", "{\"\\u00e9\":\"1\",\"\xC3\xA9\":\"2\"}",
     true, {{BASE_WIDE("\u00e9"), BASE_WIDE("2")}}},
    {"surrogate pair escapes", "{\"\\ud83d\\ude00\":\"\\uD83D\\uDE00\"}", true,
     {{BASE_WIDE("\U0001F600"), BASE_WIDE("\U0001F600")}}},
    {"high surrogate alone", "{\"\\ud83d\":\"s\"}", false, {}},
    {"high surrogate then a letter", "{\"\\ud83dx\":\"s\"}", false, {}},
    {"bytes past 0x7F are not validated", "{\"\xFF\":\"s\"}", true,
     {{BASE_WIDE("\uFFFD"), BASE_WIDE("s")}}},
    {"nested values are ignored",
     "{\"a\":{\"b\":[{\"c\":\"d\"}]},\"e\":\"f\"}", true,
     {{BASE_WIDE("a"), BASE_WIDE("")}, {BASE_WIDE("e"), BASE_WIDE("f")}}},
};

TEST(SignListTest, ParsesTheTableOfTexts) {
  for (const SignListCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const SignListDocument document = ParseSignListDocument(c.json);
    EXPECT_EQ(document.isObject, c.isObject);
    EXPECT_EQ(ToEntries(document.list), c.entries);
    // ParseSignList returns the list alone, so a rejected text and "{}" look the same here: both
    // give no entries.
    EXPECT_EQ(ToEntries(ParseSignList(c.json)), c.entries);
  }
}

// Objects and arrays nest up to 64 levels, the top-level object included;
// any deeper nesting, wherever it is and however it ends, is no list. The
// bound holds the parse's working memory to a few bytes.
TEST(SignListTest, NestingBeyondSixtyFourLevelsDoesNotParse) {
  // Builds one object whose "a.tar" value is nested `levels` deep; nested("[", "]", 2, "") gives
  // {"a.tar":[[0]]}, three levels with the outer object. The tail goes in after that value and
  // before the last brace, so it can add a member to the outer object.
  const auto nested = [](const std::string& open, const std::string& close,
                         std::size_t levels, const std::string& tail) {
    std::string json = "{\"a.tar\":";
    for (std::size_t i = 0; i < levels; ++i) json += open;
    json += "0";
    for (std::size_t i = 0; i < levels; ++i) json += close;
    return json + tail + "}";
  };
  // Repeats the name with a string value. Were the text accepted, this value would win and the
  // deep one would leave no trace, so the row shows that even a value due to be replaced counts
  // towards the bound.
  const std::string later = ",\"a.tar\":\"t\"";
  struct Case {
    const char* what;
    std::string json;
    bool isObject;
  };
  // The pairs of 63 and 64 sit on either side of the limit: 63 inside the object makes 64 levels
  // and parses, 64 makes 65 and does not. The last two rows are no object at any depth; they check
  // that the parse comes back from such input with an answer.
  const Case kNestings[] = {
      {"63 arrays inside the object", nested("[", "]", 63, ""), true},
      {"63 objects inside the object", nested("{\"k\":", "}", 63, ""), true},
      {"64 arrays inside the object", nested("[", "]", 64, ""), false},
      {"64 objects inside the object", nested("{\"k\":", "}", 64, ""), false},
      {"a million levels under a value a later one replaces",
       nested("[\"s\",", "]", 1000000, later), false},
      {"a million unclosed levels", std::string(1000000, '['), false},
      {"a million levels of a top-level array",
       std::string(1000000, '[') + std::string(1000000, ']'), false},
  };
  for (const Case& c : kNestings) {
    SCOPED_TRACE(c.what);
    const SignListDocument document = ParseSignListDocument(c.json);
    EXPECT_EQ(document.isObject, c.isObject);
    // The accepted rows hold an array or object under "a.tar", and a value that is not a string
    // gives an empty text, so the name stays with nothing beside it.
    const Entries expected =
        c.isObject ? Entries{{BASE_WIDE("a.tar"), BASE_WIDE("")}} : Entries{};
    EXPECT_EQ(ToEntries(document.list), expected);
  }
}

// The list is parsed iteratively to bound the stack; that must not change
// which texts parse. Random texts from JSON's tokens and near-misses are
// compared with the recursive parser of the same grammar.
TEST(SignListTest, AcceptsExactlyWhatTheRecursiveParserAccepts) {
  const char* const kTokens[] = {
      "{", "}", "[", "]", ",", ":", "\"a\"", "\"B\"", "1", "-0", "1e999",
      "true", "null", " ", "\"\\u00e9\"", "\"\\ud800\"", "\"\\ud800\\udc00\"",
      "x", "\"", "\\", "/*", "*/", "\n", "0.5", "01", "\xEF\xBB\xBF", "\t",
      "\"\\u0000\"", "1."};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(20240601);
  int parsedObjects = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string json;
    // From 0 to 8 tokens, the empty text included. Each token opens at most one level, so no text
    // comes near the 64-level bound, which the recursive parser does not share and which would
    // otherwise make the two disagree.
    const int length = static_cast<int>(random() % 9);
    for (int j = 0; j < length; ++j)
      json += kTokens[random() % (sizeof kTokens / sizeof *kTokens)];
    rapidjson::Document recursive;
    recursive.Parse<rapidjson::kParseDefaultFlags>(json.c_str());
    const bool isObject = !recursive.HasParseError() && recursive.IsObject();
    const SignListDocument document = ParseSignListDocument(json);
    // Stops at the first disagreement and prints the text that caused it.
    ASSERT_EQ(document.isObject, isObject) << json;
    if (!isObject) continue;
    ++parsedObjects;
    // A bound and not an equality: MemberCount counts a repeated name each time, while the list
    // keeps one entry for it.
    ASSERT_LE(document.list.size(), recursive.MemberCount()) << json;
  }
  // Without an accepted object the loop would have compared rejections only, and a parser that
  // refuses everything would pass.
  EXPECT_GT(parsedObjects, 0);
}

}  // namespace
}  // namespace tolvane
