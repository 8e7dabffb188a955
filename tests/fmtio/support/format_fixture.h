// The formatted-I/O engines over a buffer of the tests' own on the scripted
// device, with an enum formatter that is a table: what a write sent is read
// back from the device's write log, what a read finds is scripted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/ascii_text.h"
#include "core/enum_formatter.h"
#include "fmtio/format_engine.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_args.h"
#include "support/scripted_session.h"

namespace fmtio_test {

// Types "Mode" (AUTO 0, NORM 1, SINGLE 2, WARN 7) and "VARIANT_BOOL" (ON -1,
// OFF 0), found ignoring case. WARN is written with a warning status.
class TableEnums final : public kd::IEnumFormatter {
 public:
  static constexpr HRESULT kUnknownValue = KD_HR(0x80047010);
  static constexpr HRESULT kUnknownName = KD_HR(0x80047059);
  static constexpr HRESULT kWarning = KD_HR(0x00047065);

  HRESULT FormatEnumValue(std::u16string_view typeName, LONG value, std::u16string& text) override {
    formatted.push_back(value);
    for (const Entry& entry : kEntries) {
      if (kd::EqualsIgnoringAsciiCase(entry.type, typeName) && entry.value == value) {
        text = entry.name;
        return entry.name == u"WARN" ? kWarning : S_OK;
      }
    }
    return kUnknownValue;
  }
  HRESULT ParseEnumName(std::u16string_view typeName, std::u16string_view text, LONG& value) override {
    parsed.emplace_back(text);
    for (const Entry& entry : kEntries) {
      if (kd::EqualsIgnoringAsciiCase(entry.type, typeName) && entry.name == text) {
        value = entry.value;
        return S_OK;
      }
    }
    return kUnknownName;
  }
  LONG GetMaxEnumNameLength(std::u16string_view typeName) override {
    LONG longest = 0;
    for (const Entry& entry : kEntries) {
      if (kd::EqualsIgnoringAsciiCase(entry.type, typeName))
        longest = std::max(longest, static_cast<LONG>(entry.name.size()));
    }
    return longest;
  }

  // Every value FormatEnumValue and every text ParseEnumName was given.
  std::vector<LONG> formatted;
  std::vector<std::u16string> parsed;

 private:
  struct Entry {
    std::u16string_view type;
    std::u16string_view name;
    LONG value;
  };
  static constexpr Entry kEntries[] = {
      {u"Mode", u"AUTO", 0}, {u"Mode", u"NORM", 1},        {u"Mode", u"SINGLE", 2},
      {u"Mode", u"WARN", 7}, {u"VARIANT_BOOL", u"ON", -1}, {u"VARIANT_BOOL", u"OFF", 0},
  };
};

class FormatFixture : public SessionFixture {
 protected:
  template <class... Args>
  HRESULT Printf(const char* format, Args&&... args) {
    const auto list = kd::MakeIoArgs(std::forward<Args>(args)...);
    kd::IoArgCursor cursor(list);
    return kd::PrintfCore(&buffer, &formatter, format, &cursor);
  }

  template <class... Args>
  HRESULT Scanf(const char* format, Args&&... args) {
    const auto list = kd::MakeIoArgs(std::forward<Args>(args)...);
    kd::IoArgCursor cursor(list);
    return kd::ScanfCore(&buffer, &formatter, format, &cursor);
  }

  // What a write that must succeed sent.
  template <class... Args>
  std::string Written(const char* format, Args&&... args) {
    EXPECT_EQ(Printf(format, std::forward<Args>(args)...), S_OK) << format;
    return Sent();
  }

  // The next response, with nothing of an earlier one left in the buffer.
  void Serve(std::string_view response) {
    EXPECT_EQ(buffer.FlushRead(), S_OK);
    session.Respond(response);
  }

  // Everything the device got so far, and what is still buffered (sent now
  // without END), as one text; the log is emptied.
  std::string Sent() {
    EXPECT_EQ(buffer.FlushWrite(false), S_OK);
    std::string text;
    for (const WriteRecord& write : session.writes) text += write.bytes;
    session.writes.clear();
    return text;
  }

  // The rest of the current response, as a read of the whole text finds it.
  std::string Rest() {
    std::string rest(64, '\0');
    LONG got = 0;
    EXPECT_GE(buffer.ReadBytes(reinterpret_cast<BYTE*>(rest.data()), 64, &got, false), 0);
    rest.resize(static_cast<std::size_t>(got));
    return rest;
  }

  kd::CInstrBuffer buffer{session, reporter, "\n", "\n"};
  TableEnums formatter;
};

}  // namespace fmtio_test
