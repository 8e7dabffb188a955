// The session's typed IEEE 488.2 block members: definite blocks of UI1, I2,
// I4, R4 and R8 elements from and into plain arrays and SAFEARRAYs.
#include <algorithm>
#include <cstring>
#include <string>

#include "fmtio/block_items.h"
#include "fmtio/io_session.h"
#include "fmtio/list_items.h"
#include "fmtio/safearray_check.h"
#include "fmtio/scan_input.h"
#include "fmtio/timeout_scope.h"
#include "platform/safearray_holder.h"

namespace kd {
namespace {

constexpr std::u16string_view kNoExtra = u"";
// Elements are byte-reversed through a scratch block of this size.
constexpr LONG kSwapChunk = 4096;

// The header, its faults reported.
HRESULT ReadReportedHeader(ScanInput& input, IErrorReporter& reporter, bool seekToBlock, LONG& length) {
  const HRESULT status = ReadBlockHeader(input, seekToBlock, false, length);
  if (status == E_UNEXPECTED) return reporter.ReportUnexpectedResponse(u"Binary block header not found.");
  return status;
}

// After `got` bytes of a block of `length` bytes were read: with
// `flushRead` the rest of the block is dropped, then the terminator that
// follows it (one byte, or the read terminator when that comes next);
// whatever follows that stays, the rest of a compound response. Nothing is
// read past the response's END. With the swap flag on the result is S_OK,
// as the callers of these members have it; else whether the response goes
// on.
HRESULT FinishTypedBlockRead(ScanInput& input, HRESULT status, LONG length, LONG got, bool swapFlag, bool flushRead) {
  if (FAILED(status)) return status;
  if (flushRead) {
    status = DropBlockData(input, std::int64_t{length} - got, nullptr);
    if (FAILED(status)) return status;
    status = DropBlockTerminator(input);
    if (FAILED(status)) return status;
  } else if (got >= length) {
    input.EndBlock();
  }
  return swapFlag ? S_OK : input.Status();
}

}  // namespace

template <class T>
HRESULT CIoSession::WriteBlockAs(const T* values, LONG count, bool flushEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  if (count < 0) return RefuseNegative(u"count", count);
  if (!values && count > 0) return reporter_->ReportNullPointer(u"values", kNoExtra);
  const std::int64_t length = std::int64_t{count} * LONG{sizeof(T)};
  if (length > kMaxBlockLength) {
    return reporter_->ReportInvalidValue(u"count", count, u"%d", u"A binary block holds at most 999999999 bytes.");
  }
  TimeoutScope scope(*this, timeout);
  const std::string header = DefiniteBlockHeader(length);
  HRESULT status = WriteBytes(reinterpret_cast<const BYTE*>(header.data()), static_cast<LONG>(header.size()), nullptr,
                              false, kKeepSessionTimeout);
  if (FAILED(status)) return status;

  const auto* bytes = reinterpret_cast<const BYTE*>(values);
  const bool swap = sizeof(T) > 1 && GetSwapBytes();
  // With swapping off the data goes to the buffer in one piece.
  const LONG chunk = swap ? kSwapChunk : static_cast<LONG>(length);
  BYTE scratch[kSwapChunk];
  LONG sent = 0;
  while (sent < length) {
    const LONG piece = std::min<LONG>(chunk, static_cast<LONG>(length) - sent);
    const BYTE* data = bytes + sent;
    if (swap) {
      std::memcpy(scratch, data, static_cast<std::size_t>(piece));
      SwapBytes(scratch, static_cast<std::size_t>(piece) / sizeof(T), sizeof(T));
      data = scratch;
    }
    LONG written = 0;
    status = WriteBytes(data, piece, &written, false, kKeepSessionTimeout);
    if (FAILED(status)) return status;
    if (written < piece) {
      return reporter_->ReportIoGeneral(
          FormatWide(u"Binary block write only successfully sent %d of %d data bytes to the device.", sent + written,
                     static_cast<LONG>(length)));
    }
    sent += piece;
  }
  return flushEnd ? FlushWrite(true, kKeepSessionTimeout) : S_OK;
}

template <class T>
HRESULT CIoSession::ReadBlockAs(T* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout) {
  const HRESULT refused = RefuseListTarget(values, maxCount);
  if (FAILED(refused)) return refused;
  TimeoutScope scope(*this, timeout);
  ScanInput input(*buffer_);
  LONG length = 0;
  HRESULT status = ReadReportedHeader(input, *reporter_, seekToBlock, length);
  if (FAILED(status)) return status;
  const auto wanted = static_cast<LONG>(std::min<std::int64_t>(std::int64_t{maxCount} * LONG{sizeof(T)}, length));
  const bool swapFlag = buffer_->GetSwapBytes();
  LONG got = 0;
  status = ReadElementData(input, values, wanted, sizeof(T), swapFlag && sizeof(T) > 1, got);
  if (SUCCEEDED(status)) status = WithoutEndingTerminator(input, got, length);
  status = FinishTypedBlockRead(input, status, length, got, swapFlag, flushRead);
  if (FAILED(status)) return status;
  if (count) *count = got / LONG{sizeof(T)};
  return status;
}

HRESULT CIoSession::WriteIEEEBlockUI1(const BYTE* values, LONG count, bool flushEnd, LONG timeout) {
  return WriteBlockAs(values, count, flushEnd, timeout);
}
HRESULT CIoSession::WriteIEEEBlockI2(const SHORT* values, LONG count, bool flushEnd, LONG timeout) {
  return WriteBlockAs(values, count, flushEnd, timeout);
}
HRESULT CIoSession::WriteIEEEBlockI4(const LONG* values, LONG count, bool flushEnd, LONG timeout) {
  return WriteBlockAs(values, count, flushEnd, timeout);
}
HRESULT CIoSession::WriteIEEEBlockR4(const float* values, LONG count, bool flushEnd, LONG timeout) {
  return WriteBlockAs(values, count, flushEnd, timeout);
}
HRESULT CIoSession::WriteIEEEBlockR8(const double* values, LONG count, bool flushEnd, LONG timeout) {
  return WriteBlockAs(values, count, flushEnd, timeout);
}

HRESULT CIoSession::WriteIEEEBlockSafeArray(SAFEARRAY* psa, bool flushEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  return WriteSafeArrayElements(psa, reporter_, [&](const auto* values, LONG count) {
    return WriteBlockAs(values, count, flushEnd, timeout);
  });
}

HRESULT CIoSession::ReadIEEEBlockUI1(BYTE* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead,
                                     LONG timeout) {
  return ReadBlockAs(values, maxCount, count, seekToBlock, flushRead, timeout);
}
HRESULT CIoSession::ReadIEEEBlockI2(SHORT* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead,
                                    LONG timeout) {
  return ReadBlockAs(values, maxCount, count, seekToBlock, flushRead, timeout);
}
HRESULT CIoSession::ReadIEEEBlockI4(LONG* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead,
                                    LONG timeout) {
  return ReadBlockAs(values, maxCount, count, seekToBlock, flushRead, timeout);
}
HRESULT CIoSession::ReadIEEEBlockR4(float* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead,
                                    LONG timeout) {
  return ReadBlockAs(values, maxCount, count, seekToBlock, flushRead, timeout);
}
HRESULT CIoSession::ReadIEEEBlockR8(double* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead,
                                    LONG timeout) {
  return ReadBlockAs(values, maxCount, count, seekToBlock, flushRead, timeout);
}

HRESULT CIoSession::ReadIEEEBlockSafeArray(SAFEARRAY** ppsaData, LONG elementType, bool seekToBlock, bool flushRead,
                                           LONG timeout) {
  HRESULT refused = RefuseNullOut(ppsaData, u"ppsaData");
  if (FAILED(refused)) return refused;
  if (*ppsaData) {
    const HRESULT destroyed = SafeArrayDestroy(*ppsaData);
    if (FAILED(destroyed)) return destroyed;
    *ppsaData = nullptr;
  }
  // Text is no block element.
  refused = RefuseElementCode(elementType, false);
  if (FAILED(refused)) return refused;
  const VARTYPE type = ElementVarTypeOf(elementType);

  TimeoutScope scope(*this, timeout);
  ScanInput input(*buffer_);
  LONG length = 0;
  HRESULT status = ReadReportedHeader(input, *reporter_, seekToBlock, length);
  if (FAILED(status)) return status;
  // A header may claim up to a gigabyte: a new array takes no more than the
  // documented limit, and grows only as the data arrives.
  if (length > input.NewArrayLimit()) {
    return reporter_->ReportOutOfMemory(
        FormatWide(u"Binary block of %d bytes is larger than the %d bytes a new array may take.", length,
                   static_cast<LONG>(input.NewArrayLimit())));
  }
  const LONG size = ElementEntryOf(elementType)->size;
  const bool swapFlag = buffer_->GetSwapBytes();
  const LONG wanted = length / size * size;
  SafeArrayHolder array;
  LONG got = 0;
  status = ReadIntoGrowingArray(input, type, size, wanted, length, swapFlag && size > 1, array, got);
  if (status == E_OUTOFMEMORY) return reporter_->ReportOutOfMemory(kNoExtra);
  status = FinishTypedBlockRead(input, status, length, got, swapFlag, flushRead);
  if (FAILED(status)) return status;
  *ppsaData = array.Detach();
  return status;
}

}  // namespace kd
