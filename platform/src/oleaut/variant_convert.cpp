// VariantChangeType between VT_I2, VT_I4, VT_R8, VT_BOOL and VT_BSTR (with
// VT_EMPTY as a source), giving the results Windows gives:
// - real to integer rounds half to even, and out-of-range values (NaN too)
//   give DISP_E_OVERFLOW;
// - text is read in the "C" locale: blanks around, a sign, decimals and an
//   exponent; "True"/"False" (any case) are Booleans for every target kind
//   that accepts a Boolean;
// - Booleans become "-1"/"0" unless VARIANT_ALPHABOOL asks for "True"/"False";
// - reals become at most 15 significant digits in the shortest of plain or
//   exponent form ("0.1", "1E+20", "1E-05"), like Windows' default format.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "platform/oleauto.h"
#include "variant_types.h"

namespace {

using kd::oleaut::FindScalarType;
using kd::oleaut::IsValidVartype;

// Gives a by-value view of v, reading a VT_BYREF value through its pointer.
// The view borrows whatever it holds.
HRESULT ReadThrough(const VARIANT& v, VARIANT& view) {
  // A type code outside the table gives DISP_E_BADVARTYPE before any pointer is followed, and
  // passing this check also guarantees that FindScalarType finds the base type further down.
  if (!IsValidVartype(v.vt)) return DISP_E_BADVARTYPE;
  if (!(v.vt & VT_BYREF)) {
    view = v;
    return S_OK;
  }
  // A reference with a null pointer is rejected here, so the copy below never reads through null.
  if (!v.byref) return E_INVALIDARG;
  const VARTYPE target = v.vt & ~VT_BYREF;
  if (target == VT_VARIANT) {
    // One level only: a referenced VARIANT may not reference another.
    if (v.pvarVal->vt == (VT_BYREF | VT_VARIANT)) return DISP_E_BADVARTYPE;
    // The referenced VARIANT is read again, so a VT_BYREF|VT_I4 inside it is also followed to its
    // value.
    return ReadThrough(*v.pvarVal, view);
  }
  // VariantInit zeroes llVal first, so copying a 2-byte VT_I2 leaves the rest of the union zero.
  VariantInit(&view);
  view.vt = target;
  // An array reference points at a SAFEARRAY pointer; every other base type takes its size from
  // the table.
  const std::size_t size = (target & VT_ARRAY) ? sizeof(SAFEARRAY*) : FindScalarType(target)->value_size;
  std::memcpy(&view.llVal, v.byref, size);
  return S_OK;
}

// These are the only kinds Convert handles as a target, and the only source kinds besides
// VT_EMPTY.
bool IsConvertible(VARTYPE vt) { return vt == VT_I2 || vt == VT_I4 || vt == VT_R8 || vt == VT_BOOL || vt == VT_BSTR; }

// is_real selects which field holds the value: integer for VT_EMPTY, VT_I2, VT_I4 and VT_BOOL
// sources, real for VT_R8 and parsed text.
struct Number {
  bool is_real = false;
  LONGLONG integer = 0;
  double real = 0;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only the text's letters are folded to lower case, so word must already be lower-case ASCII.
bool EqualsAsciiNoCase(std::u16string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

// Reads [blanks] [sign] digits [. digits] [(e|E) [sign] digits] [blanks].
HRESULT ParseReal(std::u16string_view text, double& value) {
  text = Trim(text);
  std::string ascii;
  ascii.reserve(text.size());
  std::size_t i = 0;
  // take is called only after the character has been checked to be a digit, sign, point or
  // exponent letter, so narrowing it to char keeps it intact.
  const auto take = [&] { ascii.push_back(static_cast<char>(text[i++])); };
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    // A '+' is skipped, not copied, because std::from_chars does not accept a leading plus sign.
    if (text[i] == u'-') ascii.push_back('-');
    ++i;
  }
  // The decimal magnitude of the first significant digit tells an
  // underflow from an overflow when the value is out of range.
  bool seen_significant = false;
  long magnitude = 0;
  std::size_t integer_digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (text[i] != u'0' && !seen_significant) seen_significant = true;
    if (seen_significant) ++magnitude;
    ++integer_digits;
    take();
  }
  // This leaves the power of ten of the first significant digit: "123" counts 3 and ends at 2,
  // meaning 1.23E2.
  --magnitude;
  std::size_t fraction_digits = 0;
  if (i < text.size() && text[i] == u'.') {
    take();
    while (i < text.size() && IsDigit(text[i])) {
      ++fraction_digits;
      if (!seen_significant && text[i] != u'0') {
        seen_significant = true;
        // For "0.05" the 5 is the second fraction digit, so the magnitude is -2.
        magnitude = -static_cast<long>(fraction_digits);
      }
      take();
    }
  }
  if (integer_digits + fraction_digits == 0) return DISP_E_TYPEMISMATCH;
  long exponent = 0;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    take();
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
      negative_exponent = text[i] == u'-';
      take();
    }
    std::size_t exponent_digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
      constexpr long kClamp = 1'000'000;  // far beyond any double
      // The clamp keeps exponent * 10 from overflowing long when the text has a very long run of
      // exponent digits.
      exponent = std::min(kClamp, exponent * 10 + (text[i] - u'0'));
      ++exponent_digits;
      take();
    }
    if (exponent_digits == 0) return DISP_E_TYPEMISMATCH;
    if (negative_exponent) exponent = -exponent;
  }
  // Anything left after the number, such as "12abc" or "1,000", is a type mismatch; trailing
  // blanks were already removed by Trim.
  if (i != text.size()) return DISP_E_TYPEMISMATCH;

  double parsed = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed);
  if (error == std::errc::result_out_of_range) {
    // "1e-400" has magnitude 0 + exponent -400 < 0, so it becomes zero; "1e400" gives 400 and
    // overflows, and all-zero digits always count as underflow.
    if (!seen_significant || magnitude + exponent < 0) {
      // The sign is kept, so "-1e-400" gives -0.0; ascii is never empty here because at least one
      // digit was taken.
      value = ascii.front() == '-' ? -0.0 : 0.0;
      return S_OK;
    }
    return DISP_E_OVERFLOW;
  }
  if (error != std::errc() || end != ascii.data() + ascii.size()) return DISP_E_TYPEMISMATCH;
  value = parsed;
  return S_OK;
}

