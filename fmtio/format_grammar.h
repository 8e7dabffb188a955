// The two format grammars of the formatted-I/O engines: each cuts a format
// string into items, one row per kind of item, tried in table order.
//
// Every row is a sequence of pieces (flags, widths, modifiers, the final
// letter) scanned left to right by hand. Each piece's first character tells
// whether it is there (the one overlap, zeros that may be flags or a width,
// is settled without going back), so the scan never backtracks and is
// linear in the format's length; it accepts exactly the texts that the
// rows' regular expressions accept.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/windows.h"

namespace kd {

// The rows of the write grammar; the row number is the item kind.
enum WriteRow : LONG {
  kWriteLiteral = 0,
  kWriteInteger,
  kWriteIntegerList,
  kWriteReal,
  kWriteRealList,
  kWriteDefiniteBlock,
  kWriteIndefiniteBlock,
  kWriteRawBinary,
  kWriteChar,
  kWriteString,
  kWriteStringList,
  kWriteEnum,
  kWriteEnumList,
  kWriteRowCount
};

// The rows of the read grammar.
enum ReadRow : LONG {
  kReadLiteral = 0,
  kReadInteger,
  kReadIntegerList,
  kReadReal,
  kReadRealList,
  kReadBlock,
  kReadRawBinary,
  kReadChars,
  kReadLine,
  kReadToEnd,
  kReadWord,
  kReadCharSet,
  kReadStringList,
  kReadEnum,
  kReadEnumCharSet,
  kReadEnumList,
  kReadRowCount
};

// One piece of a row. Every piece but the required ones may be absent.
enum class FormatPiece : unsigned char {
  Flags,           // [-+0 ]*
  Minus,           // -?\b*
  NumericForm,     // ((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?
  NumberWidth,     // (\z|(0*\*)\b*)?   write width of numbers
  Precision,       // (\.\z|\*\b*)?     "." then digits or "*", blanks
  StarWidth,       // (\z|\*\b*)?       write width of text, write count
  WriteSeparator,  // ,|(\([,;:strn]\))  required
  ReadSeparator,   // ,|(\([,;:strn]+\)) required
  Blanks,          // \b*
  Suppress,        // (\*\b*)?
  ReadWidth,       // (\z|#\b*)?
  ArrayMarker,     // (\$S\b*)?
  StringKind,      // (\$B|C\b*)?
  ByteOrder,       // ((\!ob)|(\!ol)\b*)?
  EnumType,        // \{\b*[a-zA-Z0-9_]+\b*\}\b*  required
  CharSet,         // \[(\^)?[^\]]*\]   required
  OneOf,           // [letters]?
  Letter,          // [letters]        required
};

struct FormatPieceSpec {
  FormatPiece piece;
  // The letters of OneOf and Letter.
  std::string_view letters = {};
};

// A row after its "%\b*"; the literal row is the only one without pieces.
struct FormatRowSpec {
  std::string_view name;
  std::span<const FormatPieceSpec> pieces;
};

struct FormatGrammar {
  std::span<const FormatRowSpec> rows;
};

// The grammars are static data: nothing to build, nothing that can fail.
const FormatGrammar& WriteFormatGrammar();
const FormatGrammar& ReadFormatGrammar();

// One item of a format: its row and where its text lies in the format.
struct FormatToken {
  LONG row;
  std::size_t start;
  std::size_t length;
};

// Whether a row matches at `position` (the first that does, in table
// order); `end` and `token` are set only then.
bool MatchFormatToken(const FormatGrammar& grammar, std::string_view text, std::size_t position, std::size_t* end,
                      FormatToken* token);

// Cuts the whole text into tokens, appended to `tokens`. E_UNEXPECTED when
// some position begins no item: then nothing of the format may run.
HRESULT TokenizeWriteFormat(std::string_view text, std::vector<FormatToken>& tokens);
HRESULT TokenizeReadFormat(std::string_view text, std::vector<FormatToken>& tokens);

}  // namespace kd
