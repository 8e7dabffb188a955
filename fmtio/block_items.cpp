/*
 * Formats and scans binary data items: "%b" blocks with a "#" header, either definite (a digit
 * count, then the length) or indefinite ("#0"), and "%y" raw elements with no header. The write
 * handlers expand "*" arguments, take a count and the caller's elements, then emit the header and
 * the element bytes, byte-reversed when the buffer or the absence of "!ol" asks for it. The read
 * handlers parse the header, then drop the data, fill the caller's array or build a new SAFEARRAY.
 * All of these go through ReadBlockData, and WithoutEndingTerminator strips a read terminator that
 * the data ran into. SwapBytes reverses each element's bytes with AVX2 or SSE2 where available,
 * and finishes the tail one element at a time.
 */
#include "fmtio/block_items.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fmtio/list_items.h"
#include "fmtio/number_text.h"
#include "fmtio/write_items.h"
#include "platform/safearray_holder.h"

namespace kd {
namespace {

// Byte counts are computed in 64 bits and checked against this before they are narrowed to a LONG.
constexpr std::int64_t kMaxLong = std::numeric_limits<LONG>::max();
// Swapped elements go out through a block of this size.
constexpr LONG kScratchBytes = 4096;

// The search starts at index 1, skipping the leading '%', so "$S" or "!ol" anywhere later in the
// conversion counts.
bool HoldsAfterPercent(std::string_view text, std::string_view part) {
  return text.find(part, 1) != std::string_view::npos;
}

// The last character is the conversion letter, so "%10hb" gives 'h'. An item shorter than two
// characters gives '\0', which selects bytes.
char LetterBefore(std::string_view item) { return item.size() >= 2 ? item[item.size() - 2] : '\0'; }

NumberType BlockElementType(std::string_view item) {
  switch (LetterBefore(item)) {
    case 'h':
      return NumberType::Int16;
    case 'l':
      return NumberType::Int32;
    case 'I':
      return NumberType::Int64;
    case 'z':
      return NumberType::Single;
    case 'Z':
      return NumberType::Double;
    default:
      return NumberType::UInt8;
  }
}

// Raw elements have no float widths: "%5zy" reads bytes.
NumberType RawElementType(std::string_view item) {
  switch (LetterBefore(item)) {
    case 'h':
      return NumberType::Int16;
    case 'I':
      return NumberType::Int64;
    case 'l':
      // The "l" of "!ol" is the byte order, not a size.
      return item.size() >= 3 && item[item.size() - 3] == 'o' ? NumberType::UInt8 : NumberType::Int32;
    default:
      return NumberType::UInt8;
  }
}

// The count that follows the "%" (after blanks): kNoListCount without one,
// E_INVALIDARG for a negative or oversized one (a "*" or "#" may put either
// there).
HRESULT LeadingCount(std::string_view conversion, LONG& count) {
  // "% 12b" skips the blank and reads 12. "%$Sb" has no digits, so count stays kNoListCount with
  // S_OK. Digits past LONG's range make from_chars fail, which returns E_INVALIDARG.
  count = kNoListCount;
  std::size_t at = 1;
  while (at < conversion.size() && (conversion[at] == ' ' || conversion[at] == '\t')) ++at;
  if (at < conversion.size() && conversion[at] == '-') return E_INVALIDARG;
  std::size_t end = at;
  while (end < conversion.size() && conversion[end] >= '0' && conversion[end] <= '9') ++end;
  if (end == at) return S_OK;
  const auto result = std::from_chars(conversion.data() + at, conversion.data() + end, count);
  if (result.ec != std::errc()) return E_INVALIDARG;
  return S_OK;
}

HRESULT WriteAllText(IIoBuffer& buffer, std::string_view text) {
  LONG written = 0;
  const HRESULT status = buffer.WriteText(text, &written, false);
  if (FAILED(status)) return status;
  // A write that reports success but writes less becomes E_UNEXPECTED, so a caller never goes on
  // with part of a header or element run missing.
  return static_cast<std::size_t>(written) < text.size() ? E_UNEXPECTED : status;
}

HRESULT WriteAllBytes(IIoBuffer& buffer, const BYTE* bytes, LONG count) {
  LONG written = 0;
  const HRESULT status = buffer.WriteBytes(bytes, count, &written, false);
  if (FAILED(status)) return status;
  return written < count ? E_UNEXPECTED : status;
}

// `count` elements of `size` bytes, byte-reversed when `swap` is set and
// the elements are wider than a byte.
HRESULT WriteElementBytes(IIoBuffer& buffer, const void* elements, std::int64_t count, LONG size, bool swap) {
  const auto* bytes = static_cast<const BYTE*>(elements);
  // The total is formed in 64 bits, because count * size can pass a LONG even when count fits.
  std::int64_t left = count * size;
  if (!swap || size == 1) {
    while (left > 0) {
      // The largest multiple of 8 below kMaxLong, so an unswapped piece never splits an element of
      // 2, 4 or 8 bytes.
      const auto piece = static_cast<LONG>(std::min<std::int64_t>(left, kMaxLong - kMaxLong % 8));
      const HRESULT status = WriteAllBytes(buffer, bytes, piece);
      if (FAILED(status)) return status;
      bytes += piece;
      left -= piece;
    }
    return S_OK;
  }
  // Swapped pieces are reversed in this copy, which leaves the caller's elements untouched. 4096
  // is a multiple of every width, so each piece holds whole elements and piece / size is exact.
  BYTE scratch[kScratchBytes];
  while (left > 0) {
    const auto piece = static_cast<LONG>(std::min<std::int64_t>(left, kScratchBytes));
    std::memcpy(scratch, bytes, static_cast<std::size_t>(piece));
    SwapBytes(scratch, static_cast<std::size_t>(piece / size), size);
    const HRESULT status = WriteAllBytes(buffer, scratch, piece);
    if (FAILED(status)) return status;
    bytes += piece;
    left -= piece;
  }
  return S_OK;
}

void StoreCount(void* countPointer, std::int64_t count) {
  if (countPointer) StoreValue(countPointer, static_cast<std::int32_t>(count));
}

// The caller's elements for a read: a target of the type's width (bytes
// also into a char buffer).
HRESULT TakeElementTarget(IoArgCursor& args, NumberType type, void*& target) {
  // A byte element first tries a char target. When the argument is not one, it falls back to the
  // type's own target kind.
  if (type == NumberType::UInt8) {
    char* buffer = nullptr;
    if (SUCCEEDED(args.TakeCharTarget(buffer))) {
      target = buffer;
      return S_OK;
    }
  }
  return args.TakeTarget(TargetKindOf(type), target);
}

// Block data into the caller's array of `count` elements; what does not
// fit of a block of known length is read and dropped.
HRESULT ReadIntoElements(ScanInput& input, IoArgCursor& args, NumberType type, LONG count, void* countPointer,
                         LONG length, bool raw, bool swap) {
  // Without a count the caller's array has no known capacity.
  if (count == kNoListCount) return E_UNEXPECTED;
  void* target = nullptr;
  HRESULT status = TakeElementTarget(args, type, target);
  if (FAILED(status)) return status;
  if (!target) return E_INVALIDARG;
  const LONG size = ElementSizeOf(type);
  const std::int64_t capacity = std::int64_t{count} * size;
  // For example, 600,000,000 doubles is 4.8e9 bytes, which is past kMaxLong and rejected.
  if (capacity > kMaxLong) return E_INVALIDARG;
  const auto wanted =
      static_cast<LONG>(length == kUnknownBlockLength ? capacity : std::min<std::int64_t>(length, capacity));
  LONG got = 0;
  status = ReadElementData(input, target, wanted, size, swap, got);
  if (FAILED(status)) return status;
  // Raw data passes kRawDataLength, so none of its bytes are taken as a terminator.
  status = WithoutEndingTerminator(input, got, raw ? kRawDataLength : length);
  if (FAILED(status)) return status;
  // A short read means the response ended, so nothing is left to drop; only a full array leaves
  // excess block data.
  if (length != kUnknownBlockLength && got == wanted && length > wanted) {
    status = DropBlockData(input, length - wanted, nullptr);
    if (FAILED(status)) return status;
  }
  // got / size leaves a trailing partial element out of the stored count.
  StoreCount(countPointer, got / size);
  return input.Status();
}

// Block data into a new SAFEARRAY handed to the target, which it replaces.
// Without a count and a length the data runs to the end of the response.
HRESULT ReadIntoNewArray(ScanInput& input, IoArgCursor& args, NumberType type, LONG count, void* countPointer,
                         LONG length, bool raw, bool swap) {
  SAFEARRAY** target = nullptr;
  HRESULT status = args.TakeSafeArrayTarget(target);
  if (FAILED(status)) return status;
  if (!target) return E_INVALIDARG;
  const LONG size = ElementSizeOf(type);

  std::int64_t wanted = kUnknownBlockLength;
  // wanted stays unknown only when there is neither a positive count nor a known length. With
  // count 10 of Int16 and length 100, bytes is 100 and wanted is min(100, 20) = 20.
  if (count > 0 || length != kUnknownBlockLength) {
    const std::int64_t bytes = length != kUnknownBlockLength ? length : std::int64_t{count} * size;
    wanted = count > 0 ? std::min<std::int64_t>(bytes, std::int64_t{count} * size) : bytes;
    // The limit is checked before any allocation, so an oversized header fails at once.
    if (wanted > input.NewArrayLimit()) return E_OUTOFMEMORY;
  }
  SafeArrayHolder array;
  LONG got = 0;
  status = ReadIntoGrowingArray(input, VarTypeOf(type), size, wanted, raw ? kRawDataLength : length, swap, array, got);
  if (FAILED(status)) return status;
  // wanted / size * size rounds to whole elements, as got is rounded in ReadIntoGrowingArray. With
  // a known length, wanted is never the unknown marker here.
  if (length != kUnknownBlockLength && got == wanted / size * size && length > got) {
    status = DropBlockData(input, length - got, nullptr);
    if (FAILED(status)) return status;
  }
  // The old array is destroyed only after the new one has been read, so a failed read leaves the
  // caller's array as it was. The new array is handed over even when destroying the old one fails.
  const HRESULT destroyed = *target ? SafeArrayDestroy(*target) : S_OK;
  *target = array.Detach();
  if (FAILED(destroyed)) return destroyed;
  StoreCount(countPointer, got / size);
  return input.Status();
}

// A suppressed block: its data read and dropped; without a count or a
// length, the rest of the response.
HRESULT DiscardElements(ScanInput& input, NumberType type, LONG count, void* countPointer, LONG length, bool raw) {
  // With neither a count nor a length, FlushRead discards the rest of the response, and NoteRead
  // records its outcome in the input.
  if (count <= 0 && length == kUnknownBlockLength) {
    const HRESULT status = input.Buffer().FlushRead();
    input.NoteRead(FAILED(status) ? status : S_OK);
    return FAILED(status) ? status : S_OK;
  }
  const LONG size = ElementSizeOf(type);
  const std::int64_t bytes = length != kUnknownBlockLength ? length : std::int64_t{count} * size;
  std::int64_t dropped = 0;
  HRESULT status = DropBlockData(input, bytes, &dropped);
  if (FAILED(status)) return status;
  auto kept = static_cast<LONG>(dropped);
  status = WithoutEndingTerminator(input, kept, raw ? kRawDataLength : length);
  if (FAILED(status)) return status;
  StoreCount(countPointer, kept / size);
  return input.Status();
}

}  // namespace

// ---- Shared ----------------------------------------------------------------------

std::string DefiniteBlockHeader(std::int64_t length) {
  // 24 characters hold any int64 in decimal. A length of 1500 gives "#41500": the digit count 4,
  // then the digits.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, length);
  const auto count = static_cast<std::size_t>(result.ptr - digits);
  std::string header = "#";
  header.push_back(static_cast<char>('0' + count));
  header.append(digits, count);
  return header;
}

// The code expects Next to return S_IO_MORE_DATA while characters follow and S_OK for the
// response's last one. "#3100" reads the digit 3 and then 1, 0, 0, which gives length 100. "#0"
// gives an unknown length where one is allowed.
HRESULT ReadBlockHeader(ScanInput& input, bool seekToBlock, bool indefiniteAllowed, LONG& length) {
  char c = '\0';
  HRESULT status = S_OK;
  // A seek gives up past the new-array limit: a response may stream
  // without END.
  for (std::int64_t skipped = 0;; ++skipped) {
    // skipped counts the non-'#' characters passed over while seeking.
    if (skipped > input.NewArrayLimit()) return E_UNEXPECTED;
    status = input.Next(c);
    if (FAILED(status)) return status;
    if (status == S_IO_END_NO_CHAR) return E_UNEXPECTED;
    if (c == '#') break;
    // Without a seek the first character must be '#'. With a seek, S_OK on a character other than
    // '#' means the response ended without a block.
    if (!seekToBlock || status == S_OK) return E_UNEXPECTED;
  }
  // A '#' that ends the response has no digit count after it.
  if (status == S_OK) return E_UNEXPECTED;
  status = input.Next(c);
  if (FAILED(status)) return status;
  if (status == S_IO_END_NO_CHAR || c < '0' || c > '9') return E_UNEXPECTED;
  const int digits = c - '0';
  if (digits == 0) {
    if (!indefiniteAllowed) return E_UNEXPECTED;
    length = kUnknownBlockLength;
    return input.Status();
  }
  LONG value = 0;
  for (int i = 0; i < digits; ++i) {
    // Every length character must be there, and be a digit.
    if (status != S_IO_MORE_DATA) return E_UNEXPECTED;
    status = input.Next(c);
    if (FAILED(status)) return status;
    if (status == S_IO_END_NO_CHAR || c < '0' || c > '9') return E_UNEXPECTED;
    // There are at most nine length digits, so value stays below 1,000,000,000 and fits a LONG.
    value = value * 10 + (c - '0');
  }
  length = value;
  return input.Status();
}

HRESULT ReadBlockData(ScanInput& input, void* target, LONG bytes, LONG& got) {
  got = 0;
  // The buffer reads nothing past the response's END: after a header that
  // ended its visible part, what it has left is its terminator.
  if (bytes <= 0) return input.Status();
  const HRESULT status = input.Buffer().ReadDirect(static_cast<BYTE*>(target), bytes, &got, false);
  // NoteRead keeps the status in the input, so a later Status() reports it.
  input.NoteRead(status);
  if (FAILED(status)) {
    got = 0;
    return status;
  }
  return input.Status();
}

HRESULT ReadElementData(ScanInput& input, void* target, LONG bytes, LONG size, bool swap, LONG& got) {
  if (!swap || size == 1) return ReadBlockData(input, target, bytes, got);
  // A multiple of every element size.
  constexpr LONG kPiece = LONG{256} << 10;
  auto* at = static_cast<BYTE*>(target);
  got = 0;
  HRESULT status = input.Status();
  while (got < bytes) {
    const LONG wanted = std::min(kPiece, bytes - got);
    LONG n = 0;
    status = ReadBlockData(input, at + got, wanted, n);
    if (FAILED(status)) return status;
    // Only the response's end makes a piece short.
    SwapBytes(at + got, static_cast<std::size_t>(n / size), size);
    got += n;
    if (n < wanted) break;
  }
  return status;
}

HRESULT ReadIntoGrowingArray(ScanInput& input, VARTYPE type, LONG size, std::int64_t bytes, std::int64_t blockLength,
                             bool swap, SafeArrayHolder& array, LONG& got) {
  // The first piece takes a small response whole; each later one doubles
  // what the array holds.
  constexpr std::int64_t kFirstPiece = std::int64_t{64} << 10;
  got = 0;
  const bool toEnd = bytes == kUnknownBlockLength;
  // The limit is rounded down to whole elements.
  const std::int64_t limit = (toEnd ? input.NewArrayLimit() : bytes) / size * size;
  // The array starts empty, so a response with no data still hands back an array of zero elements.
  array = SafeArrayHolder::Attach(SafeArrayCreateVector(type, 0, 0));
  if (!array) return E_OUTOFMEMORY;
  std::int64_t capacity = 0;
  HRESULT status = input.Status();
  bool cutShort = false;
  while (got < limit && !cutShort) {
    if (got == capacity) {
      // For 8-byte elements the first capacity is 65,536 bytes (8192 elements); later rounds give
      // 131,072, then 262,144, always capped at the limit.
      capacity = std::min(limit, std::max(kFirstPiece, 2 * capacity) / size * size);
      SAFEARRAYBOUND bound{static_cast<ULONG>(capacity / size), 0};
      if (FAILED(SafeArrayRedim(array.Get(), &bound))) return E_OUTOFMEMORY;
    }
    const auto wanted = static_cast<LONG>(capacity - got);
    LONG n = 0;
    ArrayDataAccess access;
    // The data pointer is taken again in each round, because the redim above may move the data.
    status = access.Access(array.Get());
    if (FAILED(status)) return status;
    status = access.Finish(ReadElementData(input, static_cast<BYTE*>(access.Data()) + got, wanted, size, swap, n));
    if (FAILED(status)) return status;
    got += n;
    // Only the response's end makes a read short.
    cutShort = n < wanted;
  }
  // Reaching the limit while reading to the end leaves open whether more data follows.
  if (toEnd && !cutShort) {
    // The data filled the limit: it fits only when the response's
    // terminator (no data of a block) or nothing is all that follows.
    bool only = false;
    status = input.Buffer().ReadWhetherOnlyTerminatorLeft(only);
    if (FAILED(status)) return status;
    if (!only) return E_OUTOFMEMORY;
    std::string_view rest;
    status = input.Buffer().PeekRaw(static_cast<LONG>(input.Buffer().ReadTerminator().size()), rest);
    if (FAILED(status)) return status;
    // Raw data has no terminator to strip, so any byte left over means the data did not fit.
    if (blockLength == kRawDataLength && !rest.empty()) return E_OUTOFMEMORY;
    status = DropBlockData(input, static_cast<std::int64_t>(rest.size()), nullptr);
    if (FAILED(status)) return status;
    // A nonempty rest was the terminator and has been dropped, so got already excludes it. An
    // empty rest means the terminator may sit inside the data that was read.
    if (rest.empty()) status = WithoutEndingTerminator(input, got, blockLength);
  } else {
    status = WithoutEndingTerminator(input, got, blockLength);
  }
  if (FAILED(status)) return status;
  // For example, 13 bytes of Int32 become 12.
  got = got / size * size;
  if (got < capacity) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(got / size), 0};
    status = SafeArrayRedim(array.Get(), &bound);
    if (FAILED(status)) return status;
  }
  return input.Status();
}

