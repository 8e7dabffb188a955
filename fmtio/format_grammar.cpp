/*
 * Holds the write and read grammars as static row tables and matches one item at a time.
 * MatchFormatToken tries the literal row, then each conversion row in table order, and
 * MatchConversion scans that row's pieces left to right with a Scan cursor that never moves back.
 * The first row that matches wins: "%d" is an integer item, while "%,10d" fails the integer row at
 * the "," and is taken by the integer list row after it. RowScanState carries what the flags and
 * numeric form left behind to the width piece of the same row.
 */
#include "fmtio/format_grammar.h"

namespace kd {
namespace {

using P = FormatPiece;

// OneOf builds an optional single letter from the set and Letter a required one; the other pieces
// carry no letters.
constexpr FormatPieceSpec OneOf(std::string_view letters) { return {P::OneOf, letters}; }
constexpr FormatPieceSpec Letter(std::string_view letters) { return {P::Letter, letters}; }

// ---- Write rows ------------------------------------------------------------

constexpr FormatPieceSpec kWriteIntegerPieces[] = {{P::Flags},     {P::NumericForm}, {P::NumberWidth},
                                                   {P::Precision}, OneOf("lhbI"),    Letter("dioux")};
// A list row is its single row with a required separator, blanks, a count and "$S" inserted before
// the size letter. Without the separator the list row fails, so a plain item never reaches it.
constexpr FormatPieceSpec kWriteIntegerListPieces[] = {
    {P::Flags},  {P::NumericForm}, {P::NumberWidth}, {P::Precision}, {P::WriteSeparator},
    {P::Blanks}, {P::StarWidth},   {P::ArrayMarker}, OneOf("lhbI"),  Letter("dioux")};
constexpr FormatPieceSpec kWriteRealPieces[] = {{P::Flags},     {P::NumericForm}, {P::NumberWidth},
                                                {P::Precision}, OneOf("lL"),      Letter("feEgG")};
constexpr FormatPieceSpec kWriteRealListPieces[] = {
    {P::Flags},  {P::NumericForm}, {P::NumberWidth}, {P::Precision}, {P::WriteSeparator},
    {P::Blanks}, {P::StarWidth},   {P::ArrayMarker}, OneOf("lL"),    Letter("feEgG")};
// The two write block rows differ only in their final letter, b or B.
constexpr FormatPieceSpec kWriteDefiniteBlockPieces[] = {{P::StarWidth}, {P::ArrayMarker}, OneOf("hlzZI"), Letter("b")};
constexpr FormatPieceSpec kWriteIndefiniteBlockPieces[] = {
    {P::StarWidth}, {P::ArrayMarker}, OneOf("hlzZI"), Letter("B")};
constexpr FormatPieceSpec kWriteRawBinaryPieces[] = {
    {P::StarWidth}, {P::ByteOrder}, {P::ArrayMarker}, OneOf("hlI"), Letter("y")};
constexpr FormatPieceSpec kWriteCharPieces[] = {{P::Minus}, {P::StarWidth}, {P::Precision}, Letter("c")};
constexpr FormatPieceSpec kWriteStringPieces[] = {{P::Minus},      {P::StarWidth}, {P::Precision},
                                                  {P::StringKind}, OneOf("qQ"),    Letter("s")};
constexpr FormatPieceSpec kWriteStringListPieces[] = {
    {P::Minus},     {P::StarWidth},   {P::Precision},  {P::WriteSeparator}, {P::Blanks},
    {P::StarWidth}, {P::ArrayMarker}, {P::StringKind}, OneOf("qQ"),         Letter("s")};
// The enum rows begin with the required "{name}" piece. The string and string list rows before
// them fail at "{", so "%{Mode}s" reaches the enum row.
constexpr FormatPieceSpec kWriteEnumPieces[] = {{P::EnumType},  {P::Minus},  {P::StarWidth},
                                                {P::Precision}, OneOf("qQ"), Letter("s")};
constexpr FormatPieceSpec kWriteEnumListPieces[] = {{P::EnumType},       {P::Minus},  {P::StarWidth}, {P::Precision},
                                                    {P::WriteSeparator}, {P::Blanks}, {P::StarWidth}, {P::ArrayMarker},
                                                    OneOf("qQ"),         Letter("s")};

// Row 0 has no pieces because MatchFormatToken matches it with MatchLiteral. The rows must stay in
// WriteRow order; the static_assert checks only their count.
constexpr FormatRowSpec kWriteRows[] = {
    {"literal", {}},
    {"integer", kWriteIntegerPieces},
    {"integer list", kWriteIntegerListPieces},
    {"real", kWriteRealPieces},
    {"real list", kWriteRealListPieces},
    {"definite-length block", kWriteDefiniteBlockPieces},
    {"indefinite-length block", kWriteIndefiniteBlockPieces},
    {"raw binary", kWriteRawBinaryPieces},
    {"character", kWriteCharPieces},
    {"string", kWriteStringPieces},
    {"string list", kWriteStringListPieces},
    {"enum name", kWriteEnumPieces},
    {"enum name list", kWriteEnumListPieces},
};
static_assert(std::size(kWriteRows) == kWriteRowCount);

// ---- Read rows -------------------------------------------------------------

constexpr FormatPieceSpec kReadIntegerPieces[] = {
    {P::Suppress}, {P::NumericForm}, {P::ReadWidth}, OneOf("lhbI"), Letter("dioux")};
constexpr FormatPieceSpec kReadIntegerListPieces[] = {{P::Suppress},      {P::NumericForm}, {P::ReadWidth},
                                                      {P::ReadSeparator}, {P::Blanks},      {P::ReadWidth},
                                                      {P::ArrayMarker},   OneOf("lhbI"),    Letter("dioux")};
constexpr FormatPieceSpec kReadRealPieces[] = {
    {P::Suppress}, {P::NumericForm}, {P::ReadWidth}, OneOf("lL"), Letter("feEgG")};
constexpr FormatPieceSpec kReadRealListPieces[] = {{P::Suppress},      {P::NumericForm}, {P::ReadWidth},
                                                   {P::ReadSeparator}, {P::Blanks},      {P::ReadWidth},
                                                   {P::ArrayMarker},   OneOf("lL"),      Letter("feEgG")};
constexpr FormatPieceSpec kReadBlockPieces[] = {
    {P::Suppress}, {P::ReadWidth}, {P::ArrayMarker}, OneOf("hlzZI"), Letter("b")};
constexpr FormatPieceSpec kReadRawBinaryPieces[] = {{P::Suppress},    {P::ReadWidth}, {P::ByteOrder},
                                                    {P::ArrayMarker}, OneOf("hlI"),   Letter("y")};
constexpr FormatPieceSpec kReadCharsPieces[] = {{P::Suppress}, {P::ReadWidth}, Letter("c")};
constexpr FormatPieceSpec kReadLinePieces[] = {{P::Suppress}, {P::ReadWidth}, {P::StringKind}, Letter("T")};
constexpr FormatPieceSpec kReadToEndPieces[] = {{P::Suppress}, {P::ReadWidth}, {P::StringKind}, Letter("t")};
constexpr FormatPieceSpec kReadWordPieces[] = {{P::Suppress}, {P::ReadWidth}, {P::StringKind}, Letter("s")};
// The character set rows end in a bracketed set instead of a letter: "%10[^,]" takes the read
// width "10" and then the set "[^,]".
constexpr FormatPieceSpec kReadCharSetPieces[] = {{P::Suppress}, {P::ReadWidth}, {P::StringKind}, {P::CharSet}};
constexpr FormatPieceSpec kReadStringListPieces[] = {{P::Suppress},   {P::ReadWidth}, {P::ReadSeparator},
                                                     {P::Blanks},     {P::ReadWidth}, {P::ArrayMarker},
                                                     {P::StringKind}, OneOf("qQ"),    Letter("s")};
constexpr FormatPieceSpec kReadEnumPieces[] = {{P::EnumType}, {P::Suppress}, {P::ReadWidth}, OneOf("qQ"), Letter("s")};
constexpr FormatPieceSpec kReadEnumCharSetPieces[] = {{P::EnumType}, {P::Suppress}, {P::ReadWidth}, {P::CharSet}};
constexpr FormatPieceSpec kReadEnumListPieces[] = {{P::EnumType},      {P::Suppress}, {P::ReadWidth},
                                                   {P::ReadSeparator}, {P::Blanks},   {P::ReadWidth},
                                                   {P::ArrayMarker},   OneOf("qQ"),   Letter("s")};

// Tried in this order. "%s" matches the word row before the string list and enum rows, which need
// a separator or a "{name}" first.
constexpr FormatRowSpec kReadRows[] = {
    {"literal", {}},
    {"integer", kReadIntegerPieces},
    {"integer list", kReadIntegerListPieces},
    {"real", kReadRealPieces},
    {"real list", kReadRealListPieces},
    {"block", kReadBlockPieces},
    {"raw binary", kReadRawBinaryPieces},
    {"characters", kReadCharsPieces},
    {"line", kReadLinePieces},
    {"rest of the response", kReadToEndPieces},
    {"word", kReadWordPieces},
    {"character set", kReadCharSetPieces},
    {"string list", kReadStringListPieces},
    {"enum name", kReadEnumPieces},
    {"enum name by character set", kReadEnumCharSetPieces},
    {"enum name list", kReadEnumListPieces},
};
static_assert(std::size(kReadRows) == kReadRowCount);

constexpr FormatGrammar kWriteGrammar{kWriteRows};
constexpr FormatGrammar kReadGrammar{kReadRows};

// ---- The scanner -----------------------------------------------------------

// Membership in the grammar's small letter sets; a loop beats a call to
// the C library's search for sets of a few letters.
constexpr bool IsOneOf(char c, std::string_view set) {
  for (const char member : set) {
    if (member == c) return true;
  }
  return false;
}

// A forward cursor over the format. Every test checks bounds, and Peek gives '\0' past the end, a
// character in none of the letter sets, so a test at the end just fails. Skip checks nothing and
// is called only after a test has seen what it steps over.
class Scan {
 public:
  Scan(std::string_view text, std::size_t position) : text_(text), at_(position) {}

