/*
 * Reads the items of a formatted input from a ScanInput: literals, numbers in decimal, integer and
 * IEEE 488.2 radix forms, strings, words, lines, character sets, raw characters and enum names.
 * Each item handler copies its conversion text and lets ParseReadCountModifiers strip "*", replace
 * each "#" with the value of an int argument and read the width. It then collects characters and
 * takes its target from the IoArgCursor: numbers and enum names after the read, strings and
 * characters before it. All readers share the input's per-character status: the more-data status
 * means more follows, S_OK that the character was the last, S_IO_END_NO_CHAR that none came. A
 * character that ends an item is handed back with Unget, and collected texts are bounded by the
 * input's new-array limit.
 */
#include "fmtio/read_items.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "fmtio/number_text.h"
#include "fmtio/write_items.h"
#include "platform/bstr.h"
#include "platform/text.h"

namespace kd {
namespace {

// A maxLength of kNoLimit (any negative value) tells ReadToken to store and count without bound;
// ReadStringItem keeps it when no width was given.
constexpr LONG kNoLimit = -1;

// A width of zero or less sets no bound; otherwise another character fits while count is below it:
// width 2 with count 1 leaves room, with count 2 it does not.
bool WidthLeavesRoom(LONG width, LONG count) { return width <= 0 || count < width; }

// The most characters a number read with `width` (0: none) collects before
// it is refused: one past the new-array limit, so that a number streamed
// without end is.
std::int64_t NumberBound(const ScanInput& input, LONG width) {
  // Example: with a limit of 1000, width 5 gives 5 and width 0 gives 1001; that extra character
  // lets TooLong see a count of 1001 and refuse it.
  const std::int64_t past = input.NewArrayLimit() + 1;
  return width > 0 ? std::min<std::int64_t>(width, past) : past;
}

// A number longer than the new-array limit.
bool TooLong(const ScanInput& input, std::int64_t count) { return count > input.NewArrayLimit(); }

// Lower-cases only the ASCII letters A to Z, byte by byte; texts of different lengths never match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Where `c` stands after the "%", or npos. Items are a few characters long:
// a loop beats a call to the C library's search.
std::size_t FindAfterPercent(std::string_view conversion, char c, std::size_t from = 1) {
  // Starts at index 1 by default, so the "%" at index 0 is never examined; callers pass a later
  // start to resume a search.
  for (std::size_t at = from; at < conversion.size(); ++at) {
    if (conversion[at] == c) return at;
  }
  return std::string_view::npos;
}

// The size letter is the one before the conversion letter.
char SizeLetter(std::string_view conversion) {
  // Example: "%hd" gives 'h' and "%lf" gives 'l'; "%d" gives '%', which matches no size letter,
  // and a text shorter than two gives '\0'.
  return conversion.size() >= 2 ? conversion[conversion.size() - 2] : '\0';
}

bool IsRealType(NumberType type) { return type == NumberType::Single || type == NumberType::Double; }

// Bounds of the integer targets for a truncated real, inclusive except at the 64-bit top:
// 9223372036854775808.0 is 2 to the 63rd, one past the largest int64, and 9223372036854775807 has
// no exact double, so the check is strict there. Types other than the three small ones get the
// 64-bit check.
bool FitsInteger(NumberType type, double value) {
  switch (type) {
    case NumberType::UInt8:
      return value >= 0.0 && value <= 255.0;
    case NumberType::Int16:
      return value >= -32768.0 && value <= 32767.0;
    case NumberType::Int32:
      return value >= -2147483648.0 && value <= 2147483647.0;
    default:
      return value >= -9223372036854775808.0 && value < 9223372036854775808.0;
  }
}

// The collected text of a number in `radix` as a value of `type`.
HRESULT ConvertNumberText(std::string_view text, LONG radix, NumberType type, NumberValue& value) {
  // Reals go straight to the real parsers, a single widened back into value.real; integers without
  // fraction or exponent go through the parser of the target's width, the result widened into
  // value.integer.
  switch (type) {
    case NumberType::Double:
      return ParseReal(text, &value.real, radix);
    case NumberType::Single: {
      float single = 0.0f;
      const HRESULT status = ParseSingle(text, &single, radix);
      if (SUCCEEDED(status)) value.real = single;
      return status;
    }
    default:
      break;
  }
  // A decimal number with a fraction or exponent ("@2", "@3") is truncated
  // toward zero, as the typed reads do.
  if (radix == 10 && text.find_first_of(".eE") != std::string_view::npos) {
    // Example: "-3.7" for Int16 parses to -3.7, truncates to -3 and fits; "1e3" for UInt8 gives
    // 1000 and fails with E_UNEXPECTED. Only radix 10 comes here, since in radix 16 an 'e' is a
    // digit.
    double real = 0.0;
    const HRESULT status = ParseReal(text, &real, 10);
    if (FAILED(status)) return status;
    real = std::trunc(real);
    if (!FitsInteger(type, real)) return E_UNEXPECTED;
    value.integer = static_cast<std::int64_t>(real);
    return S_OK;
  }
  HRESULT status = E_UNEXPECTED;
  switch (type) {
    case NumberType::UInt8: {
      std::uint8_t v = 0;
      status = ParseUInt8(text, &v, radix);
      value.integer = v;
      break;
    }
    case NumberType::Int16: {
      std::int16_t v = 0;
      status = ParseInt16(text, &v, radix);
      value.integer = v;
      break;
    }
    case NumberType::Int32: {
      std::int32_t v = 0;
      status = ParseInt32(text, &v, radix);
      value.integer = v;
      break;
    }
    default:
      status = ParseInt64(text, &value.integer, radix);
      break;
  }
  return status;
}

// The state machine of the IEEE 488.2 decimal forms, as a table: the
// class of a character, and from each state and class the next state.
enum DecimalClass : std::uint8_t { kOtherChar, kSpaceChar, kSignChar, kPointChar, kExponentChar, kDigitChar };

// Every byte not listed stays 0, which is kOtherChar; the lookup casts to unsigned char so bytes
// above 127 stay in range. The spaces are the six C-locale white-space characters.
constexpr std::array<std::uint8_t, 256> kDecimalClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigitChar;
  classes['+'] = classes['-'] = kSignChar;
  classes['.'] = kPointChar;
  classes['E'] = classes['e'] = kExponentChar;
  for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[static_cast<unsigned char>(c)] = kSpaceChar;
  return classes;
}();

// Negative, so they can never be taken for one of the five state rows. Trace of "-1.5e+3": sign to
// mantissa, digit stays, point to fraction, digit stays, E to exponent letter, sign to exponent,
// digit stays; a following "," stops and is given back. A leading "." goes straight to the
// fraction state.
constexpr std::int8_t kStop = -1;
constexpr std::int8_t kSkip = -2;
// Rows: start, mantissa, fraction, exponent letter seen, exponent.
constexpr std::int8_t kDecimalNext[5][6] = {
    // other  space  sign   point  E      digit
    {kStop, kSkip, 1, 2, kStop, 1},          // white space before the number is skipped, not counted
    {kStop, kStop, kStop, 2, 3, 1},          //
    {kStop, kStop, kStop, kStop, 3, 2},      //
    {kStop, kStop, 4, kStop, kStop, 4},      //
    {kStop, kStop, kStop, kStop, kStop, 4},  //
};

// The item's own part of the conversion text: the width after "%", or after
// an "@" form.
LONG WidthOf(std::string_view conversion, bool& tooLarge) {
  // Starts past the "%", skips blanks, and past an "@" skips it and its form letter. Example: "%@3
  // 8lf" gives 8, "%12s" gives 12, and no digits give 0 with tooLarge untouched. Digits beyond the
  // LONG range set tooLarge, and from_chars leaves width at 0.
  std::size_t at = 1;
  while (at < conversion.size() && (conversion[at] == ' ' || conversion[at] == '\t')) ++at;
  if (at < conversion.size() && conversion[at] == '@') {
    at += 2;
    while (at < conversion.size() && (conversion[at] == ' ' || conversion[at] == '\t')) ++at;
  }
  std::size_t end = at;
  while (end < conversion.size() && conversion[end] >= '0' && conversion[end] <= '9') ++end;
  if (end == at) return 0;
  LONG width = 0;
  const auto result = std::from_chars(conversion.data() + at, conversion.data() + end, width);
  tooLarge = result.ec != std::errc();
  return width;
}

void StoreCount(void* countPointer, std::size_t count) {
  // A null pointer means no "#" was given; the count is narrowed to 32 bits.
  if (countPointer) StoreValue(countPointer, static_cast<std::int32_t>(count));
}

// One number; the target is taken after the read, so a null one finds the
// input already consumed.
HRESULT ReadNumberItem(ScanInput& input, std::string_view item, IoArgCursor& args, bool real) {
  // The copy is needed because ParseReadCountModifiers rewrites the text. With "*" the value is
  // still read and checked, but no target argument is taken.
  std::string conversion(item);
  ReadModifiers modifiers;
  HRESULT status = ParseReadCountModifiers(conversion, args, modifiers, false);
  if (FAILED(status)) return status;
  const NumberType type = real ? RealTypeOf(conversion) : IntegerTypeOf(conversion);
  NumberValue value;
  status = ReadNumberText(input, conversion, modifiers.width, type, value);
  if (FAILED(status)) return status;
  if (modifiers.suppress) return input.Status();
  void* target = nullptr;
  status = args.TakeTarget(TargetKindOf(type), target);
  if (FAILED(status)) return status;
  if (!target) return E_INVALIDARG;
  StoreNumber(target, type, value);
  return input.Status();
}

// The string items: the target by the string kind, the token read with the
// item's terminators and options.
HRESULT ReadStringItem(ScanInput& input, std::string_view item, IoArgCursor& args, const TokenTerminators& terminators,
                       unsigned options, bool charSetItem) {
  std::string conversion(item);
  ReadModifiers modifiers;
  HRESULT status = ParseReadCountModifiers(conversion, args, modifiers, false);
  if (FAILED(status)) return status;
  // Example: a word item of width 10 stores at most 9 characters and leaves the tenth byte for the
  // NUL; a "%10[...]" item without a "#" count may fill all 10.
  LONG maxLength = kNoLimit;
  if (modifiers.width > 0) {
    maxLength = charSetItem && !modifiers.countPointer ? modifiers.width : modifiers.width - 1;
  }
  // The kind stands before a set's "[": the set itself may hold "$B" or "$C".
  const std::string_view head = std::string_view(conversion).substr(0, conversion.find('['));
  const bool bstr = head.find("$B", 1) != std::string_view::npos;
  const bool wide = head.find("$C", 1) != std::string_view::npos;

  std::string token;
  std::size_t stored = 0;
  // Suppressed: the token is read and dropped and no target is taken, but its length still goes to
  // a "#" count.
  if (modifiers.suppress) {
    status = ReadToken(input, maxLength, terminators, options, token, nullptr);
    if (FAILED(status)) return status;
    stored = token.size();
  } else if (bstr) {
    // The target is taken before reading, so a null one returns E_INVALIDARG with the input
    // untouched.
    BSTR* target = nullptr;
    status = args.TakeBstrTarget(target);
    if (FAILED(status)) return status;
    if (!target) return E_INVALIDARG;
    status = ReadToken(input, maxLength, terminators, options, token, nullptr);
    if (FAILED(status)) return status;
    // The old string is freed only once the new one exists, so on E_OUTOFMEMORY *target keeps its
    // old value.
    BStr text(AnsiToWide(token));
    if (text.IsNull()) return E_OUTOFMEMORY;
    SysFreeString(*target);
    *target = text.Detach();
    stored = token.size();
  } else if (wide) {
    std::u16string* target = nullptr;
    status = args.TakeWideTextTarget(target);
    if (FAILED(status)) return status;
    if (!target) return E_INVALIDARG;
    // Cleared first, so a failed read leaves the string empty rather than holding an earlier
    // value.
    target->clear();
    // The string grows with what arrives, not to the width the caller allows.
    status = ReadToken(input, maxLength, terminators, options, token, nullptr);
    if (FAILED(status)) return status;
    target->assign(AnsiToWide(token));
    // Each byte counts as one character, as for "$B".
    stored = token.size();
  } else {
    char* target = nullptr;
    status = args.TakeCharTarget(target);
    if (FAILED(status)) return status;
    if (!target) return E_INVALIDARG;
    // A plain buffer has no size of its own: the width is its bound.
    if (maxLength < 0) return E_INVALIDARG;
    status = ReadToken(input, maxLength, terminators, options, token, nullptr);
    if (FAILED(status)) return status;
    // ReadToken never stores more than maxLength characters, so the copy stays within the width;
    // the NUL goes right after the last one.
    std::memcpy(target, token.data(), token.size());
    if (options & kEndWithNul) target[token.size()] = '\0';
    stored = token.size();
  }
  // Written with the byte count of the token, also for a suppressed item.
  StoreCount(modifiers.countPointer, stored);
  return status;
}

HRESULT ReadEnumToken(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args,
                      bool charSetItem) {
  if (!formatter) return E_INVALIDARG;
  std::string conversion(item);
  ReadModifiers modifiers;
  HRESULT status = ParseReadCountModifiers(conversion, args, modifiers, true);
  if (FAILED(status)) return status;
  const std::u16string typeName = AnsiToWide(modifiers.enumTypeName);
  // The longest name the formatter knows bounds the token; a negative answer is clamped to 0,
  // which makes ReadToken read nothing, not to the unbounded -1.
  LONG maxLength = std::max<LONG>(formatter->GetMaxEnumNameLength(typeName), 0);

  // A plain enum item reads like a word: leading white space skipped, ended by a blank. A set item
  // takes its set's terminators and no skipping.
  TokenTerminators terminators = TokenTerminators::Of(" ");
  unsigned options = kSkipWhiteSpace | kEndWithNul;
  if (charSetItem) {
    status = MakeCharSetTest(conversion, terminators);
    if (FAILED(status)) return status;
    options = kEndWithNul;
  } else if (SizeLetter(conversion) == 'Q') {
    // Quote marks count toward the length even when dropped, so "Q" and "q" make room for the pair
    // around the longest name.
    maxLength += 2;
    options |= kQuoteAware | kDropQuotes;
  } else if (SizeLetter(conversion) == 'q') {
    maxLength += 2;
    options |= kQuoteAware;
  }
  std::string token;
  status = ReadToken(input, maxLength, terminators, options, token, nullptr);
  if (FAILED(status)) return status;
  // The count goes out before the suppress check, so a suppressed item reports its length too.
  StoreCount(modifiers.countPointer, token.size());
  if (modifiers.suppress) return status;

  // VARIANT_BOOL in any letter case takes a 16-bit target, any other type a 32-bit one; the value
  // from ParseEnumName is narrowed to match.
  const bool variantBool = EqualsIgnoringCase(modifiers.enumTypeName, "VARIANT_BOOL");
  void* target = nullptr;
  const HRESULT taken = args.TakeTarget(variantBool ? IoArg::Kind::Int16Target : IoArg::Kind::Int32Target, target);
  if (FAILED(taken)) return taken;
  if (!target) return E_INVALIDARG;
  LONG value = 0;
  // A name the formatter refuses returns its failure after the target was taken, leaving the
  // target unwritten.
  const HRESULT parsed = formatter->ParseEnumName(typeName, AnsiToWide(token), value);
  if (FAILED(parsed)) return parsed;
  if (variantBool) {
    StoreValue(target, static_cast<std::int16_t>(value));
  } else {
    StoreValue(target, static_cast<std::int32_t>(value));
  }
  return status;
}

}  // namespace