// Reading stops on a failure or on a zero-byte read, which means the response has ended. dropped
// gets the bytes actually consumed, even after a failure.
HRESULT DropBlockData(ScanInput& input, std::int64_t bytes, std::int64_t* dropped) {
  BYTE scratch[1000];
  std::int64_t total = 0;
  HRESULT status = input.Status();
  while (total < bytes) {
    LONG got = 0;
    status =
        ReadBlockData(input, scratch, static_cast<LONG>(std::min<std::int64_t>(bytes - total, sizeof scratch)), got);
    if (FAILED(status)) break;
    total += got;
    if (got == 0) break;
  }
  if (dropped) *dropped = total;
  return status;
}

HRESULT WithoutEndingTerminator(ScanInput& input, LONG& got, std::int64_t blockLength) {
  // Raw data and a fully read block of known length keep every byte: there, bytes equal to the
  // terminator are data. With an unknown length and the terminator "\n", 11 bytes ending in "\n"
  // become 10.
  if (blockLength == kRawDataLength || (blockLength != kUnknownBlockLength && got >= blockLength)) return S_OK;
  const auto length = static_cast<LONG>(input.Buffer().ReadTerminator().size());
  // Fewer bytes than the terminator cannot end with it.
  if (got < length) return S_OK;
  bool endsWithIt = false;
  const HRESULT status = input.Buffer().ReadWhetherRawEndIsTerminator(endsWithIt);
  if (endsWithIt) got -= length;
  return status;
}

