// GUID text forms.
#include <cstdio>

#include "platform/oleauto.h"

namespace {

// Converts GUIDs to and from the braced form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. ParseGuid
// walks the text with a shared pointer that ReadHex and Expect advance only on success, and fills
// Data1 to Data4 in order. StringFromGUID2 writes the same layout in uppercase through PutHex. The
// two parsers differ only in their failure code, and both set the output to GUID_NULL on failure.
constexpr char16_t kHex[] = u"0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at s; false when any is not a hex digit.
bool ReadHex(const char16_t*& s, int digits, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    // A terminator maps to -1, so short text fails here before anything past its end is read.
    const int v = HexValue(s[i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(v);
  }
  s += digits;
  return true;
}

bool Expect(const char16_t*& s, char16_t c) {
  if (*s != c) return false;
  ++s;
  return true;
}

bool ParseGuid(const char16_t* s, GUID& g) {
  std::uint32_t v = 0;
  if (!Expect(s, u'{') || !ReadHex(s, 8, v)) return false;
  g.Data1 = v;
  if (!Expect(s, u'-') || !ReadHex(s, 4, v)) return false;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!Expect(s, u'-') || !ReadHex(s, 4, v)) return false;
  g.Data3 = static_cast<std::uint16_t>(v);
  if (!Expect(s, u'-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The hyphen before byte 2 splits Data4 into its 2-byte and 6-byte groups.
    if (i == 2 && !Expect(s, u'-')) return false;
    if (!ReadHex(s, 2, v)) return false;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  // Any text after the closing brace is rejected.
  return Expect(s, u'}') && *s == 0;
}

void PutHex(char16_t*& out, std::uint32_t value, int digits) {
  // Writes the most significant digit first; for example, 0x1A with 2 digits gives "1A".
  for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(value >> (4 * i)) & 0xF];
}

}  // namespace

INT StringFromGUID2(REFGUID g, LPOLESTR out, INT cchMax) {
  // 38 characters plus the terminator, which the return value also counts.
  constexpr INT kLength = 39;
  if (!out || cchMax < kLength) return 0;
  char16_t* p = out;
  *p++ = u'{';
  PutHex(p, g.Data1, 8);
  *p++ = u'-';
  PutHex(p, g.Data2, 4);
  *p++ = u'-';
  PutHex(p, g.Data3, 4);
  *p++ = u'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) *p++ = u'-';
    PutHex(p, g.Data4[i], 2);
  }
  *p++ = u'}';
  *p = 0;
  return kLength;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!out) return E_INVALIDARG;
  GUID g{};
  if (!text || !ParseGuid(text, g)) {
    *out = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  *out = g;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) {
  if (!out) return E_INVALIDARG;
  GUID g{};
  if (!text || !ParseGuid(text, g)) {
    *out = GUID_NULL;
    return E_INVALIDARG;
  }
  *out = g;
  return S_OK;
}
