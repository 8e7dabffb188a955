// What the formatted-I/O fuzz targets share: a device that serves one
// response and notes any read past its END, a small enum table, and the
// arguments or targets that a format's items take, made from its tokens so
// that fuzzed formats reach the items instead of stopping at a wrong kind.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii_text.h"
#include "core/enum_formatter.h"
#include "core/error_reporter.h"
#include "fmtio/format_grammar.h"
#include "fmtio/io_args.h"
#include "fmtio/io_status.h"
#include "fmtio/low_level_io.h"
#include "keldarion_ids.h"
#include "platform/bstr.h"

namespace kd_fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Serves one response, a device read at a time; any read after the one
// that brought END would be the next response, which a scan must never
// start. Writes are taken whole and dropped.
class OneResponseDevice final : public kd::ILowLevelIo {
 public:
  explicit OneResponseDevice(std::string_view response) : rest_(response) {}

  HRESULT Read(BYTE* buffer, LONG count, LONG* read, LONG) override {
    if (ended_) {
      ++readsPastEnd;
      *read = 0;
      return E_FAIL;
    }
    const auto n = std::min(rest_.size(), static_cast<std::size_t>(count));
    std::copy_n(rest_.data(), n, buffer);
    rest_.remove_prefix(n);
    *read = static_cast<LONG>(n);
    ended_ = rest_.empty();
    return ended_ ? S_OK : kd::S_IO_MORE_DATA;
  }
  HRESULT ReadBstr(BSTR* text, LONG count, LONG timeout) override {
    std::string piece(static_cast<std::size_t>(std::max<LONG>(count, 0)), '\0');
    LONG got = 0;
    const HRESULT status = Read(reinterpret_cast<BYTE*>(piece.data()), count, &got, timeout);
    *text = SysAllocStringByteLen(piece.data(), static_cast<UINT>(got));
    return status;
  }
  HRESULT Write(const BYTE*, LONG count, LONG* written, LONG) override {
    *written = count;
    return S_OK;
  }
  HRESULT ReadChecked(BYTE* buffer, LONG count, LONG* read, LONG timeout) override {
    return Read(buffer, count, read, timeout);
  }
  HRESULT ReadBstrChecked(BSTR* text, LONG count, LONG timeout) override { return ReadBstr(text, count, timeout); }
  HRESULT WriteChecked(const BYTE* buffer, LONG count, LONG* written, LONG timeout) override {
    return Write(buffer, count, written, timeout);
  }
  HRESULT SetTermCharEnabled(bool) override { return S_OK; }
  HRESULT GetTermCharEnabled(bool* enabled) override {
    *enabled = true;
    return S_OK;
  }
  HRESULT SetSendEndEnabled(bool) override { return S_OK; }
  HRESULT GetSendEndEnabled(bool* enabled) override {
    *enabled = true;
    return S_OK;
  }

  int readsPastEnd = 0;

 private:
  std::string_view rest_;
  bool ended_ = false;
};

class NoCalls final : public kd::ICallContextProvider {
 public:
  HRESULT GetCallContext(const kd::CCallContext** context) override {
    *context = nullptr;
    return E_FAIL;
  }
};