HRESULT DropBlockTerminator(ScanInput& input) {
  const std::string& terminator = input.Buffer().ReadTerminator();
  std::string_view next;
  HRESULT status = input.Buffer().PeekRaw(static_cast<LONG>(terminator.size()), next);
  if (FAILED(status)) return status;
  // When the next raw bytes match the terminator, all of them are dropped; otherwise, or with an
  // empty terminator, one byte is dropped.
  const LONG bytes = !terminator.empty() && next == terminator ? static_cast<LONG>(terminator.size()) : 1;
  return DropBlockData(input, bytes, nullptr);
}

namespace {

template <class T>
void SwapScalar(BYTE* bytes, std::size_t count) {
  // memcpy avoids unaligned access. This loop handles the elements the vector loops leave over.
  for (std::size_t i = 0; i < count; ++i, bytes += sizeof(T)) {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    if constexpr (sizeof(T) == 2) v = __builtin_bswap16(v);
    if constexpr (sizeof(T) == 4) v = __builtin_bswap32(v);
    if constexpr (sizeof(T) == 8) v = __builtin_bswap64(v);
    std::memcpy(bytes, &v, sizeof v);
  }
}

#if defined(__x86_64__)
// The byte order of each element reversed 32 bytes at a time where the
// processor has AVX2, else 16 at a time with SSE2, which every x86-64
// processor has: the bytes of each 16-bit word exchanged, then the words of
// each element reversed.
template <class T>
__attribute__((target("avx2"))) std::size_t SwapAvx2(BYTE* bytes, std::size_t count) {
  const __m256i order = sizeof(T) == 2 ? _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3,
                                                          2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)
                        : sizeof(T) == 4 ? _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                                            1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)
                                         : _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                                            5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  // Only whole vectors are swapped. With 13 Int32 under AVX2, one vector swaps 8 and SwapScalar
  // does the remaining 5.
  constexpr std::size_t kPerVector = 32 / sizeof(T);
  const std::size_t vectors = count / kPerVector;
  for (std::size_t i = 0; i < vectors; ++i, bytes += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), _mm256_shuffle_epi8(v, order));
  }
  return vectors * kPerVector;
}

