/*
 * Checks the trace text that CMethodTrace writes. MaskVolatileValues checks that each
 * run-dependent attribute value has its format, then replaces it with "*" so that a whole file can
 * be compared exactly. ExpectEndsWithTheRecordThatReachedTheLimit checks a trace that went full,
 * counting top-level Method records both in the raw text and in the parsed tree.
 */
#include "trace_test_support.h"

#include <algorithm>
#include <regex>

#include "xml_reader.h"

namespace trace_test {

std::string MaskVolatileValues(std::string_view text) {
  struct Volatile {
    const char* name;
    const char* format;
  };
  // Each pattern must match the whole value; for example, ExecutionTime 1.234567e-003 passes, but
  // 0.5 fails.
  static const Volatile kVolatile[] = {
      {"StartTime", "[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,3}"},
      {"Thread", "-?[0-9]+"},
      {"Timestamp", "[0-9]+"},
      {"ExecutionTime", "[0-9]\\.[0-9]{6}e[-+][0-9]{3}"},
  };
  std::string result(text);
  for (const Volatile& entry : kVolatile) {
    const std::regex attribute(std::string(" ") + entry.name + "=\"([^\"]*)\"");
    const std::regex format(entry.format);
    std::string masked;
    auto last = result.cbegin();
    for (std::sregex_iterator it(result.cbegin(), result.cend(), attribute), end; it != end; ++it) {
      EXPECT_TRUE(std::regex_match((*it)[1].str(), format))
          << entry.name << " has the value " << (*it)[1].str();
      // Copies the text since the previous match, then the attribute with its value masked, so
      // that ` Thread="4120"` becomes ` Thread="*"`.
      masked.append(last, (*it)[0].first).append(" ").append(entry.name).append("=\"*\"");
      last = (*it)[0].second;
    }
    // Copies the tail after the last match; with no match the text passes through unchanged.
    masked.append(last, result.cend());
    result = std::move(masked);
  }
  return result;
}

std::size_t ExpectEndsWithTheRecordThatReachedTheLimit(std::string_view text, std::size_t limit) {
  const XmlDocument doc = ParseXml(text);
  EXPECT_TRUE(doc.wellFormed) << doc.error;
  constexpr std::string_view kRootEnd = "</TraceRecords>\r\n";
  constexpr std::string_view kRecordEnd = "\r\n\t</Method>\r\n";
  constexpr std::string_view kRecordStart = "\r\n\t<Method ";
  EXPECT_TRUE(text.ends_with(kRootEnd)) << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
  // What the writer had written when the trace went full.
  const std::string_view written = text.substr(0, text.size() - kRootEnd.size());
  EXPECT_TRUE(written.ends_with(kRecordEnd));
  EXPECT_GE(written.size(), limit) << "the limit was never reached";
  std::size_t records = 0;
  for (std::size_t at = text.find(kRecordStart); at != std::string_view::npos; at = text.find(kRecordStart, at + 1))
    ++records;
  if (doc.wellFormed) {
    std::size_t parsed = 0;
    for (const XmlElement& child : doc.root.children) parsed += child.name == "Method" ? 1 : 0;
    EXPECT_EQ(records, parsed);
  }
  const std::size_t lastStart = written.rfind(kRecordStart);
  EXPECT_NE(lastStart, std::string_view::npos);
  // The record before the last one ended below the limit.
  if (records > 1) {
    // kRecordStart begins with the "\r\n" that ends the previous record, so lastStart + 2 is the
    // size written when that record ended, and it must be below the limit.
    EXPECT_LT(lastStart + 2, limit) << "records went on past the limit";
  }
  return records;
}

}  // namespace trace_test
