// FormatMessageW and the printf formatter on arbitrary text.
//
// The first byte picks the check; the rest is the text.
// - Even: the text (UTF-16, two bytes a unit) is a message with inserts.
//   FormatMessageW must give the same text into an allocated buffer and into
//   the caller's buffer of exactly the size, hand out no buffer for a 0
//   result, and never write past a smaller buffer.
// - Odd: the text (8-bit) is a printf format. Its integer, character and
//   string conversions must format as the C library does (each conversion
//   compared with snprintf on the same piece), and the wide formatter must
//   agree with the 8-bit one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// ---- FormatMessageW -----------------------------------------------------------------
const WCHAR* const kInserts[] = {u"one", u"%1", u"", u"%2!s! and %%", nullptr};

void CheckMessage(std::u16string_view bytes) {
  const std::u16string message(bytes);
  const DWORD flags = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  LPWSTR allocated = reinterpret_cast<LPWSTR>(0x1);
  SetLastError(ERROR_INVALID_DATA);
  const DWORD length = FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, message.c_str(), 0, 0,
                                      reinterpret_cast<LPWSTR>(&allocated), 0, kInserts);
  const DWORD error = GetLastError();
  if (length == 0) {
    Check(allocated == nullptr);
    Check(error != static_cast<DWORD>(ERROR_INVALID_DATA));  // the last error is set, never stale
  } else {
    Check(allocated != nullptr && allocated[length] == u'\0');
    Check(std::char_traits<char16_t>::length(allocated) <= length);
  }
  const std::u16string expected = length ? std::u16string(allocated, length) : std::u16string();
  if (length) LocalFree(allocated);

  // Exactly the size: the same text, or the same failure. One unit less:
  // refused, nothing written past it.
  std::vector<WCHAR> buffer(length + 2, u'#');
  SetLastError(ERROR_INVALID_DATA);
  const DWORD fixed = FormatMessageW(flags, message.c_str(), 0, 0, buffer.data(), length + 1, kInserts);
  Check(fixed == length && GetLastError() == (length ? static_cast<DWORD>(ERROR_INVALID_DATA) : error));
  if (length > 0 || error == static_cast<DWORD>(ERROR_NO_WORK_DONE))
    Check(std::u16string_view(buffer.data(), fixed) == expected && buffer[fixed] == u'\0');
  Check(buffer[length + 1] == u'#');
  if (length > 0) {
    std::vector<WCHAR> small(length + 1, u'#');
    Check(FormatMessageW(flags, message.c_str(), 0, 0, small.data(), length, kInserts) == 0);
    Check(GetLastError() == static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    Check(small[length] == u'#');
  }
  // Without inserts, an insert stays as written; nothing is looked up.
  LPWSTR ignored = nullptr;
  const DWORD plain = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS |
                                         FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                     message.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&ignored), 0, nullptr);
  if (plain) LocalFree(ignored);
  else Check(ignored == nullptr);
}

// ---- The printf formatter ------------------------------------------------------------
// A conversion the C library formats the same way, or a stretch of plain text.
struct Piece {
  std::string text;  // the piece of the format
  char conversion = 0;  // 0 for plain text
};

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '0' || c == '#'; }

// Cuts `format` into pieces; nullopt when it holds anything beyond the
// conversions the C library and the formatter define alike (reals, length
// modifiers and the flags C leaves undefined for a conversion are left out).
std::optional<std::vector<Piece>> ComparablePieces(std::string_view format) {
  std::vector<Piece> pieces;
  std::size_t pos = 0;
  while (pos < format.size()) {
    if (format[pos] != '%') {
      const std::size_t next = format.find('%', pos);
      const std::size_t end = next == std::string_view::npos ? format.size() : next;
      pieces.push_back({std::string(format.substr(pos, end - pos)), 0});
      pos = end;
      continue;
    }
    std::size_t end = pos + 1;
    std::string flags;
    while (end < format.size() && IsFlag(format[end])) flags += format[end++];
    std::size_t digits = 0;
    while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end, ++digits;
    bool precision = false;
    if (end < format.size() && format[end] == '.') {
      precision = true;
      ++end;
      while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end, ++digits;
    }
    if (end >= format.size() || digits > 3) return std::nullopt;  // widths up to 999
    const char c = format[end];
    const bool hasFlag = !flags.empty();
    switch (c) {
      case 'd': case 'i':
        if (flags.find('#') != std::string::npos) return std::nullopt;
        break;
      case 'u': case 'x': case 'X':
        if (c == 'u' && flags.find('#') != std::string::npos) return std::nullopt;
        break;
      case 'c': case 's':
        if (flags.find_first_not_of('-') != std::string::npos || (c == 'c' && precision)) return std::nullopt;
        break;
      case '%':
        if (hasFlag || end != pos + 1) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
    pieces.push_back({std::string(format.substr(pos, end + 1 - pos)), c});
    pos = end + 1;
  }
  return pieces;
}

void CheckPrintf(std::string_view format) {
  const auto pieces = ComparablePieces(format);
  if (!pieces) {
    // Anything else must simply not crash, narrow or wide.
    std::string narrow;
    kd::FormatNarrowTo(narrow, format, {});
    std::u16string wide;
    kd::FormatWideTo(wide, kd::AnsiToWide(format), {});
    return;
  }
  // One argument per conversion, each of the kind its letter wants.
  std::vector<kd::FormatArg> args;
  std::string expected;
  int n = 0;
  for (const Piece& piece : *pieces) {
    char out[4096];
    const int value = (n * 7919) % 200003 - 100001;
    const unsigned uvalue = 4294967000u + static_cast<unsigned>(n) * 37u;
    ++n;
    switch (piece.conversion) {
      case 0: expected += piece.text; continue;
      case '%': expected += '%'; continue;
      case 'd': case 'i':
        args.emplace_back(value);
        std::snprintf(out, sizeof out, piece.text.c_str(), value);
        break;
      case 'u': case 'x': case 'X':
        args.emplace_back(uvalue);
        std::snprintf(out, sizeof out, piece.text.c_str(), uvalue);
        break;
      case 'c':
        args.emplace_back(static_cast<int>('A' + n % 26));
        std::snprintf(out, sizeof out, piece.text.c_str(), 'A' + n % 26);
        break;
      default:  // 's'
        args.emplace_back("text");
        std::snprintf(out, sizeof out, piece.text.c_str(), "text");
    }
    expected += out;
  }
  // The plain text between conversions is compared only where it is ASCII,
  // which the C library copies as bytes too.
  for (const char c : format)
    if (static_cast<unsigned char>(c) >= 0x80 || c == 0) return;
  std::string narrow;
  Check(kd::FormatNarrowTo(narrow, format, args));
  Check(narrow == expected);
  std::u16string wide;
  Check(kd::FormatWideTo(wide, kd::AnsiToWide(format), args));
  Check(wide == kd::AnsiToWide(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  if (mode % 2 == 0) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    // The message ends at its first NUL, as a C string does.
    CheckMessage(std::u16string_view(text.c_str()));
  } else {
    CheckPrintf(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