// ---- Modifiers ---------------------------------------------------------------

HRESULT ParseReadCountModifiers(std::string& conversion, IoArgCursor& args, ReadModifiers& modifiers,
                                bool withEnumType) {
  // Reset first so no flag, width or pointer from an earlier item survives; the enum type name is
  // taken out of the text before the flags are looked at.
  modifiers = ReadModifiers{};
  if (withEnumType) ExtractEnumTypeName(conversion, modifiers.enumTypeName);

  std::size_t at = 1;
  while (at < conversion.size() && IsScanSpace(conversion[at])) ++at;
  // Only a "*" right after "%" and blanks suppresses; it is erased so that WidthOf finds the width
  // next.
  if (at < conversion.size() && conversion[at] == '*') {
    modifiers.suppress = true;
    conversion.erase(at, 1);
  }

  // Each "#" before a character set takes an int*; the last one counts.
  for (std::size_t hash = FindAfterPercent(conversion, '#');
       hash != std::string::npos && hash < FindAfterPercent(conversion, '[');
       hash = FindAfterPercent(conversion, '#', hash)) {
    // The "[" is searched afresh each time because each replacement shifts the text. Example:
    // "%#s" with an int of 12 becomes "%12s", width 12, and countPointer keeps that int*, so the
    // same int gives the width and later receives the count.
    void* pointer = nullptr;
    const HRESULT status = args.TakeTarget(IoArg::Kind::Int32Target, pointer);
    if (FAILED(status)) return status;
    if (!pointer) return E_INVALIDARG;
    std::int32_t value = 0;
    // Read with memcpy, so the pointer needs no int alignment.
    std::memcpy(&value, pointer, sizeof value);
    // 16 bytes hold the longest int32 text, "-2147483648", of 11 characters.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    conversion.replace(hash, 1, digits, length);
    // Resume past the inserted digits so they are not searched again.
    hash += length;
    modifiers.countPointer = pointer;
  }

  bool tooLarge = false;
  modifiers.width = WidthOf(conversion, tooLarge);
  return tooLarge ? E_INVALIDARG : S_OK;
}