  std::size_t Position() const { return at_; }
  bool Is(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool IsAny(std::string_view set) const {
    return at_ < text_.size() && IsOneOf(text_[at_], set);
  }
  bool IsDigit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
  bool IsNameChar() const {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  bool IsAt(std::string_view word) const { return text_.substr(at_).starts_with(word); }
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

  void Skip(std::size_t count = 1) { at_ += count; }
  // Steps over `c` when it is next.
  bool Take(char c) {
    if (!Is(c)) return false;
    ++at_;
    return true;
  }
  void SkipBlanks() {
    while (Is(' ') || Is('\t')) ++at_;
  }
  // Digits from here on; returns whether there was one.
  bool SkipDigits() {
    const std::size_t start = at_;
    while (IsDigit()) ++at_;
    return at_ > start;
  }
  // Used by Precision to give back a "." that has neither digits nor "*" after it.
  void Reset(std::size_t position) { at_ = position; }

 private:
  std::string_view text_;
  std::size_t at_;
};

// The letters allowed between parentheses in a separator such as "(;)".
constexpr std::string_view kSeparatorLetters = ",;:strn";

// What the pieces before a number width left behind.
struct RowScanState {
  // The flags end in zeros and blanks: a width of its own ("0", blanks)
  // may be read there instead.
  bool flagsEndInZeros = false;
  // Set once a form such as "@1" was taken; the zeros of the flags then no longer stand next to
  // the width.
  bool numericForm = false;
};

// "(\z|(0*\*)\b*)?": a run of digits, or zeros and "*". A run that holds a
// digit other than 0 and is followed by "*" fits neither alternative as a
// whole; the digits are taken and the "*" is left to fail the row, as
// backtracking would conclude too.
//
// The flags before it take every zero and blank they can, which only
// matters when a tab follows them: flags hold no tab, but a width of the
// flags' last zeros may end in blanks and tabs, as in "%0\tg".
void ScanNumberWidth(Scan& scan, const RowScanState& state) {
  const std::size_t start = scan.Position();
  // Example "%0\tg": the flags took the "0" but cannot take a tab. The tab is therefore taken here
  // as the blanks ending a width made of that zero; otherwise the letter piece would meet the tab
  // and the row would fail.
  if (scan.Is('\t') && state.flagsEndInZeros && !state.numericForm) {
    scan.SkipBlanks();
    return;
  }
  bool allZeros = true;
  while (scan.IsDigit()) {
    // Only a run of zeros, possibly empty as in "%*d", may take the "*" that follows.
    allZeros = allZeros && scan.Peek() == '0';
    scan.Skip();
  }
  if (scan.Is('*') && allZeros) {
    scan.Skip();
  } else if (scan.Position() == start) {
    // With neither digits nor "*" the piece is absent and the position is left where it was.
    return;
  }
  scan.SkipBlanks();
}

// Scans one piece; false when a required piece is missing. An optional
// piece that is not there leaves the position as it was.
bool ScanPiece(const FormatPieceSpec& spec, Scan& scan, RowScanState& state) {
  const std::size_t start = scan.Position();
  switch (spec.piece) {
    case P::Flags: {
      char lastNonBlank = '\0';
      // Blanks count as flags but a tab does not. lastNonBlank keeps the last non-blank flag, so
      // "0 " ends in zeros and "0-" does not.
      while (scan.IsAny("-+0 ")) {
        if (!scan.Is(' ')) lastNonBlank = scan.Peek();
        scan.Skip();
      }
      state.flagsEndInZeros = lastNonBlank == '0';
      return true;
    }
    case P::Minus:
      scan.Take('-');
      scan.SkipBlanks();
      return true;
    case P::NumericForm:
      // Both the "@" and a letter from "123HQB" are needed. A lone "@" or "@X" is left in place,
      // and no later piece of these rows takes "@", so the row fails.
      if (scan.Is('@') && IsOneOf(scan.Peek(1), "123HQB")) {
        scan.Skip(2);
        scan.SkipBlanks();
        state.numericForm = true;
      }
      return true;
    case P::NumberWidth:
      ScanNumberWidth(scan, state);
      return true;
    case P::Precision:
      // A "." without digits or "*" after it is given back. In "%.f" the letter piece then meets
      // the "." and the real row fails.
      if (scan.Take('.')) {
        if (scan.SkipDigits() || scan.Take('*')) {
          scan.SkipBlanks();
        } else {
          scan.Reset(start);
        }
      }
      return true;
    case P::StarWidth:
      // Unlike NumberWidth, any digits are taken here, and a "*" after them is not.
      if (scan.SkipDigits() || scan.Take('*')) scan.SkipBlanks();
      return true;
    case P::WriteSeparator:
      if (scan.Take(',')) return true;
      // The write separator holds exactly one letter: "(;)" matches and "(;;)" does not.
      if (scan.Is('(') && IsOneOf(scan.Peek(1), kSeparatorLetters) && scan.Peek(2) == ')') {
        scan.Skip(3);
        return true;
      }
      return false;
    case P::ReadSeparator:
      if (scan.Take(',')) return true;
      // The read separator takes one or more letters, so "(,;)" matches. A false result here drops
      // the row's whole scan, wherever the cursor stopped.
      if (!scan.Take('(') || !scan.IsAny(kSeparatorLetters)) return false;
      while (scan.IsAny(kSeparatorLetters)) scan.Skip();
      return scan.Take(')');
    case P::Blanks:
      scan.SkipBlanks();
      return true;
    case P::Suppress:
      if (scan.Take('*')) scan.SkipBlanks();
      return true;
    case P::ReadWidth:
      if (scan.SkipDigits() || scan.Take('#')) scan.SkipBlanks();
      return true;
    case P::ArrayMarker:
      if (scan.IsAt("$S")) {
        scan.Skip(2);
        scan.SkipBlanks();
      }
      return true;
    case P::StringKind:
      if (scan.IsAt("$B") || scan.IsAt("$C")) {
        scan.Skip(2);
        scan.SkipBlanks();
      }
      return true;
    case P::ByteOrder:
      if (scan.IsAt("!ob") || scan.IsAt("!ol")) {
        scan.Skip(3);
        scan.SkipBlanks();
      }
      return true;
    case P::EnumType:
      // The type name needs at least one name character, so "%{}s" and "%{ }s" fail the row.
      if (!scan.Take('{')) return false;
      scan.SkipBlanks();
      if (!scan.IsNameChar()) return false;
      while (scan.IsNameChar()) scan.Skip();
      scan.SkipBlanks();
      if (!scan.Take('}')) return false;
      scan.SkipBlanks();
      return true;
    case P::CharSet:
      // "(\^)?[^\]]*" takes everything up to the first "]", a "^" included.
      if (!scan.Take('[')) return false;
      while (!scan.AtEnd() && !scan.Is(']')) scan.Skip();
      // An unclosed "[" runs to the end of the format and fails the row.
      return scan.Take(']');
    case P::OneOf:
      // At most one letter is taken. In "%lld" the second "l" meets the letter piece, so every row
      // refuses it.
      if (scan.IsAny(spec.letters)) scan.Skip();
      return true;
    case P::Letter:
      if (!scan.IsAny(spec.letters)) return false;
      scan.Skip();
      return true;
  }
  // Reached only for a piece value outside the enum, which matches nothing.
  return false;
}

// "[^%]+|(%%)".
bool MatchLiteral(std::string_view text, std::size_t position, std::size_t& end) {
  // The caller keeps position inside the text. A run of characters other than "%" is one literal
  // up to the next "%" or the end, so "a%%b" gives "a", "%%" and "b".
  if (text[position] != '%') {
    end = position + 1;
    while (end < text.size() && text[end] != '%') ++end;
    return true;
  }
  if (position + 1 < text.size() && text[position + 1] == '%') {
    end = position + 2;
    return true;
  }
  // A "%" not followed by "%" is no literal; the conversion rows are tried on it next.
  return false;
}

// "%\b*" and the row's pieces.
bool MatchConversion(const FormatRowSpec& row, std::string_view text, std::size_t position, std::size_t& end) {
  if (text[position] != '%') return false;
  Scan scan(text, position + 1);
  // Blanks right after the "%" are skipped before the first piece is scanned.
  scan.SkipBlanks();
  // Fresh for each row tried, since every row rescans from the "%".
  RowScanState state;
  for (const FormatPieceSpec& piece : row.pieces) {
    if (!ScanPiece(piece, scan, state)) return false;
  }
  end = scan.Position();
  return true;
}

// The same loop as the engine's TokenList, into a vector. On E_UNEXPECTED the tokens of the
// matched prefix stay appended.
HRESULT Tokenize(const FormatGrammar& grammar, std::string_view text, std::vector<FormatToken>& tokens) {
  std::size_t position = 0;
  std::size_t end = 0;
  FormatToken token{};
  while (MatchFormatToken(grammar, text, position, &end, &token)) {
    tokens.push_back(token);
    position = end;
  }
  return position == text.size() ? S_OK : E_UNEXPECTED;
}

}  // namespace

const FormatGrammar& WriteFormatGrammar() { return kWriteGrammar; }
const FormatGrammar& ReadFormatGrammar() { return kReadGrammar; }

bool MatchFormatToken(const FormatGrammar& grammar, std::string_view text, std::size_t position, std::size_t* end,
                      FormatToken* token) {
  // Past the end nothing matches. This ends the tokenizing loops, which then compare the position
  // with the text size.
  if (position >= text.size()) return false;
  for (std::size_t row = 0; row < grammar.rows.size(); ++row) {
    std::size_t matchEnd = 0;
    // Row 0 is the literal row in both grammars and is matched by MatchLiteral, not by its empty
    // piece list.
    const bool matched = row == 0 ? MatchLiteral(text, position, matchEnd)
                                  : MatchConversion(grammar.rows[row], text, position, matchEnd);
    // The first row in table order that matches is kept; later rows are not tried, even ones that
    // would match a longer text.
    if (!matched) continue;
    if (end) *end = matchEnd;
    if (token) *token = {static_cast<LONG>(row), position, matchEnd - position};
    return true;
  }
  return false;
}

HRESULT TokenizeWriteFormat(std::string_view text, std::vector<FormatToken>& tokens) {
  return Tokenize(kWriteGrammar, text, tokens);
}

HRESULT TokenizeReadFormat(std::string_view text, std::vector<FormatToken>& tokens) {
  return Tokenize(kReadGrammar, text, tokens);
}

}  // namespace kd
