/*
 * Two builds of the same four functions: with SSE2 they test 16 bytes per step, otherwise 8 bytes
 * in a 64-bit word. Both stop at the first block holding a byte or unit of 0x80 or more. A scalar
 * loop then finds the exact end and covers the tail shorter than a block.
 */
#include "ascii_run.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kd::text {

#if defined(__SSE2__)

// Sixteen bytes (eight units) at a time.

std::size_t AsciiRunLength(const char* in, std::size_t size) {
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // One bit per byte, set when that byte's top bit is set; the lowest set bit marks the first
    // non-ASCII byte, so high = 0b100000 gives i + 5.
    const int high = _mm_movemask_epi8(block);
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
  while (i < size && static_cast<unsigned char>(in[i]) < 0x80) ++i;
  return i;
}

std::size_t AsciiRunLength(const char16_t* in, std::size_t size) {
  const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xFF80));
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Two mask bits per unit, both set for an ASCII unit.
    const int asciiMask =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, highBits), _mm_setzero_si128()));
    // A non-ASCII unit clears both of its mask bits; the lowest clear bit halved is its index. For
    // unit 3, bits 6 and 7 are clear, ctz gives 6, and 6 / 2 = 3.
    if (asciiMask != 0xFFFF) {
      return i +
             static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~asciiMask & 0xFFFF))) /
                 2;
    }
  }
  while (i < size && in[i] < 0x80) ++i;
  return i;
}

std::size_t WidenAsciiRun(const char* in, std::size_t size, char16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Nothing of a non-ASCII block is stored here; the scalar loop below copies its leading ASCII
    // bytes one at a time.
    if (_mm_movemask_epi8(block) != 0) break;
    // Interleaving each byte with a zero byte gives one little-endian UTF-16 unit per byte: the
    // low half goes to out[i..i+7], the high half to out[i+8..i+15].
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
  }
  for (; i < size && static_cast<unsigned char>(in[i]) < 0x80; ++i)
    out[i] = static_cast<char16_t>(in[i]);
  return i;
}

std::size_t NarrowAsciiRun(const char16_t* in, std::size_t size, char* out) {
  const __m128i highBits = _mm_set1_epi16(static_cast<short>(0xFF80));
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    // OR-ing both halves lets one test cover all 16 units: any unit with a bit inside 0xFF80 is
    // 0x80 or more.
    const __m128i any = _mm_and_si128(_mm_or_si128(low, high), highBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) break;
    // ASCII units fit a signed byte, so saturation changes nothing.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi16(low, high));
  }
  for (; i < size && in[i] < 0x80; ++i) out[i] = static_cast<char>(in[i]);
  return i;
}

#else

// Eight bytes (four units) at a time in a 64-bit word.

std::size_t AsciiRunLength(const char* in, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, in + i, sizeof word);
    // A byte with its top bit set stops the word loop; the scalar loop then rescans that word from
    // its start.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < size && static_cast<unsigned char>(in[i]) < 0x80) ++i;
  return i;
}

std::size_t AsciiRunLength(const char16_t* in, std::size_t size) {
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    std::uint64_t word = 0;
    std::memcpy(&word, in + i, sizeof word);
    // 0xFF80 in each 16-bit lane flags a unit of 0x80 or more; every lane is tested whole, so the
    // mask holds in either byte order.
    if (word & 0xFF80FF80FF80FF80ull) break;
  }
  while (i < size && in[i] < 0x80) ++i;
  return i;
}

std::size_t WidenAsciiRun(const char* in, std::size_t size, char16_t* out) {
  // Finds the run first and then copies it, so no byte after the run is written.
  const std::size_t run = AsciiRunLength(in, size);
  for (std::size_t i = 0; i < run; ++i) out[i] = static_cast<char16_t>(in[i]);
  return run;
}

std::size_t NarrowAsciiRun(const char16_t* in, std::size_t size, char* out) {
  const std::size_t run = AsciiRunLength(in, size);
  for (std::size_t i = 0; i < run; ++i) out[i] = static_cast<char>(in[i]);
  return run;
}

#endif

}  // namespace kd::text