// ---- Numbers -------------------------------------------------------------------

NumberType IntegerTypeOf(std::string_view conversion) {
  // Example: "%bd" reads a BYTE, "%hd" a short, "%Id" a 64-bit integer; "%ld" and "%d" both read
  // 32 bits.
  switch (SizeLetter(conversion)) {
    case 'b':
      return NumberType::UInt8;
    case 'h':
      return NumberType::Int16;
    case 'I':
      return NumberType::Int64;
    default:
      return NumberType::Int32;
  }
}

NumberType RealTypeOf(std::string_view conversion) {
  // "%lf" and "%Lf" read a double; "%f" and any other size letter a single.
  const char size = SizeLetter(conversion);
  return size == 'l' || size == 'L' ? NumberType::Double : NumberType::Single;
}

IoArg::Kind TargetKindOf(NumberType type) {
  switch (type) {
    case NumberType::UInt8:
      return IoArg::Kind::UInt8Target;
    case NumberType::Int16:
      return IoArg::Kind::Int16Target;
    case NumberType::Int32:
      return IoArg::Kind::Int32Target;
    case NumberType::Int64:
      return IoArg::Kind::Int64Target;
    case NumberType::Single:
      return IoArg::Kind::SingleTarget;
    case NumberType::Double:
      return IoArg::Kind::DoubleTarget;
  }
  // Reached only for a value outside the enumeration.
  return IoArg::Kind::Null;
}