template <class T>
std::size_t SwapSse2(BYTE* bytes, std::size_t count) {
  constexpr std::size_t kPerVector = 16 / sizeof(T);
  const std::size_t vectors = count / kPerVector;
  for (std::size_t i = 0; i < vectors; ++i, bytes += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // Exchanges the two bytes of each 16-bit word; for 2-byte elements that is the whole swap.
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    if constexpr (sizeof(T) == 4) {
      // Swaps the two words of each 4-byte element. The 8-byte branch below reverses the four
      // words of each element.
      v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
      v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    } else if constexpr (sizeof(T) == 8) {
      v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
      v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), v);
  }
  return vectors * kPerVector;
}

bool HasAvx2() {
  // The static local queries the processor once, on first use.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

template <class T>
std::size_t SwapVectors(BYTE* bytes, std::size_t count) {
  return HasAvx2() ? SwapAvx2<T>(bytes, count) : SwapSse2<T>(bytes, count);
}
#else
template <class T>
std::size_t SwapVectors(BYTE*, std::size_t) {
  // Off x86-64 no elements are done by vectors, so SwapScalar swaps them all.
  return 0;
}
#endif

template <class T>
void SwapElements(BYTE* bytes, std::size_t count) {
  const std::size_t done = SwapVectors<T>(bytes, count);
  SwapScalar<T>(bytes + done * sizeof(T), count - done);
}

}  // namespace

