// The record (time per record, number of points, start time, type), the
// start, abort and status of an acquisition, and the wait for its end.
//
// TimePerRecord is the time between two samples: the reciprocal of the card's
// sample rate, not the duration of a record.
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "digitizer/card_calls.h"
#include "digitizer/card_numbers.h"
#include "digitizer/card_parameters.h"
#include "digitizer/keldarion_driver.h"
#include "digitizer/transfer_buffer.h"
#include "ivi/ivi_errors.h"
#include "ivi/ivi_scope.h"
#include "platform/kernel.h"
#include "platform/text.h"

namespace kd {
namespace {

constexpr std::string_view kRateOutOfRange = "Sample rate out of range";
constexpr std::string_view kStoppedBeforeCompletion = "The acquisition stopped before it completed";
constexpr std::string_view kAbortedBeforeCompletion = "The acquisition was aborted before it completed";
constexpr std::string_view kClosedBeforeCompletion = "The instrument was closed before the acquisition completed";

HRESULT NullOutput(CNode& node) {
  IErrorReporter* reporter = node.GetErrorReporter();
  return reporter ? reporter->ReportNullPointer(u"val", u"") : E_POINTER;
}

// The sample rate that a time between samples asks for, or nothing when it
// is not a rate a card could run at (below 1, or past 64 bits): so for a
// time above 1 s, infinity and NaN.
std::optional<LONGLONG> RateOf(double timePerRecord) {
  const std::optional<LONGLONG> rate = TruncateToInt64(1.0 / timePerRecord);
  if (!rate || *rate < 1) return std::nullopt;
  return rate;
}

// The smallest memory size that the card's grid allows at or above `wanted`:
// the smallest size, or the smallest size plus a whole number of steps.
LONGLONG OnMemoryGrid(LONGLONG wanted, LONGLONG smallest, LONGLONG step) {
  if (wanted <= smallest) return smallest;
  const LONGLONG steps = (wanted - smallest + step - 1) / step;
  return smallest + step * steps;
}

}  // namespace

// ---- Record ----------------------------------------------------------------------

HRESULT Keldarion::ConfigureRecord(double TimePerRecord, LONG MinNumPts, double AcquisitionStartTime) {
  HRESULT hr = put_TimePerRecord(TimePerRecord);
  if (hr == S_OK) hr = put_NumberOfPointsMin(MinNumPts);
  if (hr == S_OK) hr = put_StartTime(AcquisitionStartTime);
  return hr;
}

HRESULT Keldarion::get_RecordLength(LONG* val) {
  if (!val) return NullOutput(*this);
  if (IsSimulating()) {
    *val = simulated_.recordLength;
    return S_OK;
  }
  LONG length = 0;
  if (FAILED(ReadCardParam32(GetCardSession()->GetMainCardHandle(), card_param::kMemorySize, length))) {
    return ReportCardError();
  }
  *val = length;
  return S_OK;
}

HRESULT Keldarion::get_NumberOfPointsMin(LONG* val) {
  if (!val) return NullOutput(*this);
  if (IsSimulating()) {
    *val = simulated_.recordLength;
    return S_OK;
  }
  LONG points = 0;
  if (FAILED(ReadCardParam32(GetCardSession()->GetCardHandle(0), card_param::kMemorySize, points))) {
    return ReportCardError();
  }
  *val = points;
  return S_OK;
}

HRESULT Keldarion::put_NumberOfPointsMin(LONG val) {
  // No record has fewer than one point, on cards or in simulation.
  if (val < 1) return reporter_->ReportInvalidValue(u"NumberOfPointsMin", val, u"%d", u"");
  if (IsSimulating()) {
    if (val > kMaxSimulatedRecordPoints) return reporter_->ReportInvalidValue(u"NumberOfPointsMin", val, u"%d", u"");
    simulated_.recordLength = val;
    return S_OK;
  }

  // Each card raises the size to its own grid; the result goes on to the next.
  LONGLONG points = val;
  IMyIoSession& session = *GetCardSession();
  for (ULONG card = 0; card < session.GetCardCount(); ++card) {
    const LONG handle = session.GetCardHandle(card);
    LONG smallest = 0;
    LONG step = 0;
    if (FAILED(ReadCardParam32(handle, card_param::kSmallestMemorySize, smallest)) ||
        FAILED(ReadCardParam32(handle, card_param::kMemorySizeStep, step))) {
      return ReportCardError();
    }
    if (step < 1) {
      return ReportCardError("Card " + std::to_string(card) + " reports a memory size step of " +
                             std::to_string(step));
    }
    points = OnMemoryGrid(points, smallest, step);
    // No 32-bit size holds it. Any other size is the card's to take or
    // refuse: it knows its memory.
    if (points > std::numeric_limits<LONG>::max()) {
      const std::string why = "The memory grid of card " + std::to_string(card) + " raises it to " +
                              std::to_string(points) + ", beyond the largest memory size a card parameter holds (" +
                              std::to_string(std::numeric_limits<LONG>::max()) + ")";
      return reporter_->ReportInvalidValue(u"NumberOfPointsMin", val, u"%d", AnsiToWide(why));
    }
    if (FAILED(WriteCardParam32(handle, card_param::kMemorySize, static_cast<LONG>(points)))) {
      return ReportCardError();
    }
  }
  return S_OK;
}

HRESULT Keldarion::get_TimePerRecord(double* val) {
  if (!val) return NullOutput(*this);
  LONGLONG rate = simulated_.sampleRate;
  if (!IsSimulating() && FAILED(ReadCardSampleRate(GetCardSession()->GetCardHandle(0), 0, rate))) {
    return ReportCardError();
  }
  *val = 1.0 / static_cast<double>(rate);
  return S_OK;
}

HRESULT Keldarion::put_TimePerRecord(double val) {
  // No time at all between samples. Any other value asks for the rate
  // 1 / value, infinity (a rate of 0) and NaN too, and is judged by it.
  if (val <= 0.0) return reporter_->ReportValueNotSupported(FormatWide(u"%lf", val), u"TimePerRecord", u"");
  const std::optional<LONGLONG> rate = RateOf(val);
  if (IsSimulating()) {
    // No card is involved: the value itself is what cannot be taken.
    if (!rate) return reporter_->ReportInvalidValue(u"TimePerRecord", val, u"%.15g", u"");
    simulated_.sampleRate = *rate;
    return S_OK;
  }
  if (!rate) return ReportCardError(kRateOutOfRange);
  IMyIoSession& session = *GetCardSession();
  for (ULONG card = 0; card < session.GetCardCount(); ++card) {
    const LONG handle = session.GetCardHandle(card);
    LONGLONG highest = 0;
    if (FAILED(ReadCardParam64(handle, card_param::kHighestSampleRate, highest))) return ReportCardError();
    if (*rate > highest) return ReportCardError(kRateOutOfRange);
    if (FAILED(WriteCardParam64(handle, card_param::kSampleRate, *rate))) return ReportCardError();
  }
  return S_OK;
}

HRESULT Keldarion::get_SampleRate(double* val) {
  if (!val) return NullOutput(*this);
  double timePerRecord = 0.0;
  if (const HRESULT hr = get_TimePerRecord(&timePerRecord); FAILED(hr)) return hr;
  *val = 1.0 / timePerRecord;
  return S_OK;
}

HRESULT Keldarion::get_StartTime(double* val) {
  if (!val) return NullOutput(*this);
  if (IsSimulating()) {
    *val = simulated_.startTime;
    return S_OK;
  }
  double timePerRecord = 0.0;
  if (const HRESULT hr = get_TimePerRecord(&timePerRecord); FAILED(hr)) return hr;
  LONGLONG delay = 0;
  if (FAILED(ReadCardParam64(GetCardSession()->GetCardHandle(0), card_param::kTriggerDelay, delay))) {
    return ReportCardError();
  }
  *val = static_cast<double>(delay) / (1.0 / timePerRecord);
  return S_OK;
}

HRESULT Keldarion::put_StartTime(double val) {
  if (IsSimulating()) {
    simulated_.startTime = val;
    return S_OK;
  }
  double timePerRecord = 0.0;
  if (const HRESULT hr = get_TimePerRecord(&timePerRecord); FAILED(hr)) return hr;
  // The delay is whole samples at the first card's rate.
  const std::optional<LONGLONG> delay = TruncateToInt64(val * (1.0 / timePerRecord));
  if (!delay) return reporter_->ReportInvalidValue(u"StartTime", val, u"%.15g", u"");
  if (FAILED(WriteCardParam64(GetCardSession()->GetCardHandle(0), card_param::kTriggerDelay, *delay))) {
    return ReportCardError();
  }
  return S_OK;
}

HRESULT Keldarion::IIviScopeAcquisition_get_Type(LONG* val) {
  if (!val) return NullOutput(*this);
  *val = IviScopeAcquisitionTypeNormal;
  return S_OK;
}

HRESULT Keldarion::IIviScopeAcquisition_put_Type(LONG val) {
  if (val == IviScopeAcquisitionTypeNormal) return S_OK;
  return reporter_->ReportValueNotSupported(FormatWide(u"%d", val), u"Type", u"");
}

// ---- Start, abort, status ------------------------------------------------------------

ULONG Keldarion::StartedCards() {
  IMyIoSession& session = *GetCardSession();
  if (session.GetHubHandle() != 0) return (1u << session.GetCardCount()) - 1;
  return 1u << session.GetHubCardIndex();
}

void Keldarion::ForgetAcquisition() {
  acquisitionStarted_ = false;
  acquisitionAborted_ = false;
  for (CardAcquisition& card : acquisitions_) card.started = false;
}

HRESULT Keldarion::ReadStartingRecord(ULONG cardIndex, AcquiredRecord& record) {
  if (FAILED(ReadAcquiredRecord(GetCardSession()->GetCardHandle(cardIndex), cardIndex, record))) {
    return ReportCardError();
  }
  if (record.bytesPerSample == kFetchedBytesPerSample) return S_OK;
  const LONGLONG bytes = record.bytesPerSample;
  return ReportCardErrorWithReason("Card " + std::to_string(cardIndex) + " delivers " + std::to_string(bytes * 8) +
                                   "-bit samples (" + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                                   " per sample); the driver reads only 16-bit samples");
}

HRESULT Keldarion::PrepareTransfer(ULONG cardIndex, const AcquiredRecord& record) {
  IMyIoSession& session = *GetCardSession();
  const LONG handle = session.GetCardHandle(cardIndex);
  // Three positive 32-bit factors can pass 64 bits; such a size cannot be had.
  ULONGLONG size = 0;
  if (__builtin_mul_overflow(static_cast<ULONGLONG>(record.enabledCount),
                             static_cast<ULONGLONG>(record.bytesPerSample), &size) ||
      __builtin_mul_overflow(size, static_cast<ULONGLONG>(record.points), &size)) {
    return ReportError(msg::kOutOfMemory);
  }

  // The card may still be running into the buffer of an earlier Initiate:
  // it is stopped before that buffer goes.
  void* const earlier = session.GetTransferBuffer(handle, 0);
  const ULONGLONG earlierLength = session.GetTransferBufferLength(handle, 0);
  if (earlier && FAILED(WriteCardParam32(handle, card_param::kCommand, card_command::kStop))) {
    return ReportCardError();
  }
  void* const buffer = AllocateTransferBuffer(size);
  if (!buffer) return ReportError(msg::kOutOfMemory);
  if (FAILED(DefineCardTransfer(handle, buffer, size))) {
    FreeTransferBuffer(buffer, size);
    return ReportCardError();
  }
  session.SetTransferBuffer(handle, 0, buffer, size);
  FreeTransferBuffer(earlier, earlierLength);
  acquisitions_[cardIndex].record = record;
  return S_OK;
}

HRESULT Keldarion::StartAcquisition(ULONG cards) {
  IMyIoSession& session = *GetCardSession();
  if (const LONG hub = session.GetHubHandle(); hub != 0) {
    // Clocked by the card that carries the module.
    const LONG clockCard = session.GetHubCardIndex();
    if (FAILED(WriteCardParam32(hub, card_param::kCorvexCards, static_cast<LONG>(cards))) ||
        FAILED(WriteCardParam32(hub, card_param::kCorvexClockCard, static_cast<LONG>(1u << clockCard))) ||
        FAILED(WriteCardParam32(hub, card_param::kCommand, card_command::kStart))) {
      return ReportCardError();
    }
  } else if (FAILED(WriteCardParam32(session.GetMainCardHandle(), card_param::kCommand, card_command::kStart))) {
    return ReportCardError();
  }
  for (ULONG card = 0; card < session.GetCardCount(); ++card) {
    if ((cards >> card & 1u) != 0) acquisitions_[card].started = true;
  }
  acquisitionStarted_ = true;
  return S_OK;
}

HRESULT Keldarion::Initiate() {
  if (IsSimulating()) return S_OK;
  // Until the new acquisition has started, no buffer holds one.
  ForgetAcquisition();
  // Only the cards that will start are asked for their record and given a
  // buffer: a card that stays idle may well enable no channel. Every record
  // is read and judged before any buffer is taken.
  const ULONG cards = StartedCards();
  const ULONG count = GetCardSession()->GetCardCount();
  std::array<AcquiredRecord, kMaxCards> records;
  for (ULONG card = 0; card < count; ++card) {
    if ((cards >> card & 1u) == 0) continue;
    if (const HRESULT hr = ReadStartingRecord(card, records[card]); FAILED(hr)) return hr;
  }
  for (ULONG card = 0; card < count; ++card) {
    if ((cards >> card & 1u) == 0) continue;
    if (const HRESULT hr = PrepareTransfer(card, records[card]); FAILED(hr)) return hr;
  }
  return StartAcquisition(cards);
}

HRESULT Keldarion::Abort() {
  if (IsSimulating()) return S_OK;
  if (FAILED(WriteCardParam32(GetCardSession()->GetMainCardHandle(), card_param::kCommand, card_command::kStop))) {
    return ReportCardError();
  }
  acquisitionAborted_ = true;
  return S_OK;
}

HRESULT Keldarion::Status(LONG* val) {
  if (!val) return NullOutput(*this);
  if (IsSimulating()) {
    *val = IviScopeAcquisitionStatusComplete;
    return S_OK;
  }
  LONG status = 0;
  if (const HRESULT hr = ReadCardStatus(status); FAILED(hr)) return hr;
  *val = (status & card_status::kComplete) != 0 ? IviScopeAcquisitionStatusComplete
                                                : IviScopeAcquisitionStatusInProgress;
  return S_OK;
}

HRESULT Keldarion::ReadCardStatus(LONG& status) {
  if (FAILED(ReadCardParam32(GetCardSession()->GetMainCardHandle(), card_param::kStatus, status))) {
    return ReportCardError();
  }
  return S_OK;
}

HRESULT Keldarion::IsWaveformElementInvalid(double Element, VARIANT_BOOL* val) {
  if (!val) return NullOutput(*this);
  *val = std::isnan(Element) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Keldarion::CheckAcquired(ULONG cardIndex, std::string& why) {
  why.clear();
  if (!acquisitionStarted_) {
    why = "No acquisition has been started";
    return S_OK;
  }
  if (!acquisitions_[cardIndex].started) {
    why = "Card " + std::to_string(cardIndex) + " took no part in the last acquisition";
    return S_OK;
  }
  LONG status = 0;
  if (const HRESULT hr = ReadCardParam32(GetCardSession()->GetCardHandle(cardIndex), card_param::kStatus, status);
      FAILED(hr)) {
    return hr;
  }
  if ((status & card_status::kComplete) == 0) {
    why = acquisitionAborted_ ? kAbortedBeforeCompletion : "The acquisition has not completed";
  }
  return S_OK;
}

// ---- The wait --------------------------------------------------------------------------

HRESULT Keldarion::WaitForAcquisitionComplete(LONG maxTimeMilliseconds) {
  // The simulated acquisition is always complete.
  if (IsSimulating()) return S_OK;
  const bool unlimited = maxTimeMilliseconds == IviScopeMaxTimeInfinite;
  const double limit = maxTimeMilliseconds / 1000.0;
  LARGE_INTEGER frequency{};
  LARGE_INTEGER start{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (;;) {
    LONG status = 0;
    if (const HRESULT hr = ReadCardStatus(status); FAILED(hr)) return hr;
    if ((status & card_status::kComplete) != 0) return S_OK;
    // The wait follows a start: a card that shows no running acquisition
    // has been stopped, by itself or outside this call, and will not
    // complete. Waiting on, without a limit, would hold the instrument's
    // lock for ever.
    if ((status & card_status::kRunningMask) == 0) return ReportCardError(kStoppedBeforeCompletion);
    // A Close or an Abort on another thread waits for this call's lock: the
    // wait gives way to it, with or without a limit.
    // Once closed, the instrument has no ErrorQuery to ask: the reason of a
    // Close goes with the error itself.
    if (const StopRequest stop = PendingStop(); stop == StopRequest::kClose) {
      return ReportCardErrorWithReason(kClosedBeforeCompletion);
    } else if (stop == StopRequest::kAbort) {
      return ReportCardError(kAbortedBeforeCompletion);
    }
    if (unlimited) continue;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const double elapsed =
        static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (elapsed >= limit) {
      return reporter_->ReportWithText(msg::kIoTimeout, u"Acquisition did not finish",
                                       FormatWide(u"maximum time of %d ms passed", maxTimeMilliseconds));
    }
  }
}

}  // namespace kd
