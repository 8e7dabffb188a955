// Escaping of attribute values: whatever a value holds, the text written is
// well-formed XML that reads back as the value (characters XML cannot carry
// read back as "?").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/trace_xml.h"

namespace {

TEST(TraceXml, AttributeValuesAreEscaped) {
  struct Case {
    std::string_view value;
    std::string_view written;
  };
  const Case cases[] = {
      {"plain text 123", "plain text 123"},
      {"", ""},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {"&amp;", "&amp;amp;"},
      {"tab\tlf\ncr\r", "tab&#9;lf&#10;cr&#13;"},
      {std::string_view("nul\0bel\x07" "esc\x1B", 12), "nul?bel?esc?"},
      {"del\x7F", "del\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"cut\xC3", "cut?"},
      {"lone\x80" "continuation", "lone?continuation"},
      {"overlong\xC0\x80", "overlong??"},
      {"overlong3\xE0\x80\xBC", "overlong3???"},
      {"surrogate\xED\xA0\x80", "surrogate?"},
      {"nonchar\xEF\xBF\xBE\xEF\xBF\xBF", "nonchar??"},
      {"too big\xF4\x90\x80\x80", "too big????"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"?>", "?&gt;"},
  };
  for (const Case& c : cases) {
    kd::TraceText out;
    out += "x";
    kd::AppendXmlAttributeValue(out, c.value);
    EXPECT_EQ(out.View(), std::string("x").append(c.written)) << "value: " << c.value;
  }
}

std::string Escaped(std::string_view value) {
  kd::TraceText out;
  kd::AppendXmlAttributeValue(out, value);
  return std::string(out.View());
}

// A long value is escaped in pieces: wherever a piece ends, a character, a
// well-formed sequence or an ill-formed one, reads as it does alone.
TEST(TraceXml, ALongValueReadsAsItsPartsWhereverItIsCut) {
  const std::string_view middles[] = {
      "&",
      "caf\xC3\xA9",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xE2\x80\x80\x80\x80",    // a sequence, then two stray continuation bytes
      "\xF0\x9F\x98x",             // cut short
      "\x80\x80\x80\x80\x80\x80",  // continuation bytes only
      "\xEF\xBF\xBF\t\"",
  };
  // Around the ends of the first and the second piece.
  std::vector<std::size_t> starts;
  for (std::size_t around : {256, 512})
    for (std::size_t before = around - 8; before <= around + 2; ++before) starts.push_back(before);
  for (const std::string_view middle : middles) {
    for (const std::size_t before : starts) {
      const std::string head(before, 'a');
      const std::string tail(300, 'b');
      const std::string value = head + std::string(middle) + tail;
      EXPECT_EQ(Escaped(value), head + Escaped(middle) + tail) << "before " << before << ", middle " << middle;

      kd::TraceText attribute;
      kd::AppendXmlAttribute(attribute, kd::XmlAttributeLead("Value"), std::string_view(value).substr(before - 240));
      EXPECT_EQ(attribute.View(), " Value=\"" + Escaped(std::string_view(value).substr(before - 240)) + "\"");
    }
  }
}

}  // namespace
