// IEEE 488.2 arbitrary blocks and raw binary data: the format items «%b»
// (definite block), «%B» (indefinite block) and "%y" (raw elements), and
// the header, data and byte-order pieces that the session's typed block
// members share with them.
//
// A definite block is "#", one digit n (1 to 9), n decimal digits giving
// the byte length L, then exactly L data bytes: «#41000» heads 1000 bytes,
// «#10» an empty block. "#0" begins an indefinite block, whose data runs to
// the end of the response. Block data is read past the read buffer
// (IIoBuffer::ReadDirect), and never past the end of the response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fmtio/instr_buffer.h"
#include "fmtio/io_args.h"
#include "fmtio/read_items.h"
#include "fmtio/scan_input.h"
#include "platform/safearray_holder.h"
#include "platform/windows.h"

namespace kd {

// The largest length a definite header can carry.
inline constexpr std::int64_t kMaxBlockLength = 999'999'999;
// The length of an indefinite block.
inline constexpr LONG kUnknownBlockLength = -1;
// The length of raw data ("%y"): no header, the data runs to the end of the
// response, and terminator bytes in it are data.
inline constexpr LONG kRawDataLength = -2;

// ---- Item handlers -----------------------------------------------------------

// The element by the letter before the "b" or "B": "h" shorts, "l" ints,
// "I" 64-bit integers, "z" floats, "Z" doubles, else bytes. Elements are
// byte-reversed when the buffer's swap flag is on. The item never ends the
// message.
HRESULT WriteBinaryBlockItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args, bool definite);
// "%y": "h" shorts, "l" ints (not the "l" of "!ol"), "I" 64-bit integers,
// else bytes; most significant byte first unless "!ol" stands in the item.
HRESULT WriteRawBinaryItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args);
HRESULT ReadBinaryBlockItem(ScanInput& input, std::string_view item, IoArgCursor& args);
HRESULT ReadRawBinaryItem(ScanInput& input, std::string_view item, IoArgCursor& args);

// ---- Shared with the typed block members -----------------------------------------

// "#" followed by the digit count and the digits of `length` (0 to
// kMaxBlockLength).
std::string DefiniteBlockHeader(std::int64_t length);

// Reads a block header: with `seekToBlock` everything before the first "#"
// is dropped (no more than the new-array limit), else the first character
// must be "#". An indefinite header
// gives kUnknownBlockLength when `indefiniteAllowed`. E_UNEXPECTED for
// anything else that is no header (a length digit that is no digit, a
// response that ends inside it), or a read failure as it came.
HRESULT ReadBlockHeader(ScanInput& input, bool seekToBlock, bool indefiniteAllowed, LONG& length);

// Up to `bytes` bytes of the response, straight into `target`; nothing once
// the response has ended. The input's status, or a read failure.
HRESULT ReadBlockData(ScanInput& input, void* target, LONG bytes, LONG& got);
// The same for elements of `size` bytes, each byte-reversed when `swap`
// is set. The data is reversed a piece at a time as it arrives, while the
// piece is still in the cache.
HRESULT ReadElementData(ScanInput& input, void* target, LONG bytes, LONG size, bool swap, LONG& got);
// Up to `bytes` bytes of whole elements of `size` bytes into a new array of
// `type` that grows as the data arrives, so a header that claims more than
// the instrument sends costs only what it sent; with kUnknownBlockLength,
// up to the end of the response, refused with E_OUTOFMEMORY past the
// input's NewArrayLimit() (a known length beyond it is the caller's to
// refuse). `blockLength` is the block's (kUnknownBlockLength for data that
// runs to the end of the response, kRawDataLength for raw data): block data
// that the response's END cuts short of it ends before the read terminator
// that ended the response.
// Elements are byte-reversed when `swap` is set. The array is cut to the
// whole elements that came; `got` receives their bytes.
HRESULT ReadIntoGrowingArray(ScanInput& input, VARTYPE type, LONG size, std::int64_t bytes, std::int64_t blockLength,
                             bool swap, SafeArrayHolder& array, LONG& got);
// Reads and drops up to `bytes` bytes in small pieces, stopping at the end
// of the response; `dropped` (when not null) receives how many went.
HRESULT DropBlockData(ScanInput& input, std::int64_t bytes, std::int64_t* dropped);
// `got` bytes of the data of a block of `blockLength` bytes
// (kUnknownBlockLength: running to the end of the response), changed in
// place: when the response's END cut them short of that length, less the
// read terminator that ended the response, which no block holds. Raw data
// keeps it. When they end with the terminator and END has not come, one
// device read of a byte tells whether END follows (a byte that came
// instead stays buffered).
HRESULT WithoutEndingTerminator(ScanInput& input, LONG& got, std::int64_t blockLength);
// Drops what follows a block: the read terminator when that is what comes
// next, else one byte.
HRESULT DropBlockTerminator(ScanInput& input);

// Reverses the bytes of each of `count` elements of `size` bytes in place,
// as raw bytes (a real never passes through a floating-point register).
void SwapBytes(void* elements, std::size_t count, LONG size);

}  // namespace kd
