/*
 * Runs formatted writes and reads. The whole format is first cut into tokens by the write or read
 * grammar, and each token is then sent by its row number to a handler from a table kept in row
 * order. The handler tables must follow the WriteRow and ReadRow enums entry by entry, because the
 * static_asserts check only their counts. Tokens live in a TokenList that stays on the stack for
 * up to 16 items. All items of one run take their arguments from the same cursor, in the order
 * they run.
 */
#include "fmtio/format_engine.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "fmtio/block_items.h"
#include "fmtio/format_grammar.h"
#include "fmtio/list_items.h"
#include "fmtio/read_items.h"
#include "fmtio/scan_input.h"
#include "fmtio/write_items.h"
#include "platform/com_boundary.h"

namespace kd {
namespace {

using WriteHandler = HRESULT (*)(IIoBuffer&, IEnumFormatter*, std::string_view, IoArgCursor&);
using ReadHandler = HRESULT (*)(ScanInput&, IEnumFormatter*, std::string_view, IoArgCursor&);

// One handler per write row, in row order.
constexpr WriteHandler kWriteHandlers[] = {
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor&) {
      // Lambdas adapt each item function to the common handler signature; in this table only the
      // two enum rows take the formatter, and the others drop it.
      return WriteLiteralItem(buffer, item);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteIntegerItem(buffer, item, args);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteIntegerListItem(buffer, item, args);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteRealItem(buffer, item, args);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteRealListItem(buffer, item, args);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      // The definite-length row passes true and the indefinite-length row after it passes false;
      // only this argument tells the two entries apart.
      return WriteBinaryBlockItem(buffer, item, args, true);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteBinaryBlockItem(buffer, item, args, false);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteRawBinaryItem(buffer, item, args);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteCharItem(buffer, item, args);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteStringItem(buffer, item, args);
    },
    [](IIoBuffer& buffer, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return WriteStringListItem(buffer, item, args);
    },
    WriteEnumItem,
    WriteEnumListItem,
};
// Only the count is checked; the order of the entries against WriteRow is kept by hand.
static_assert(std::size(kWriteHandlers) == kWriteRowCount);

// One handler per read row, in row order.
constexpr ReadHandler kReadHandlers[] = {
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor&) {
      return MatchLiteralItem(input, item);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadIntegerItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadIntegerListItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadRealItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadRealListItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadBinaryBlockItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadRawBinaryItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadCharItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadLineItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadToEndItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadWordItem(input, item, args);
    },
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadCharSetItem(input, item, args);
    },
    // The string list has no enum type: the formatter is not handed on.
    [](ScanInput& input, IEnumFormatter*, std::string_view item, IoArgCursor& args) {
      return ReadStringListItem(input, nullptr, item, args);
    },
    ReadEnumItem,
    ReadEnumCharSetItem,
    ReadEnumListItem,
};
static_assert(std::size(kReadHandlers) == kReadRowCount);

// The token's start and length come from matching this same format, so the slice lies inside it.
std::string_view TokenText(std::string_view format, const FormatToken& token) {
  return format.substr(token.start, token.length);
}

// The tokens of one format. The formats of a command or a query hold a few
// items; they need no allocation.
class TokenList {
 public:
  // The whole format, or E_UNEXPECTED when some position begins no item.
  HRESULT Tokenize(const FormatGrammar& grammar, std::string_view text) {
    std::size_t position = 0;
    std::size_t end = 0;
    FormatToken token{};
    while (MatchFormatToken(grammar, text, position, &end, &token)) {
      // The first 16 tokens go into the inline array. On the 17th, all of them move into the
      // vector once, and from then on begin() reads only the vector.
      if (count_ < inline_.size()) {
        inline_[count_] = token;
      } else {
        if (more_.empty()) {
          // Each "%" begins at most one item and one literal follows it.
          more_.reserve(2 * static_cast<std::size_t>(std::count(text.begin(), text.end(), '%')) + 1);
          more_.assign(inline_.begin(), inline_.end());
        }
        more_.push_back(token);
      }
      ++count_;
      position = end;
    }
    // Stopping before the end means no row matched at that position, so the whole format is
    // refused, although the earlier tokens were stored.
    return position == text.size() ? S_OK : E_UNEXPECTED;
  }

  const FormatToken* begin() const { return more_.empty() ? inline_.data() : more_.data(); }
  const FormatToken* end() const { return begin() + count_; }

 private:
  std::array<FormatToken, 16> inline_;  // filled before it is read
  std::vector<FormatToken> more_;
  // Counts every token, inline or spilled.
  std::size_t count_ = 0;
};

}  // namespace

HRESULT PrintfCore(IIoBuffer* buffer, IEnumFormatter* formatter, const char* format, IoArgCursor* args) {
  // Checked before anything runs; an empty format returns S_OK without touching the buffer or the
  // cursor.
  if (!buffer || !args || !format) return E_INVALIDARG;
  if (!*format) return S_OK;
  return Guarded([&] {
    const std::string_view text(format);
    TokenList tokens;
    // The whole format is tokenized before any item runs, so a format the grammar refuses writes
    // nothing.
    HRESULT status = tokens.Tokenize(WriteFormatGrammar(), text);
    if (FAILED(status)) return status;
    status = S_OK;
    for (const FormatToken& token : tokens) {
      status = kWriteHandlers[token.row](*buffer, formatter, TokenText(text, token), *args);
      // Only a failure stops the run; a success code other than S_OK is carried as the status and
      // the next item still runs.
      if (FAILED(status)) break;
    }
    return status;
  });
}

HRESULT ScanfCore(IIoBuffer* buffer, IEnumFormatter* formatter, const char* format, IoArgCursor* args) {
  // The instrument buffer is the only buffer there is.
  auto* instrBuffer = dynamic_cast<CInstrBuffer*>(buffer);
  // A buffer of any other type is refused like a null one.
  if (!instrBuffer || !args || !format) return E_INVALIDARG;
  if (!*format) return S_OK;
  return Guarded([&] {
    const std::string_view text(format);
    TokenList tokens;
    HRESULT status = tokens.Tokenize(ReadFormatGrammar(), text);
    if (FAILED(status)) return status;
    ScanInput input(*instrBuffer);
    // Every item, and the scan, ends as one whole read of the response
    // would end it, however the device cut the response: an item that
    // would find it ended before its first byte is not run. Nothing is read
    // after the last item.
    status = S_IO_MORE_DATA;
    for (const FormatToken& token : tokens) {
      // Before each item the input reports whether the response is settled, with the raw binary
      // row flagged; anything but S_IO_MORE_DATA ends the scan before the item runs and becomes
      // the result.
      status = input.SettledStatus(token.row == kReadRawBinary);
      if (status != S_IO_MORE_DATA) break;
      status = kReadHandlers[token.row](input, formatter, TokenText(text, token), *args);
      // S_OK from an item means it took the response's end, so the remaining items are skipped.
      if (status != S_IO_MORE_DATA) break;
    }
    return status;
  });
}

}  // namespace kd