void SwapBytes(void* elements, std::size_t count, LONG size) {
  auto* bytes = static_cast<BYTE*>(elements);
  switch (size) {
    case 2:
      SwapElements<std::uint16_t>(bytes, count);
      break;
    case 4:
      SwapElements<std::uint32_t>(bytes, count);
      break;
    case 8:
      SwapElements<std::uint64_t>(bytes, count);
      break;
    // Single bytes and other widths have no byte order to reverse.
    default:
      break;
  }
}

// ---- Item handlers -----------------------------------------------------------

HRESULT WriteBinaryBlockItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args, bool definite) {
  std::string conversion(item);
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  LONG count = kNoListCount;
  status = LeadingCount(conversion, count);
  if (FAILED(status)) return status;
  const bool safeArray = HoldsAfterPercent(conversion, "$S");
  // Without "$S" the leading count is the only source of a length.
  if (!safeArray && count == kNoListCount) return E_UNEXPECTED;

  const NumberType type = BlockElementType(conversion);
  const LONG size = ElementSizeOf(type);
  const void* elements = nullptr;
  LONG arrayCount = kNoListCount;
  ArrayDataAccess access;
  status = FetchSafeArrayArgument(conversion, args, type, elements, arrayCount, access);
  if (FAILED(status)) return status;
  // With "$S" a count below 1 takes the whole array; otherwise the smaller of the count and the
  // array's size. The raw handler instead tests for kNoListCount, so there "%0$Sy" writes nothing.
  if (safeArray) count = count < 1 ? arrayCount : std::min(count, arrayCount);

  // For example, 100 Int16 give 200 bytes and the header "#3200".
  const std::int64_t length = std::int64_t{count} * size;
  // The header cannot carry more.
  if (definite && length > kMaxBlockLength) return access.Finish(E_INVALIDARG);
  // An indefinite block is "#0", then the data, then a newline.
  status = WriteAllText(buffer, definite ? DefiniteBlockHeader(length) : std::string("#0"));
  // Block data is swapped as the buffer's setting says.
  if (SUCCEEDED(status)) status = WriteElementBytes(buffer, elements, count, size, buffer.GetSwapBytes());
  if (SUCCEEDED(status) && !definite) status = WriteAllText(buffer, "\n");
  return access.Finish(status);
}