void StoreNumber(void* target, NumberType type, const NumberValue& value) {
  // The parsers have range-checked the value for its type, so the narrowing casts keep it.
  switch (type) {
    case NumberType::UInt8:
      StoreValue(target, static_cast<std::uint8_t>(value.integer));
      break;
    case NumberType::Int16:
      StoreValue(target, static_cast<std::int16_t>(value.integer));
      break;
    case NumberType::Int32:
      StoreValue(target, static_cast<std::int32_t>(value.integer));
      break;
    case NumberType::Int64:
      StoreValue(target, value.integer);
      break;
    case NumberType::Single:
      StoreValue(target, static_cast<float>(value.real));
      break;
    case NumberType::Double:
      StoreValue(target, value.real);
      break;
  }
}

// The IEEE 488.2 forms "@1" to "@3" are all decimal; "@B", "@H", "@Q" pick 2, 16 and 8. Any other
// letter returns E_UNEXPECTED and leaves radix as it was.
HRESULT RadixFromNumberFormat(char form, LONG& radix) {
  switch (form) {
    case '1':
    case '2':
    case '3':
      radix = 10;
      return S_OK;
    case 'B':
      radix = 2;
      return S_OK;
    case 'H':
      radix = 16;
      return S_OK;
    case 'Q':
      radix = 8;
      return S_OK;
    default:
      return E_UNEXPECTED;
  }
}