HRESULT ReadNumber(const VARIANT& value, Number& number) {
  switch (value.vt) {
    case VT_EMPTY:
      number.integer = 0;
      return S_OK;
    case VT_I2:
      number.integer = value.iVal;
      return S_OK;
    case VT_I4:
      number.integer = value.lVal;
      return S_OK;
    case VT_BOOL:
      // VARIANT_TRUE is stored as -1, so True converts to VT_I2 or VT_I4 as -1.
      number.integer = value.boolVal;
      return S_OK;
    case VT_R8:
      number.is_real = true;
      number.real = value.dblVal;
      return S_OK;
    case VT_BSTR:
      number.is_real = true;
      // A null string is read as empty text, which has no digits and so gives DISP_E_TYPEMISMATCH.
      return ParseReal(std::u16string_view(value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal)),
                       number.real);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

double RoundHalfToEven(double x) {
  const double lower = std::floor(x);
  const double fraction = x - lower;
  if (fraction < 0.5) return lower;
  if (fraction > 0.5) return lower + 1;
  // At an exact half the even neighbour wins: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3) gives
  // -2.
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

HRESULT ToInteger(const Number& number, LONG lowest, LONG highest, LONG& out) {
  if (!number.is_real) {
    if (number.integer < lowest || number.integer > highest) return DISP_E_OVERFLOW;
    out = static_cast<LONG>(number.integer);
    return S_OK;
  }
  // NaN would fail every comparison in the range test, so it is caught first; an infinity survives
  // the rounding as an infinity and fails the range test.
  if (std::isnan(number.real)) return DISP_E_OVERFLOW;
  const double rounded = RoundHalfToEven(number.real);
  // With VT_I2 bounds, 32766.5 rounds to 32766 and passes, while 32767.5 rounds to 32768 and
  // overflows.
  if (rounded < lowest || rounded > highest) return DISP_E_OVERFLOW;
  out = static_cast<LONG>(rounded);
  return S_OK;
}

HRESULT MakeText(std::string_view ascii, VARIANT& result) {
  std::array<OLECHAR, 64> wide{};
  // The longest text the formatters pass in is well under 64 characters.
  if (ascii.size() > wide.size()) return E_UNEXPECTED;
  for (std::size_t i = 0; i < ascii.size(); ++i) wide[i] = static_cast<OLECHAR>(ascii[i]);
  result.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(ascii.size()));
  if (!result.bstrVal) return E_OUTOFMEMORY;
  // vt is set only once the string exists, so a failed call leaves result empty and ChangeType has
  // nothing to free.
  result.vt = VT_BSTR;
  return S_OK;
}

HRESULT FormatReal(double value, VARIANT& result) {
  std::array<char, 48> text{};
  const auto [end, error] =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 15);
  if (error != std::errc()) return E_UNEXPECTED;
  for (char* p = text.data(); p != end; ++p) {
    // The upper-casing makes to_chars' "1e+20" into "1E+20".
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return MakeText(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())), result);
}

