#include "sign/manifest_prescan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

namespace tolvane {
namespace {

int ElementDepth(const rapidxml::xml_node<char>* node) {
  int deepest = 0;
  for (const auto* child = node->first_node(); child != nullptr;
       child = child->next_sibling()) {
    if (child->type() == rapidxml::node_element)
      deepest = std::max(deepest, ElementDepth(child));
  }
  return node->type() == rapidxml::node_element ? deepest + 1 : deepest;
}

// The pass must read every text as rapidxml does: of the texts that rapidxml
// parses, it turns away exactly those nested deeper than the bound. Random
// texts from markup pieces and near-misses, with small bounds, exercise
// every kind of markup at every depth.
TEST(ManifestPrescanTest, TurnsAwayExactlyTheTextsNestedPastTheBound) {
  const char* const kPieces[] = {
      "<a>", "</a>", "<b x='1'>", "</>", "<c/>", "< d>", "<a", ">", "/>",
      "<!-- <a> -->", "<![CDATA[<a>]]>", "<?pi <a> ?>", "<?xml version='1'?>",
      "<!DOCTYPE r [<!ELEMENT a>]>", "<!x <a>>", " ", "t", "&#65;", "&#x41;",
      "&#1a;", "&#65", "&amp;", "&nbsp;", "<e a=\"<a>\">", "<e a='&#0;'/>",
      "=", "'", "\"", "<", "!", "?", "]]>", "-->", "[", "]", "\n", "&#",
      "<!DOCTYPE", "<!-", "\xEF\xBB\xBF"};
  std::mt19937 random(31337);
  int parsedTooDeep = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string xml;
    const int length = static_cast<int>(random() % 12);
    for (int j = 0; j < length; ++j)
      xml += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
    const int bound = 1 + static_cast<int>(random() % 3);
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    const std::optional<std::string> rejection =
        PrescanManifest(buffer.data(), bound);
    auto document = std::make_unique<rapidxml::xml_document<char>>();
    try {
      document->parse<rapidxml::parse_default>(buffer.data());
    } catch (const rapidxml::parse_error&) {
      continue;
    }
    const int depth = ElementDepth(document.get());
    ASSERT_EQ(rejection.has_value(), depth > bound)
        << "bound " << bound << ", depth " << depth << ": " << xml;
    if (rejection) ++parsedTooDeep;
  }
  EXPECT_GT(parsedTooDeep, 0);
}

}  // namespace
}  // namespace tolvane