// "Mode": AUTO 0, NORM 1, SINGLE 2; "VARIANT_BOOL": ON -1, OFF 0.
class SmallEnums final : public kd::IEnumFormatter {
 public:
  HRESULT FormatEnumValue(std::u16string_view type, LONG value, std::u16string& text) override {
    for (const Entry& entry : kEntries) {
      if (kd::EqualsIgnoringAsciiCase(entry.type, type) && entry.value == value) {
        text = entry.name;
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  HRESULT ParseEnumName(std::u16string_view type, std::u16string_view text, LONG& value) override {
    for (const Entry& entry : kEntries) {
      if (kd::EqualsIgnoringAsciiCase(entry.type, type) && entry.name == text) {
        value = entry.value;
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  LONG GetMaxEnumNameLength(std::u16string_view type) override {
    return kd::EqualsIgnoringAsciiCase(type, u"Mode") ? 6 : kd::EqualsIgnoringAsciiCase(type, u"VARIANT_BOOL") ? 3 : 0;
  }

 private:
  struct Entry {
    std::u16string_view type;
    std::u16string_view name;
    LONG value;
  };
  static constexpr Entry kEntries[] = {
      {u"Mode", u"AUTO", 0},        {u"Mode", u"NORM", 1},        {u"Mode", u"SINGLE", 2},
      {u"VARIANT_BOOL", u"ON", -1}, {u"VARIANT_BOOL", u"OFF", 0},
  };
};

// The largest run of digits in a text: a bound for any width it holds.
inline std::size_t LargestNumber(std::string_view text) {
  std::size_t largest = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    std::size_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(text[at] - '0'), 1u << 30);
    }
    largest = std::max(largest, value);
  }
  return largest;
}

inline bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Owns whatever the arguments point to.
class ArgumentStore {
 public:
  ~ArgumentStore() {
    for (BSTR& text : bstrs_) SysFreeString(text);
  }

  template <class T>
  T* New(T value = T{}) {
    auto object = std::make_shared<T>(value);
    objects_.push_back(object);
    return object.get();
  }
  // A text buffer of exactly `size` bytes, so that a write past it shows.
  char* Text(std::size_t size) {
    auto& slot = texts_.emplace_back(std::make_unique<char[]>(size));
    return slot.get();
  }
  BSTR* Bstr() { return &bstrs_.emplace_back(nullptr); }
  BSTR NewBstr(std::u16string_view text) {
    return bstrs_.emplace_back(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  }
  std::u16string* Wide() { return &wides_.emplace_back(); }

  std::vector<kd::IoArg> args;

 private:
  std::vector<std::shared_ptr<void>> objects_;
  std::vector<std::unique_ptr<char[]>> texts_;
  std::list<BSTR> bstrs_;
  std::list<std::u16string> wides_;
};

// The arguments a write item takes: an int per "*", then its value.
inline void AddWriteArguments(const kd::FormatToken& token, std::string_view text, ArgumentStore& store) {
  using namespace kd;
  for (const char c : text.substr(1)) {
    if (c == '*') store.args.emplace_back(3);
  }
  switch (token.row) {
    case kWriteInteger:
      store.args.emplace_back(Holds(text, "I") ? IoArg(-1234567890123LL) : IoArg(-42));
      break;
    case kWriteReal:
      store.args.emplace_back(-1234.5678);
      break;
    case kWriteChar:
    case kWriteEnum:
      store.args.emplace_back(1);
      break;
    case kWriteString:
      if (Holds(text, "$B")) {
        store.args.emplace_back(store.NewBstr(u"b'\"str"));
      } else if (Holds(text, "$C")) {
        store.args.emplace_back(static_cast<const std::u16string*>(&(*store.Wide() = u"w\u00e9de")));
      } else {
        store.args.emplace_back("te'x\"t");
      }
      break;
    default:
      break;
  }
}

// The targets a read item takes: an int* per "#", then its target unless
// suppressed. Text buffers are sized by the largest number in the item.
inline void AddReadTargets(const kd::FormatToken& token, std::string_view text, ArgumentStore& store, LONG hashValue) {
  using namespace kd;
  const std::size_t set = std::min(text.find('['), text.size());
  for (std::size_t at = 1; at < set; ++at) {
    if (text[at] == '#') store.args.emplace_back(store.New<LONG>(hashValue));
  }
  std::string_view afterType = text.substr(1);
  if (const std::size_t close = afterType.find('}'); close != std::string_view::npos && Holds(text, "{")) {
    afterType.remove_prefix(close + 1);
  }
  const std::size_t first = afterType.find_first_not_of(" \t");
  if (first != std::string_view::npos && afterType[first] == '*') return;
  const char size = text.size() >= 2 ? text[text.size() - 2] : '\0';
  const std::size_t room =
      std::max<std::size_t>(LargestNumber(text), static_cast<std::size_t>(std::max<LONG>(hashValue, 0))) + 2;
  switch (token.row) {
    case kReadInteger:
      if (size == 'b')
        store.args.emplace_back(store.New<BYTE>());
      else if (size == 'h')
        store.args.emplace_back(store.New<SHORT>());
      else if (size == 'I')
        store.args.emplace_back(store.New<LONGLONG>());
      else
        store.args.emplace_back(store.New<LONG>());
      break;
    case kReadReal:
      if (size == 'l' || size == 'L')
        store.args.emplace_back(store.New<double>());
      else
        store.args.emplace_back(store.New<float>());
      break;
    case kReadChars:
    case kReadLine:
    case kReadToEnd:
    case kReadWord:
    case kReadCharSet:
      if (token.row != kReadChars && Holds(text, "$B"))
        store.args.emplace_back(store.Bstr());
      else if (token.row != kReadChars && Holds(text, "$C"))
        store.args.emplace_back(store.Wide());
      else
        store.args.emplace_back(store.Text(room));
      break;
    case kReadEnum:
    case kReadEnumCharSet: {
      std::string lower(text);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
      if (Holds(lower, "variant_bool"))
        store.args.emplace_back(store.New<SHORT>());
      else
        store.args.emplace_back(store.New<LONG>());
      break;
    }
    default:
      break;
  }
}

}  // namespace kd_fuzz
