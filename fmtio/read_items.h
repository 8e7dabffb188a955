// The scalar items of the read grammar: literal text, integers in every
// radix form, IEEE 488.2 decimal numbers, characters, lines, the rest of a
// response, words, character sets and enum names, with the modifiers "*"
// (read, do not store), "#" (width from an int, count back to it) and the
// numeric forms of "@". The number and token readers also serve the list
// items and the typed reads.
//
// Every reader takes its characters from a ScanInput, so nothing is read
// past the response's END, and returns what it consumed says: S_OK once it
// took the response's end, S_IO_MORE_DATA while the response goes on, or
// its failure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/enum_formatter.h"
#include "fmtio/io_args.h"
#include "fmtio/scan_input.h"
#include "platform/windows.h"

namespace kd {

// ---- Item handlers -----------------------------------------------------------

// Each literal character must be the next input character; a run of white
// space in the literal stands for any run of input white space (none
// included), and a run that ends the literal takes at most one input
// character.
HRESULT MatchLiteralItem(ScanInput& input, std::string_view item);
// Targets by the size letter: "b" unsigned char*, "h" short*, "I" a 64-bit
// integer*, else int*; "x" reads hexadecimal ("0x" allowed), "o" octal.
HRESULT ReadIntegerItem(ScanInput& input, std::string_view item, IoArgCursor& args);
// "l" or "L" a double*, else a float*.
HRESULT ReadRealItem(ScanInput& input, std::string_view item, IoArgCursor& args);
// The width's bytes (1 without one) into a char*, no NUL added.
HRESULT ReadCharItem(ScanInput& input, std::string_view item, IoArgCursor& args);
// The string items store into a char* ("$B": BSTR*, "$C": std::u16string*).
// A char* target needs a width: it then receives at most the width less one
// characters and a NUL (a character set without "#": the width and a NUL).
// The count of a "#" is of bytes read, whatever the target's kind.
//   "T": a line with its line feed; "t": the rest of the response;
//   "s": a word (only a blank ends it); "[...]": the characters of the set.
HRESULT ReadLineItem(ScanInput& input, std::string_view item, IoArgCursor& args);
HRESULT ReadToEndItem(ScanInput& input, std::string_view item, IoArgCursor& args);
HRESULT ReadWordItem(ScanInput& input, std::string_view item, IoArgCursor& args);
HRESULT ReadCharSetItem(ScanInput& input, std::string_view item, IoArgCursor& args);
// The value of a command word, into an int* (a short* for the type
// "VARIANT_BOOL", compared without regard to case).
HRESULT ReadEnumItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args);
HRESULT ReadEnumCharSetItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args);

// ---- Modifiers ---------------------------------------------------------------

struct ReadModifiers {
  bool suppress = false;
  // 0: no limit.
  LONG width = 0;
  // The int of the last "#"; it receives the count of what was stored.
  void* countPointer = nullptr;
  std::string enumTypeName;
};

// Takes the item's own modifiers out of `conversion`: the enum type (with
// `withEnumType`), the "*" of suppression, each "#" before any "[" (an int*
// argument each, null refused, replaced by the int's value), and the width
// after the "%" or after an "@" form.
HRESULT ParseReadCountModifiers(std::string& conversion, IoArgCursor& args, ReadModifiers& modifiers,
                                bool withEnumType);

// ---- Numbers -------------------------------------------------------------------

enum class NumberType { UInt8, Int16, Int32, Int64, Single, Double };

struct NumberValue {
  std::int64_t integer = 0;
  double real = 0.0;
};

// The type an integer item reads by its size letter (the one before the
// conversion letter): "b", "h", "I", else 32 bits; a real item: "l" or "L"
// a double, else a single.
NumberType IntegerTypeOf(std::string_view conversion);
NumberType RealTypeOf(std::string_view conversion);

// The target kind an item of that type takes, and the store into it.
IoArg::Kind TargetKindOf(NumberType type);
void StoreNumber(void* target, NumberType type, const NumberValue& value);

// "1", "2", "3" give 10, "B" 2, "H" 16, "Q" 8; else E_UNEXPECTED.
HRESULT RadixFromNumberFormat(char form, LONG& radix);

// One number of `type` as the conversion says: an "@" form, else a decimal
// real for the real types, else an integer in the radix of the conversion
// letter. `width` 0 is no limit; a number longer than the new-array limit
// is refused with E_OUTOFMEMORY, whatever the width.
HRESULT ReadNumberText(ScanInput& input, std::string_view conversion, LONG width, NumberType type, NumberValue& value);
// An integer: white space skipped, a sign, "0x" in radix 16, digits.
HRESULT ReadIntegerText(ScanInput& input, LONG radix, LONG width, NumberType type, NumberValue& value);
// The "@" forms: "#H", "#Q", "#B" and the digits of that radix, or a
// decimal number for "@1", "@2", "@3".
HRESULT ReadRadixNumber(ScanInput& input, char form, LONG width, NumberType type, NumberValue& value);
// The IEEE 488.2 decimal forms NR1, NR2 and NR3. An integer type takes a
// fraction or exponent by truncating toward zero, range-checked.
HRESULT ReadDecimalNumber(ScanInput& input, LONG width, NumberType type, NumberValue& value);

// ---- Tokens --------------------------------------------------------------------

// The characters that end a token: a set of them, or those that a
// character-set item's set does not accept.
class TokenTerminators {
 public:
  static TokenTerminators None() { return TokenTerminators(); }
  static TokenTerminators Of(std::string_view characters);
  // The complement of what a C scanf set conversion of width 1 accepts.
  static TokenTerminators NotAcceptedBy(std::string_view set);

  bool Contains(char c) const { return member_[static_cast<unsigned char>(c)]; }
  bool IsSingleBlank() const { return singleBlank_; }

 private:
  std::array<bool, 256> member_{};
  bool singleBlank_ = false;
};

// The set between the item's first "[" and the first "]" after it ("^"
// negates, "a-z" is a range); E_INVALIDARG without both brackets.
HRESULT MakeCharSetTest(std::string_view item, TokenTerminators& terminators);

enum TokenOption : unsigned {
  kSkipWhiteSpace = 1u << 0,     // leading white space is dropped
  kConsumeRest = 1u << 1,        // an over-long token is consumed up to its end
  kEndWithNul = 1u << 2,         // a char target gets a NUL after the token
  kQuoteAware = 1u << 3,         // only quoted runs are stored; terminators inside them do not count
  kDropQuotes = 1u << 4,         // the marks that open and close runs are not stored
  kConsumeTerminator = 1u << 5,  // the terminator that ended the token is not given back
  kStoreTerminator = 1u << 6,    // it is stored after the token
};

// Reads one token of at most `maxLength` characters (negative: no limit)
// into `token`. One that takes more than the new-array limit, stored or
// dropped, is refused with E_OUTOFMEMORY: a response may stream without
// END. `terminator` receives the terminator that ended it, or 0
// when END or the length did. The caller's target is written only from
// `token`, so a failed read leaves it as it was.
HRESULT ReadToken(ScanInput& input, LONG maxLength, const TokenTerminators& terminators, unsigned options,
                  std::string& token, char* terminator);

}  // namespace kd
