#include "trace_test_support.h"

#include <regex>

namespace trace_test {

std::string MaskVolatileValues(std::string_view text) {
  struct Volatile {
    const char* name;
    const char* format;
  };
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
      masked.append(last, (*it)[0].first).append(" ").append(entry.name).append("=\"*\"");
      last = (*it)[0].second;
    }
    masked.append(last, result.cend());
    result = std::move(masked);
  }
  return result;
}

}  // namespace trace_test