HRESULT ReadNumberText(ScanInput& input, std::string_view conversion, LONG width, NumberType type, NumberValue& value) {
  const std::size_t at = FindAfterPercent(conversion, '@');
  // An "@" with a letter after it selects the radix form; an "@" at the very end falls through to
  // the ordinary reads.
  if (at != std::string_view::npos && at + 1 < conversion.size()) {
    return ReadRadixNumber(input, conversion[at + 1], width, type, value);
  }
  if (IsRealType(type)) return ReadDecimalNumber(input, width, type, value);
  const char letter = conversion.empty() ? 'd' : conversion.back();
  // Only the last letter counts: "x" is 16, "o" is 8, and any other letter is 10.
  const LONG radix = letter == 'x' ? 16 : letter == 'o' ? 8 : 10;
  return ReadIntegerText(input, radix, width, type, value);
}

HRESULT ReadIntegerText(ScanInput& input, LONG radix, LONG width, NumberType type, NumberValue& value) {
  std::string text;
  char c = '\0';
  HRESULT status = S_OK;
  // Leading white space is skipped while more data follows; a white-space character that came last
  // leaves c a space, refused below.
  do {
    status = input.Next(c);
    if (FAILED(status)) return status;
    if (status == S_IO_END_NO_CHAR) return E_UNEXPECTED;
  } while (status == S_IO_MORE_DATA && IsScanSpace(c));
  if (IsScanSpace(c)) return E_UNEXPECTED;
  text.push_back(c);
  LONG count = 1;
  bool lastIsDigit = IsRadixDigit(c, radix);

  // A sign must be followed at once by a digit of the radix and needs room in the width, so width
  // 1 or a sign that came last fails; nothing is given back on these failures.
  if (c == '+' || c == '-') {
    if (width == 1 || status != S_IO_MORE_DATA) return E_UNEXPECTED;
    status = input.Next(c);
    if (FAILED(status)) return status;
    if (status == S_IO_END_NO_CHAR || !IsRadixDigit(c, radix)) return E_UNEXPECTED;
    text.push_back(c);
    ++count;
    lastIsDigit = true;
  }

  // "0x" before hexadecimal digits; whatever follows the 0 is taken.
  if (radix == 16 && text.back() == '0' && WidthLeavesRoom(width, count) && status == S_IO_MORE_DATA) {
    // Example: "0x1F" takes '0', 'x', '1', and the loop below takes 'F'. After a '0' the next
    // character is taken even if no digit: "0," collects "0,", gives the "," back, and the
    // conversion reads 0 since trailing characters are allowed.
    status = input.Next(c);
    if (FAILED(status)) return status;
    if (status != S_IO_END_NO_CHAR) {
      text.push_back(c);
      ++count;
      lastIsDigit = IsRadixDigit(c, radix);
      if (c == 'x') {
        if (!WidthLeavesRoom(width, count) || status != S_IO_MORE_DATA) return E_UNEXPECTED;
        status = input.Next(c);
        if (FAILED(status)) return status;
        if (status == S_IO_END_NO_CHAR || !IsRadixDigit(c, radix)) return E_UNEXPECTED;
        text.push_back(c);
        ++count;
        lastIsDigit = true;
      }
    }
  }

  // The loop goes on only while the last character was a digit and more data follows. Example:
  // width 3 on "12345" stops with "123", gives nothing back, and leaves "45" for the next item.
  const std::int64_t bound = NumberBound(input, width);
  while (status == S_IO_MORE_DATA && count < bound && lastIsDigit) {
    status = input.Next(c);
    if (FAILED(status)) return status;
    if (status == S_IO_END_NO_CHAR) break;
    lastIsDigit = IsRadixDigit(c, radix);
    if (!lastIsDigit) break;
    text.push_back(c);
    ++count;
  }
  // Checked before the give-back, so a number past the new-array limit fails without returning its
  // last character.
  if (TooLong(input, count)) return E_OUTOFMEMORY;
  if (!lastIsDigit && status != S_IO_END_NO_CHAR) {
    status = input.Unget();
    if (FAILED(status)) return status;
  }
  return ConvertNumberText(text, radix, type, value);
}

