// Number texts of the formatted-I/O reads: the collected characters of a
// number turned into a value of the target type, the range table that
// guards a real's narrowing, the "#H", "#Q", "#B" prefix check, and the
// SAFEARRAY builders of the list reads.
//
// The conversions read the C library's text forms (white space, a sign,
// digits; trailing characters allowed) without consulting the locale, and
// with the Windows widths: "long" is 32 bits. Every failure is E_UNEXPECTED
// with nothing reported; the caller decides whether to report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/safearray_holder.h"
#include "platform/windows.h"

namespace kd {

class ScanInput;

// The range of one target of the read checks, with the report text that the
// typed reads give for a value outside it ("%e" is the value read).
struct ReadRange {
  VARTYPE target;
  std::u16string_view overflowText;
};

inline constexpr ReadRange kReadRanges[] = {
    {VT_UI1, u"Overflow or underflow reading value of '%e' into a BYTE."},
    {VT_I2, u"Overflow or underflow reading value of '%e' into a short."},
    {VT_I4, u"Overflow or underflow reading value of '%e' into a long."},
    {VT_R4, u"Overflow or underflow reading value of '%e' into a single-precision float."},
};

// Whether `c` is a digit of `radix` (2 to 36; letters of either case).
bool IsRadixDigit(char c, LONG radix);

// Whether a value read as a double fits `target` (VT_UI1, VT_I2, VT_I4,
// VT_R4; anything else, VT_R8 among them, has no check). The bounds
// themselves are accepted. A single takes zero, values of at most the
// smallest normal double in size, and normal singles; NaN fits nothing.
bool IsInReadRange(VARTYPE target, double value);

// Skips white space (while the response goes on), then requires "#" and,
// read next, `letter`. Returns the status of that last read (the more-data
// status or S_OK), a read failure as it came, else E_UNEXPECTED.
HRESULT ExpectRadixPrefix(ScanInput& input, char letter);

// Radix 10: a decimal (or the C library's hexadecimal) real, "inf" and
// "nan" forms; an overflow to infinity fails, an underflow gives zero.
// Other radixes 2 to 36: a 32-bit long in that radix ("0x" allowed for 16),
// as a double; beyond the 32-bit range fails.
HRESULT ParseReal(std::string_view text, double* value, LONG radix);
// ParseReal, then the single range of the read checks, then rounded.
HRESULT ParseSingle(std::string_view text, float* value, LONG radix);
// Integers in radix 2 to 36; beyond the target's range fails, the bounds
// themselves pass.
HRESULT ParseInt64(std::string_view text, std::int64_t* value, LONG radix);
HRESULT ParseInt32(std::string_view text, std::int32_t* value, LONG radix);
HRESULT ParseInt16(std::string_view text, std::int16_t* value, LONG radix);
HRESULT ParseUInt8(std::string_view text, std::uint8_t* value, LONG radix);

// New one-dimensional, zero-based arrays of the elements in order, handed
// to `out` (whatever it held is not freed). E_POINTER for a null out; a
// failure to make or fill the array is returned and nothing handed out.
HRESULT CopyToSafeArray(std::span<const BYTE> elements, SAFEARRAY** out);
HRESULT CopyToSafeArray(std::span<const SHORT> elements, SAFEARRAY** out);
HRESULT CopyToSafeArray(std::span<const LONG> elements, SAFEARRAY** out);
HRESULT CopyToSafeArray(std::span<const LONGLONG> elements, SAFEARRAY** out);
HRESULT CopyToSafeArray(std::span<const float> elements, SAFEARRAY** out);
HRESULT CopyToSafeArray(std::span<const double> elements, SAFEARRAY** out);
HRESULT CopyToSafeArray(std::span<const std::u16string> elements, SAFEARRAY** out);
// The same with BSTRs of `count` texts, the one at index i given (as wide
// text) by `textAt(i)` while its BSTR is made.
template <class TextAt>
HRESULT CopyTextsToSafeArray(std::size_t count, TextAt&& textAt, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  if (count > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count)));
  if (!array) return E_OUTOFMEMORY;
  {
    SafeArrayAccess access(array.Get());
    if (FAILED(access.Result())) return access.Result();
    BSTR* slots = static_cast<BSTR*>(access.Data());
    for (std::size_t i = 0; i < count; ++i) {
      decltype(auto) text = textAt(i);
      // The array frees the strings already placed when it goes.
      slots[i] = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!slots[i]) return E_OUTOFMEMORY;
    }
  }
  *out = array.Detach();
  return S_OK;
}
// The same from `count` elements of `type` (a number type) laid out as the
// array keeps them.
HRESULT CopyElementsToSafeArray(VARTYPE type, const void* elements, std::size_t count, SAFEARRAY** out);

}  // namespace kd
