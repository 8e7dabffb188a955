// The scalar items of the write grammar: literal text, integers, reals,
// characters, strings and enum names, with the IEEE 488.2 numeric forms of
// the "@" modifier. Each handler edits a copy of its item's text (its own
// modifiers out, "*" expanded) down to one C printf conversion, formats its
// argument with it and hands the text to the buffer without END.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/enum_formatter.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_args.h"
#include "platform/windows.h"

namespace kd {

// ---- Item handlers -----------------------------------------------------------

// Each byte as it stands ("%%" as one "%"); a line feed ends the message:
// the buffer is flushed with END at that byte.
HRESULT WriteLiteralItem(IIoBuffer& buffer, std::string_view item);
// Size "b": an int's low byte (0 to 255); "h": its low 16 bits,
// sign-extended; "I": a 64-bit integer; else an int.
HRESULT WriteIntegerItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args);
// A double.
HRESULT WriteRealItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args);
// An int's low byte.
HRESULT WriteCharItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args);
// "$B": a BSTR; "$C": a pointer to a wide string; else 8-bit text. A null
// one fails with E_INVALIDARG and writes nothing.
HRESULT WriteStringItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args);
// The command word of an int (a 16-bit value for the type "VARIANT_BOOL").
HRESULT WriteEnumItem(IIoBuffer& buffer, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args);

// ---- Shared by the list items --------------------------------------------------

// Replaces every "*" after the "%" by the next int argument, sign included.
// With `enumTypeName`, the enum type is taken out first.
HRESULT ExpandAsteriskArguments(std::string& conversion, IoArgCursor& args, std::string* enumTypeName);
// The text between the first "{" and the first "}" after it, trimmed; the
// braces and what they hold leave the conversion. "" without such a pair.
void ExtractEnumTypeName(std::string& conversion, std::string& typeName);

// One integer, already cut to its item's size (0 to 255 for "b", 16 bits
// sign-extended for "h"); `is64` for the "I" items. The conversion may
// still hold its size letter and an "@" form.
HRESULT FormatIntegerValue(std::string_view conversion, std::int64_t value, bool is64, std::string& text);
HRESULT FormatRealValue(std::string_view conversion, double value, std::string& text);
// Format, then write; E_UNEXPECTED when the buffer takes fewer bytes.
HRESULT WriteIntegerValue(IIoBuffer& buffer, std::string_view conversion, std::int64_t value, bool is64);
HRESULT WriteRealValue(IIoBuffer& buffer, std::string_view conversion, double value);

// The numeric forms of the "@" at `at`: "@1", "@2", "@3" (NR1, NR2, NR3),
// "@H", "@Q" with their prefix in place of two fill characters, and "@B".
// A real is rounded half up to a 32-bit int for the integer forms
// (saturated at the int's bounds; NaN gives 0).
struct NumericValue {
  bool isReal;
  std::int64_t integer;
  bool is64;
  double real;
};
HRESULT FormatWithNumericFormat(std::string_view conversion, std::size_t at, const NumericValue& value,
                                std::string& text);
HRESULT FormatBinaryNumber(std::string_view conversion, const NumericValue& value, std::string& text);

// The text quoted as the conversion's "q" (apostrophes) or "Q" (double
// quotation marks) asks, the marks inside doubled so the text cannot end
// the quoting early; then the conversion's width and precision, which count
// the marks too. Written with `flushEnd`.
HRESULT WriteQuotedString(IIoBuffer& buffer, std::string_view conversion, std::string_view text, bool flushEnd);
// The same for wide text, converted to 8-bit text (ANSI code page).
HRESULT WriteBstrItem(IIoBuffer& buffer, std::string_view conversion, BSTR text, bool flushEnd);
HRESULT WriteCStringItem(IIoBuffer& buffer, std::string_view conversion, std::u16string_view text, bool flushEnd);
// The formatter's command word of `value`, written as a wide string.
HRESULT WriteEnumNameItem(IIoBuffer& buffer, IEnumFormatter* formatter, std::string_view conversion,
                          std::string_view typeName, LONG value, bool flushEnd);

}  // namespace kd