HRESULT ReadRadixNumber(ScanInput& input, char form, LONG width, NumberType type, NumberValue& value) {
  LONG radix = 10;
  HRESULT status = RadixFromNumberFormat(form, radix);
  if (FAILED(status)) return status;
  if (radix == 10) return ReadDecimalNumber(input, width, type, value);

  // The form letter doubles as the prefix letter: "@H" expects "#H" and radix 16. Only the
  // more-data status lets the digit loop below start.
  status = ExpectRadixPrefix(input, form);
  if (FAILED(status)) return status;
  std::string text;
  char c = '\0';
  // Width plays no part here; only the new-array limit, checked before each read, bounds the
  // digits, and a non-digit goes back for the next item.
  while (status == S_IO_MORE_DATA) {
    if (TooLong(input, static_cast<std::int64_t>(text.size()))) return E_OUTOFMEMORY;
    status = input.Next(c);
    if (FAILED(status)) return status;
    if (status == S_IO_END_NO_CHAR) break;
    if (!IsRadixDigit(c, radix)) {
      status = input.Unget();
      if (FAILED(status)) return status;
      break;
    }
    text.push_back(c);
  }
  return ConvertNumberText(text, radix, type, value);
}

HRESULT ReadDecimalNumber(ScanInput& input, LONG width, NumberType type, NumberValue& value) {
  std::string text;
  // Only characters the state machine accepts are collected and counted against the width; skipped
  // leading white space is not. Example: "  -2.5e3," collects "-2.5e3" and gives the "," back.
  int state = 0;
  LONG count = 0;
  HRESULT status = S_IO_MORE_DATA;
  char c = '\0';
  bool giveBack = false;
  const std::int64_t bound = NumberBound(input, width);
  // status starts as more data so the first read happens; a character that came last is still
  // classified, then the loop ends.
  while (count < bound && status == S_IO_MORE_DATA) {
    status = input.Next(c);
    if (FAILED(status)) return status;
    if (status == S_IO_END_NO_CHAR) break;
    const std::int8_t next = kDecimalNext[state][kDecimalClasses[static_cast<unsigned char>(c)]];
    if (next == kSkip) continue;
    if (next == kStop) {
      giveBack = true;
      break;
    }
    state = next;
    text.push_back(c);
    ++count;
  }
  if (TooLong(input, count)) return E_OUTOFMEMORY;
  if (giveBack) {
    status = input.Unget();
    if (FAILED(status)) return status;
  }
  return ConvertNumberText(text, 10, type, value);
}

// ---- Tokens --------------------------------------------------------------------

TokenTerminators TokenTerminators::Of(std::string_view characters) {
  // singleBlank_ is set only for exactly " ", which lets ReadToken also eat the white space after
  // a word cut at its length.
  TokenTerminators terminators;
  for (const char c : characters) terminators.member_[static_cast<unsigned char>(c)] = true;
  terminators.singleBlank_ = characters == " ";
  return terminators;
}

TokenTerminators TokenTerminators::NotAcceptedBy(std::string_view set) {
  bool negate = false;
  if (!set.empty() && set[0] == '^') {
    negate = true;
    set.remove_prefix(1);
  }
  // As the C library reads a set: a "-" or "]" that comes first stands for
  // itself; any other "-" between two characters in order adds the range
  // from the character before it up to the one after it, so ranges chain
  // ("a-c-e" is a to e); first, last or between a pair out of order it
  // stands for itself.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(set[i]); };
  // Example: "^0-9" marks the digits, then negation makes every byte but the digits accepted, so
  // the digits become the terminators. The range loop stops short of the upper end, which the next
  // step marks as a plain character.
  std::array<bool, 256> accepted{};
  std::size_t i = 0;
  if (!set.empty() && (set[0] == '-' || set[0] == ']')) accepted[at(i++)] = true;
  for (; i < set.size(); ++i) {
    if (set[i] == '-' && i > 0 && i + 1 < set.size() && at(i - 1) <= at(i + 1)) {
      for (unsigned c = at(i - 1); c < at(i + 1); ++c) accepted[c] = true;
    } else {
      accepted[at(i)] = true;
    }
  }
  TokenTerminators terminators;
  for (std::size_t c = 0; c < accepted.size(); ++c) {
    // An empty set, negated or not, is no conversion to the C library: it
    // accepts nothing.
    const bool acceptedByConversion = !set.empty() && accepted[c] != negate;
    terminators.member_[c] = !acceptedByConversion;
  }
  return terminators;
}

