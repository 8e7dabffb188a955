// A channel's waveform: its samples taken out of its card's transfer buffer
// and scaled to volts, or a synthetic sine wave while simulating; and the
// read members, which acquire first.
//
// A fetch never passes off as a waveform what no acquisition wrote: a buffer
// of a card that did not acquire, a channel the card did not enable, or a
// record that does not fit the buffer is a card error that says why.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "digitizer/card_calls.h"
#include "digitizer/card_parameters.h"
#include "digitizer/keldarion_channel.h"
#include "digitizer/keldarion_driver.h"
#include "digitizer/sample_order.h"
#include "digitizer/sample_scaling.h"
#include "platform/safearray_holder.h"

namespace kd {
namespace {

// The largest code of the simulated instrument's samples.
constexpr LONG kSimulatedLargestCode = 32767;
// The only sample width the fetch reads.
constexpr LONG kBytesPerSample = 2;

// What the fetch needs to know of a record.
struct RecordDescription {
  LONG points = 0;             // N: samples per channel
  ULONG enabledMask = 0;       // M
  double halfSpanMv = 0.0;     // R: the range, millivolts of half the span
  LONG largestCode = 0;        // F
  LONGLONG sampleRate = 0;     // S
  LONG postTrigger = 0;        // P
};

// A new array of `points` doubles (none for a count below 1), filled by
// `fill` with the array's data; stored in `out` only once it is complete.
template <class Fill>
HRESULT MakeWaveform(LONG points, SAFEARRAY** out, Fill&& fill) {
  const ULONG count = points > 0 ? static_cast<ULONG>(points) : 0;
  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_R8, 0, count));
  if (!array) return E_OUTOFMEMORY;
  {
    SafeArrayAccess access(array.Get());
    if (FAILED(access.Result())) return access.Result();
    fill(static_cast<double*>(access.Data()), count);
  }
  *out = array.Detach();
  return S_OK;
}

void SetTimes(const RecordDescription& record, double* InitialX, double* XIncrement) {
  *XIncrement = 1.0 / static_cast<double>(record.sampleRate);
  // The time of the first point relative to the trigger: negative when the
  // record holds pre-trigger samples.
  *InitialX = (static_cast<double>(record.postTrigger) - record.points) * *XIncrement;
}

std::string CardText(ULONG card) { return "Card " + std::to_string(card); }

}  // namespace

HRESULT KeldarionChannel::FetchWaveform(SAFEARRAY** WaveformArray, double* InitialX, double* XIncrement) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  IErrorReporter* reporter = GetErrorReporter();
  if (!WaveformArray) return reporter->ReportNullPointer(u"WaveformArray", u"");
  if (!InitialX) return reporter->ReportNullPointer(u"InitialX", u"");
  if (!XIncrement) return reporter->ReportNullPointer(u"XIncrement", u"");

  bool enabled = false;
  if (FAILED(GetEnabled(enabled)) || !enabled) return reporter->ReportChannelNotEnabled(u"");
  return driver->IsSimulating() ? FetchSimulated(*driver, WaveformArray, InitialX, XIncrement)
                                : FetchFromCard(*driver, WaveformArray, InitialX, XIncrement);
}

HRESULT KeldarionChannel::FetchSimulated(Keldarion& driver, SAFEARRAY** WaveformArray, double* InitialX,
                                         double* XIncrement) {
  const SimulatedSettings& settings = driver.Simulated();
  RecordDescription record;
  record.points = settings.recordLength;
  record.halfSpanMv = std::trunc(simulated_.range * 1000.0 * 0.5);
  record.largestCode = kSimulatedLargestCode;
  record.sampleRate = settings.sampleRate;
  record.postTrigger = record.points / 2;
  SetTimes(record, InitialX, XIncrement);

  const double scale = record.halfSpanMv / record.largestCode;
  return MakeWaveform(record.points, WaveformArray, [&](double* out, ULONG count) {
    for (ULONG i = 0; i < count; ++i) out[i] = std::sin(i / 1024.0) * record.largestCode * scale / 1000.0;
  });
}