HRESULT FormatInteger(LONGLONG value, VARIANT& result) {
  // 24 characters hold any 64-bit value, sign included.
  std::array<char, 24> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return E_UNEXPECTED;
  return MakeText(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())), result);
}

HRESULT ToText(const VARIANT& value, USHORT flags, VARIANT& result) {
  switch (value.vt) {
    case VT_EMPTY:
      return MakeText("", result);
    case VT_I2:
      return FormatInteger(value.iVal, result);
    case VT_I4:
      return FormatInteger(value.lVal, result);
    case VT_R8:
      return FormatReal(value.dblVal, result);
    case VT_BOOL:
      // Any nonzero boolVal counts as true, not only VARIANT_TRUE.
      if (flags & VARIANT_ALPHABOOL) return MakeText(value.boolVal ? "True" : "False", result);
      return MakeText(value.boolVal ? "-1" : "0", result);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT TextToBool(BSTR text, VARIANT& result) {
  const std::u16string_view trimmed = Trim(std::u16string_view(text ? text : u"", SysStringLen(text)));
  bool truth = false;
  // Trimmed "TRUE" or " false " are matched case-blind; other text is read as a number, so "0.0"
  // is False, "2" is True and "abc" is a type mismatch.
  if (EqualsAsciiNoCase(trimmed, "true")) {
    truth = true;
  } else if (!EqualsAsciiNoCase(trimmed, "false")) {
    double number = 0;
    if (const HRESULT hr = ParseReal(trimmed, number); FAILED(hr)) return hr;
    truth = number != 0;
  }
  result.vt = VT_BOOL;
  result.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Convert(const VARIANT& value, USHORT flags, VARTYPE vt, VARIANT& result) {
  if (!IsConvertible(vt) || (value.vt != VT_EMPTY && !IsConvertible(value.vt))) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) return ToText(value, flags, result);
  // Text going to VT_BOOL takes this path so that the words True and False are recognised; text
  // going to the numeric targets goes only through ParseReal.
  if (vt == VT_BOOL && value.vt == VT_BSTR) return TextToBool(value.bstrVal, result);
  Number number;
  if (const HRESULT hr = ReadNumber(value, number); FAILED(hr)) return hr;
  LONG integer = 0;
  switch (vt) {
    case VT_I2:
      if (const HRESULT hr = ToInteger(number, -32768, 32767, integer); FAILED(hr)) return hr;
      result.iVal = static_cast<SHORT>(integer);
      break;
    case VT_I4:
      if (const HRESULT hr =
              ToInteger(number, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), integer);
          FAILED(hr))
        return hr;
      result.lVal = integer;
      break;
    case VT_R8:
      result.dblVal = number.is_real ? number.real : static_cast<double>(number.integer);
      break;
    case VT_BOOL:
      // A real source is true when nonzero, so 0.5 is True and -0.0 is False.
      result.boolVal = (number.is_real ? number.real != 0 : number.integer != 0) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // vt is written last, so on any failure result still reads as VT_EMPTY.
  result.vt = vt;
  return S_OK;
}

HRESULT ChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT value;
  // The view only borrows src's resources, so it is never cleared.
  if (const HRESULT hr = ReadThrough(*src, value); FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  // When the types already match, VariantCopy makes a deep copy; this also covers kinds that
  // Convert rejects, such as VT_R4 to VT_R4.
  const HRESULT hr = value.vt == vt ? VariantCopy(&result, &value) : Convert(value, flags, vt, result);
  // On failure dest has not been touched yet.
  if (FAILED(hr)) return hr;
  // dest may be src itself: the result no longer needs the source.
  if (const HRESULT cleared = VariantClear(dest); FAILED(cleared)) {
    VariantClear(&result);
    return cleared;
  }
  *dest = result;
  return S_OK;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  try {
    // Building the parse string can throw std::bad_alloc, which becomes E_OUTOFMEMORY here instead
    // of leaving the C entry point.
    return ChangeType(dest, src, flags, vt);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
