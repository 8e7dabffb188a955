// A channel's waveform: its samples taken out of its card's transfer buffer
// and scaled to volts, or a synthetic sine wave while simulating; and the
// read members, which acquire first.
//
// A fetch never passes off as a waveform what no acquisition wrote: a buffer
// of a card that did not acquire, a channel the card did not enable, a
// layout it cannot take apart, or a record that does not fit the buffer is a
// card error that says why. It takes the buffer apart with the record the
// card was started with, never with the card's settings of the moment.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "digitizer/keldarion_channel.h"
#include "digitizer/keldarion_driver.h"
#include "digitizer/sample_order.h"
#include "digitizer/sample_scaling.h"
#include "platform/safearray_holder.h"

namespace kd {
namespace {

// The largest code of the simulated instrument's samples.
constexpr LONG kSimulatedLargestCode = 32767;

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

// N points at S samples per second, P of them after the trigger.
void SetTimes(LONG points, LONG postTrigger, LONGLONG sampleRate, double* InitialX, double* XIncrement) {
  *XIncrement = 1.0 / static_cast<double>(sampleRate);
  // The time of the first point relative to the trigger: negative when the
  // record holds pre-trigger samples.
  *InitialX = (static_cast<double>(postTrigger) - points) * *XIncrement;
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
  const LONG points = settings.recordLength;
  SetTimes(points, points / 2, settings.sampleRate, InitialX, XIncrement);

  const double halfSpanMv = std::trunc(simulated_.range * 1000.0 * 0.5);
  const double scale = halfSpanMv / kSimulatedLargestCode;
  return MakeWaveform(points, WaveformArray, [&](double* out, ULONG count) {
    for (ULONG i = 0; i < count; ++i) out[i] = std::sin(i / 1024.0) * kSimulatedLargestCode * scale / 1000.0;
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

  // The record as the card was started with it, whatever was set since.
  const AcquiredRecord& record = driver.AcquiredRecordOf(card);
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
  const std::optional<SampleOrder> order = SampleOrderFor(record.sampleOrderMode, k);
  if (!order) {
    return driver.ReportCardError(CardText(card) + " acquired " + std::to_string(k) +
                                  " channels in sample order mode " + std::to_string(record.sampleOrderMode) +
                                  "; in a mode other than 0 and " + std::to_string(k) +
                                  ", the fetch takes apart only 2, 4, 8 or 16 channels");
  }

  IMyIoSession& session = *GetCardSession();
  const auto* samples = static_cast<const int16_t*>(session.GetTransferBuffer(handle, 0));
  const ULONGLONG length = session.GetTransferBufferLength(handle, 0);
  // The last sample read is at order[p] + (N - 1) k.
  const ULONGLONG first = (*order)[static_cast<std::size_t>(p)];
  // Initiate starts no card whose samples are of another size.
  const ULONGLONG needed = (first + static_cast<ULONGLONG>(record.points - 1) * k + 1) * kFetchedBytesPerSample;
  if (!samples || needed > length) {
    return driver.ReportCardError("The record of " + std::to_string(record.points) +
                                  " samples does not fit the transfer buffer of " + CardText(card));
  }
  SetTimes(record.points, record.postTrigger, record.sampleRate, InitialX, XIncrement);

  // Millivolts per code; the offset and the probe do not enter.
  const double scale = static_cast<double>(record.halfSpanMv[static_cast<std::size_t>(channel)]) / record.largestCode;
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