HRESULT MakeCharSetTest(std::string_view item, TokenTerminators& terminators) {
  // The set runs from the first "[" to the first "]" after it; either missing is E_INVALIDARG.
  const std::size_t open = item.find('[');
  if (open == std::string_view::npos) return E_INVALIDARG;
  const std::size_t close = item.find(']', open);
  if (close == std::string_view::npos) return E_INVALIDARG;
  terminators = TokenTerminators::NotAcceptedBy(item.substr(open + 1, close - open - 1));
  return S_OK;
}

HRESULT ReadToken(ScanInput& input, LONG maxLength, const TokenTerminators& terminators, unsigned options,
                  std::string& token, char* terminator) {
  token.clear();
  if (terminator) *terminator = '\0';
  // A zero length takes nothing, not even leading white space.
  if (maxLength == 0) return input.Status();

  enum class Stop { End, Terminator, Length } stop = Stop::End;
  bool skipping = (options & kSkipWhiteSpace) != 0;
  bool inDouble = false;
  bool inSingle = false;
  LONG counted = 0;
  char c = '\0';
  char ending = '\0';
  // Every character the token takes counts, stored or dropped: a token
  // streamed without end is refused once it has taken more than the
  // new-array limit (and its terminator).
  const std::int64_t most = input.NewArrayLimit() + 1;
  std::int64_t taken = 0;
  const auto next = [&](char& ch) { return ++taken > most ? E_OUTOFMEMORY : input.Next(ch); };
  for (;;) {
    const HRESULT status = next(c);
    if (FAILED(status)) return status;
    if (status == S_IO_END_NO_CHAR) break;
    // With skipping on, leading white space is dropped; a space that came last ends the read with
    // an empty token.
    if (skipping && IsScanSpace(c)) {
      if (status == S_OK) break;
      continue;
    }
    skipping = false;
    const bool quoted = inDouble || inSingle;
    // Inside quotes no terminator stops the token.
    if (!quoted && terminators.Contains(c)) {
      stop = Stop::Terminator;
      ending = c;
      break;
    }
    bool store = true;
    // A quote mark inside the other kind of quotes is an ordinary character. Dropped marks are
    // still counted below, which is why callers add 2 for a pair.
    if (options & kQuoteAware) {
      bool mark = false;
      if (c == '"' && !inSingle) {
        inDouble = !inDouble;
        mark = true;
      } else if (c == '\'' && !inDouble) {
        inSingle = !inSingle;
        mark = true;
      }
      store = mark ? (options & kDropQuotes) == 0 : quoted;
    }
    // Characters past maxLength are counted but not stored, so the token never outgrows the bound
    // the caller's buffer relies on.
    if (store && (maxLength < 0 || static_cast<LONG>(token.size()) < maxLength)) token.push_back(c);
    ++counted;
    // A character that came last ends the token there.
    if (status == S_OK) break;
    if (maxLength >= 0 && counted >= maxLength) {
      stop = Stop::Length;
      break;
    }
  }

  // Line reads keep their "\n" this way.
  if (stop == Stop::Terminator) {
    if (terminator) *terminator = ending;
    if (options & kStoreTerminator) token.push_back(ending);
  }
  // What came with END stays consumed.
  if (input.Ended()) return S_OK;

  // A token cut at its length drops, with kConsumeRest, the rest up to the next terminator; the
  // input running out, or a non-terminator that came last, ends with S_OK.
  if (stop == Stop::Length) {
    if (!(options & kConsumeRest)) return input.Status();
    for (;;) {
      const HRESULT status = next(c);
      if (FAILED(status)) return status;
      if (status == S_IO_END_NO_CHAR || (status == S_OK && !terminators.Contains(c))) return S_OK;
      if (terminators.Contains(c)) break;
    }
    // Only words, with the single blank as terminator, go on; other terminators stay consumed,
    // such as the "\n" after an over-long line.
    if (input.Ended() || !terminators.IsSingleBlank()) return input.Status();
    // A word's blank: the white space after it goes too.
    HRESULT status = S_OK;
    do {
      status = next(c);
      if (FAILED(status)) return status;
      if (status == S_IO_END_NO_CHAR) return S_OK;
    } while (status == S_IO_MORE_DATA && IsScanSpace(c));
    // The first non-blank goes back unless the caller asked to consume the terminator.
    if (!IsScanSpace(c) && !(options & kConsumeTerminator)) {
      status = input.Unget();
      if (FAILED(status)) return status;
    }
    return input.Status();
  }

  // A terminator neither consumed nor stored is given back for the next item, such as the blank
  // after a word that fit.
  if (stop == Stop::Terminator && !(options & (kConsumeTerminator | kStoreTerminator))) {
    // One that came with END would have stayed consumed.
    const HRESULT status = input.UngetUnlessLast();
    if (FAILED(status)) return status;
  }
  return input.Status();
}

// ---- Item handlers -----------------------------------------------------------

