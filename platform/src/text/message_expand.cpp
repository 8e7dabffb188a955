#include "message_expand.h"

namespace kd::text {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Entry `number` (1-based) of a null-terminated array, or null when the array
// ends before it. Only the entries up to `number` are read.
const WCHAR* InsertText(const WCHAR* const* arguments, unsigned number) {
  if (!arguments) return nullptr;
  for (unsigned i = 0; i < number; ++i)
    if (!arguments[i]) return nullptr;
  return arguments[number - 1];
}

}  // namespace

DWORD ExpandMessage(std::u16string_view message, const ExpandOptions& options,
                    const WCHAR* const* arguments, std::u16string& out) {
  std::size_t pos = 0;
  while (pos < message.size()) {
    const char16_t c = message[pos];
    if (c == u'\r' || c == u'\n') {
      const bool crlf = c == u'\r' && pos + 1 < message.size() && message[pos + 1] == u'\n';
      if (options.maxWidth == 0)
        out.append(message.substr(pos, crlf ? 2 : 1));
      else
        out.push_back(u' ');
      pos += crlf ? 2 : 1;
      continue;
    }
    if (c != u'%') {
      out.push_back(c);
      ++pos;
      continue;
    }
    const std::size_t start = pos++;
    if (pos == message.size()) break;  // a lone '%' at the end says nothing
    const char16_t code = message[pos];
    if (code >= u'1' && code <= u'9') {
      unsigned number = static_cast<unsigned>(code - u'0');
      ++pos;
      if (pos < message.size() && IsDigit(message[pos]))
        number = number * 10 + static_cast<unsigned>(message[pos++] - u'0');
      if (pos < message.size() && message[pos] == u'!') {
        const std::size_t close = message.find(u'!', pos + 1);
        if (close != std::u16string_view::npos) {
          // Inserts are wide strings only, so "s" is the one format there is.
          if (message.substr(pos + 1, close - pos - 1) != u"s" && !options.ignoreInserts)
            return ERROR_INVALID_PARAMETER;
          pos = close + 1;
        } else if (!options.ignoreInserts) {
          return ERROR_INVALID_PARAMETER;  // an unterminated format
        }
      }
      if (options.ignoreInserts) {
        out.append(message.substr(start, pos - start));
        continue;
      }
      const WCHAR* insert = InsertText(arguments, number);
      if (!insert) return ERROR_INVALID_PARAMETER;
      out.append(insert);
      continue;
    }
    ++pos;
    switch (code) {
      case u'0':
        return ERROR_SUCCESS;
      case u'n':
        out.append(u"\r\n");
        break;
      default:  // %%, "% ", %., %! and anything else: the character itself
        out.push_back(code);
        break;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace kd::text