HRESULT WriteRawBinaryItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  LONG count = kNoListCount;
  status = LeadingCount(conversion, count);
  if (FAILED(status)) return status;
  const bool safeArray = HoldsAfterPercent(conversion, "$S");
  if (!safeArray && count == kNoListCount) return E_UNEXPECTED;
  const bool littleEndian = HoldsAfterPercent(conversion, "!ol");

  const NumberType type = RawElementType(conversion);
  const void* elements = nullptr;
  LONG arrayCount = kNoListCount;
  ArrayDataAccess access;
  status = FetchSafeArrayArgument(conversion, args, type, elements, arrayCount, access);
  if (FAILED(status)) return status;
  if (safeArray) count = count == kNoListCount ? arrayCount : std::min(count, arrayCount);
  // Raw data is written byte-reversed unless "!ol" asks for little-endian.
  status = WriteElementBytes(buffer, elements, count, ElementSizeOf(type), !littleEndian);
  return access.Finish(status);
}

namespace {

// A block ("%b") reads its header first and swaps as the buffer says; raw
// elements ("%y") have no header and swap unless "!ol" is given.
HRESULT ReadBinaryItem(ScanInput& input, std::string_view item, IoArgCursor& args, bool block) {
  std::string conversion(item);
  ReadModifiers modifiers;
  HRESULT status = ParseReadCountModifiers(conversion, args, modifiers, false);
  if (FAILED(status)) return status;
  LONG count = kNoListCount;
  status = LeadingCount(conversion, count);
  if (FAILED(status)) return status;
  const NumberType type = block ? BlockElementType(conversion) : RawElementType(conversion);

  LONG length = kUnknownBlockLength;
  if (block) {
    // No seek: the block must start at the next character, and "#0" is accepted.
    status = ReadBlockHeader(input, false, true, length);
    if (FAILED(status)) return status;
  }
  // A block swaps as the buffer is set; raw elements swap unless "!ol" is given.
  const bool swap = block ? input.Buffer().GetSwapBytes() : !HoldsAfterPercent(conversion, "!ol");
  if (modifiers.suppress) {
    status = DiscardElements(input, type, count, modifiers.countPointer, length, !block);
  } else if (HoldsAfterPercent(conversion, "$S")) {
    status = ReadIntoNewArray(input, args, type, count, modifiers.countPointer, length, !block, swap);
  } else {
    status = ReadIntoElements(input, args, type, count, modifiers.countPointer, length, !block, swap);
  }
  // The item has read its block whole: a terminator that is all that is
  // left of the response ends it.
  if (SUCCEEDED(status) && block) status = input.EndBlock();
  return status;
}

}  // namespace

HRESULT ReadBinaryBlockItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  return ReadBinaryItem(input, item, args, true);
}

HRESULT ReadRawBinaryItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  return ReadBinaryItem(input, item, args, false);
}

}  // namespace kd