HRESULT MatchLiteralItem(ScanInput& input, std::string_view item) {
  // "%%" stands for one "%".
  const std::string_view literal = item == "%%" ? std::string_view("%") : item;
  // Starts as more data so the first character is read.
  HRESULT status = S_IO_MORE_DATA;
  char c = '\0';
  std::size_t at = 0;
  while (at < literal.size() && status == S_IO_MORE_DATA) {
    status = input.Next(c);
    if (FAILED(status)) return status;
    // Within the literal, the character before came last, as if it had
    // brought END; an empty response matches nothing.
    if (status == S_IO_END_NO_CHAR) {
      if (at == 0) return E_UNEXPECTED;
      break;
    }
    // Any other character must match exactly.
    if (!IsScanSpace(literal[at])) {
      if (c != literal[at]) return E_UNEXPECTED;
      ++at;
      continue;
    }
    // A white-space run in the literal matches any run in the input, none included: "a b" matches
    // "a   b" and "ab" alike, since after skipping c is compared with the character after the run.
    std::size_t runEnd = at;
    while (runEnd < literal.size() && IsScanSpace(literal[runEnd])) ++runEnd;
    if (runEnd == literal.size()) {
      // A run at the end takes at most the one character just read.
      if (!IsScanSpace(c)) {
        status = input.Unget();
        if (FAILED(status)) return status;
      }
      break;
    }
    while (IsScanSpace(c) && status == S_IO_MORE_DATA) {
      status = input.Next(c);
      if (FAILED(status)) return status;
      if (status == S_IO_END_NO_CHAR) break;
    }
    // Input that runs out inside a white-space run fails here.
    if (status == S_IO_END_NO_CHAR || c != literal[runEnd]) return E_UNEXPECTED;
    at = runEnd + 1;
  }
  return input.Status();
}

HRESULT ReadIntegerItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  return ReadNumberItem(input, item, args, false);
}

HRESULT ReadRealItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  return ReadNumberItem(input, item, args, true);
}

HRESULT ReadCharItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  ReadModifiers modifiers;
  HRESULT status = ParseReadCountModifiers(conversion, args, modifiers, false);
  if (FAILED(status)) return status;
  // Without a width one character is read; no NUL is added to the target.
  const LONG count = modifiers.width > 0 ? modifiers.width : 1;
  LONG total = 0;
  if (modifiers.suppress) {
    // Dropped bytes go through a small scratch block, however many.
    BYTE scratch[256];
    status = S_IO_MORE_DATA;
    while (total < count && status == S_IO_MORE_DATA) {
      // Example: a count of 600 reads 256, 256 and 88; a short read ends the loop early.
      const LONG chunk = std::min<LONG>(count - total, sizeof scratch);
      LONG got = 0;
      status = input.ReadBytes(scratch, chunk, &got);
      if (FAILED(status)) return status;
      total += got;
      if (got < chunk) break;
    }
  } else {
    char* target = nullptr;
    status = args.TakeCharTarget(target);
    if (FAILED(status)) return status;
    if (!target) return E_INVALIDARG;
    // The target must hold count bytes; the number actually read goes to a "#" count.
    status = input.ReadBytes(reinterpret_cast<BYTE*>(target), count, &total);
    if (FAILED(status)) return status;
  }
  StoreCount(modifiers.countPointer, static_cast<std::size_t>(total));
  return input.Status();
}

HRESULT ReadLineItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  // Only "\n" ends a line and is stored with it; the rest of an over-long line is dropped.
  return ReadStringItem(input, item, args, TokenTerminators::Of("\n"), kStoreTerminator | kEndWithNul | kConsumeRest,
                        false);
}

HRESULT ReadToEndItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  // No terminators: the read runs until the response ends or the width is reached.
  return ReadStringItem(input, item, args, TokenTerminators::None(), kEndWithNul | kConsumeRest, false);
}

HRESULT ReadWordItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  // Only the blank ends a word, so a tab inside one is kept; leading white space is skipped and
  // the rest of an over-long word dropped.
  return ReadStringItem(input, item, args, TokenTerminators::Of(" "), kSkipWhiteSpace | kEndWithNul | kConsumeRest,
                        false);
}

HRESULT ReadCharSetItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  TokenTerminators terminators;
  const HRESULT status = MakeCharSetTest(item, terminators);
  if (FAILED(status)) return status;
  // The set's terminators stand in for white-space skipping, and with charSetItem the whole width
  // may be filled.
  return ReadStringItem(input, item, args, terminators, kEndWithNul, true);
}

HRESULT ReadEnumItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args) {
  // Plain enum names are read as words; ReadEnumCharSetItem reads them with a set's terminators
  // instead.
  return ReadEnumToken(input, formatter, item, args, false);
}

HRESULT ReadEnumCharSetItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args) {
  return ReadEnumToken(input, formatter, item, args, true);
}

}  // namespace kd
