// Escaping of attribute values: whatever a value holds, the text written is
// well-formed XML that reads back as the value (characters XML cannot carry
// read back as "?").
#include <gtest/gtest.h>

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
    std::string out = "x";
    kd::AppendXmlAttributeValue(out, c.value);
    EXPECT_EQ(out, std::string("x").append(c.written)) << "value: " << c.value;
  }
}

}  // namespace