HRESULT KeldarionChannel::FetchFromCard(Keldarion& driver, SAFEARRAY** WaveformArray, double* InitialX,
                                        double* XIncrement) {
  const LONG handle = CardHandle();
  const ULONG card = CardIndex();
  const LONG channel = ChannelInCard();

  std::string why;
  if (FAILED(driver.CheckAcquired(card, why))) return driver.ReportCardError();
  if (!why.empty()) return driver.ReportCardError(why);

  RecordDescription record;
  LONG enabledMask = 0;
  LONG halfSpanMv = 0;
  if (FAILED(ReadCardParam32(handle, card_param::kMemorySize, record.points)) ||
      FAILED(ReadCardParam32(handle, card_param::kEnabledChannelMask, enabledMask)) ||
      FAILED(ReadCardParam32(handle, card_param::ChannelRange(channel), halfSpanMv)) ||
      FAILED(ReadCardParam32(handle, card_param::kLargestSampleCode, record.largestCode)) ||
      FAILED(ReadCardParam64(handle, card_param::kSampleRate, record.sampleRate)) ||
      FAILED(ReadCardParam32(handle, card_param::kPostTrigger, record.postTrigger))) {
    return driver.ReportCardError();
  }
  record.enabledMask = static_cast<ULONG>(enabledMask);
  record.halfSpanMv = halfSpanMv;

  // The samples of a channel the card did not acquire would be another's.
  if ((record.enabledMask >> channel & 1u) == 0) {
    return driver.ReportCardError(CardText(card) + " did not acquire its channel " + std::to_string(channel));
  }
  const LONG k = std::popcount(record.enabledMask);
  const LONG p = std::popcount(record.enabledMask & ((1u << channel) - 1u));
  if (k > kMaxOrderedChannels) {
    return driver.ReportCardError(CardText(card) + " acquired " + std::to_string(k) +
                                  " channels; the fetch takes apart at most 16");
  }
  if (record.points < 0 || record.largestCode < 1 || record.sampleRate < 1) {
    return driver.ReportCardError(CardText(card) + " reports a record of " + std::to_string(record.points) +
                                  " samples, a largest code of " + std::to_string(record.largestCode) +
                                  " and a sample rate of " + std::to_string(record.sampleRate));
  }
  SampleOrder order{};
  if (FAILED(GetSampleOrder(handle, k, order))) return driver.ReportCardError();

  IMyIoSession& session = *GetCardSession();
  const auto* samples = static_cast<const int16_t*>(session.GetTransferBuffer(handle, 0));
  const ULONGLONG length = session.GetTransferBufferLength(handle, 0);
  if (driver.AcquiredBytesPerSample(card) != kBytesPerSample) {
    return driver.ReportCardError(CardText(card) + " delivered " +
                                  std::to_string(driver.AcquiredBytesPerSample(card)) +
                                  " bytes per sample; the fetch reads 2");
  }
  // The last sample read is at order[p] + (N - 1) k.
  const ULONGLONG first = order[static_cast<std::size_t>(p)];
  const ULONGLONG needed =
      record.points == 0 ? 0 : (first + static_cast<ULONGLONG>(record.points - 1) * k + 1) * kBytesPerSample;
  if (!samples || needed > length) {
    return driver.ReportCardError("The record of " + std::to_string(record.points) +
                                  " samples does not fit the transfer buffer of " + CardText(card));
  }
  SetTimes(record, InitialX, XIncrement);

  // Millivolts per code; the offset and the probe do not enter.
  const double scale = record.halfSpanMv / record.largestCode;
  return MakeWaveform(record.points, WaveformArray, [&](double* out, ULONG count) {
    ScaleSamples(samples + first, static_cast<std::size_t>(k), count, scale, out);
  });
}

// ---- Read members ----------------------------------------------------------------------

HRESULT KeldarionChannel::InitiateAndWait(Keldarion& driver, LONG maxTimeMilliseconds) {
  const HRESULT hr = driver.Initiate();
  return hr == S_OK ? driver.WaitForAcquisitionComplete(maxTimeMilliseconds) : hr;
}

HRESULT KeldarionChannel::ReadWaveform(LONG MaxTimeMilliseconds, SAFEARRAY** WaveformArray, double* InitialX,
                                       double* XIncrement) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  const HRESULT hr = InitiateAndWait(*driver, MaxTimeMilliseconds);
  return hr == S_OK ? FetchWaveform(WaveformArray, InitialX, XIncrement) : hr;
}

HRESULT KeldarionChannel::ReadWaveformMeasurement(LONG /*MeasFunction*/, LONG MaxTimeMilliseconds,
                                                  double* /*Measurement*/) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  const HRESULT hr = InitiateAndWait(*driver, MaxTimeMilliseconds);
  return hr == S_OK ? ReportNotSupportedMember(*this) : hr;
}

HRESULT KeldarionChannel::ReadWaveformMinMax(LONG MaxTimeMilliseconds, SAFEARRAY** /*MinWaveform*/,
                                             SAFEARRAY** /*MaxWaveform*/, double* /*InitialX*/,
                                             double* /*XIncrement*/) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  const HRESULT hr = InitiateAndWait(*driver, MaxTimeMilliseconds);
  return hr == S_OK ? ReportNotSupportedMember(*this) : hr;
}

}  // namespace kd
