// BSTR: a 4-byte byte-length prefix, the payload, then a 2-byte terminator.
// Byte-length BSTRs carry raw 8-bit data, so a BSTR may hold an odd number
// of bytes; the block is padded so that the text still ends in a whole
// zero character.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/oleauto.h"

namespace {

constexpr std::size_t kPrefixBytes = sizeof(UINT);
// Keeps prefix + padding + terminator representable in the 32-bit length
// field's own range, so a reader never sees a wrapped length.
constexpr UINT kMaxPayloadBytes = 0xFFFFFFFFu - 8;

unsigned char* BlockOf(BSTR bstr) { return reinterpret_cast<unsigned char*>(bstr) - kPrefixBytes; }

// A null source gives zero-filled content of the requested length.
BSTR AllocateBytes(const void* source, UINT bytes) {
  if (bytes > kMaxPayloadBytes) return nullptr;
  const std::size_t padded = (std::size_t{bytes} + 1) & ~std::size_t{1};
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefixBytes + padded + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefixBytes);
  unsigned char* data = block + kPrefixBytes;
  if (source)
    std::memcpy(data, source, bytes);
  else
    std::memset(data, 0, bytes);
  std::memset(data + bytes, 0, padded - bytes + sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(data);
}

bool CharsFit(std::size_t cch) { return cch <= kMaxPayloadBytes / sizeof(OLECHAR); }

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  const std::size_t cch = std::char_traits<char16_t>::length(psz);
  if (!CharsFit(cch)) return nullptr;
  return AllocateBytes(psz, static_cast<UINT>(cch * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  if (!CharsFit(cch)) return nullptr;
  return AllocateBytes(pch, static_cast<UINT>(cch * sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocateBytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
  if (!pbstr) return FALSE;
  // psz may point into *pbstr, so copy before the old string goes.
  BSTR fresh = SysAllocStringLen(psz, cch);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  if (psz && psz == *pbstr) return TRUE;
  const std::size_t cch = psz ? std::char_traits<char16_t>::length(psz) : 0;
  if (!CharsFit(cch)) return FALSE;
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(cch));
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(BlockOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  UINT bytes = 0;
  std::memcpy(&bytes, BlockOf(bstr), kPrefixBytes);
  return bytes;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }
