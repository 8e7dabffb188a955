// The IviScope functions of the IVI-C face that take a channel selector:
// channel configuration, probe sense, waveforms and measurements.
#include <initializer_list>
#include <string_view>

#include "Keldarion.h"
#include "capi/function_support.h"
#include "capi/waveform_copy.h"
#include "ivi/ivi_scope.h"
#include "platform/safearray_holder.h"

using namespace kd::capi;

namespace {

// A status and a copy-out's result: the first nonzero, except that a failed
// copy is never hidden behind a warning of the member.
ViStatus Combine(ViStatus status, ViStatus copied) {
  // Traced with w a warning (above zero) and e an error (below zero): (0, w) gives w, (w, 0) keeps
  // w, (w, e) gives e, and (e, anything) keeps e, so in the MinMax loop a failure of the first
  // copy is not replaced by the second copy's outcome.
  if (status == VI_SUCCESS || (status > 0 && copied < 0)) return copied;
  return status;
}

// A waveform member of the first channel: `call(measurement, arrays,
// initialX, xIncrement)` fills one array per destination in `destinations`
// (minimum first for the MinMax members).
template <class Call>
ViStatus WaveformFunction(ViSession vi, ViConstString channel, ViInt32 waveformSize,
                          std::initializer_list<ViReal64*> destinations, ViInt32* actualPoints, ViReal64* initialX,
                          ViReal64* xIncrement, Call&& call) {
  return GuardedStatus(vi, [&] {
    // All three outputs are checked before the channel is resolved, so a null pointer fails
    // without the driver member being called; the names given are the C parameters' own.
    if (const ViStatus status = RequireOutput(vi, actualPoints, "ActualPoints")) return status;
    if (const ViStatus status = RequireOutput(vi, initialX, "InitialX")) return status;
    if (const ViStatus status = RequireOutput(vi, xIncrement, "XIncrement")) return status;
    ComPtr<IIviScopeMeasurement> measurement;
    if (const ViStatus status = FirstChannel(vi, channel, &measurement)) return status;
    // One holder per array the member can return: a single-array member fills arrays[0] only, and
    // destinations may list no more entries than there are holders.
    SafeArrayHolder arrays[2];
    double firstX = 0.0;
    double increment = 0.0;
    ViStatus status = ConvertComStatus(vi, call(measurement.Get(), arrays, &firstX, &increment));
    // A member error returns before any copy, leaving every caller's buffer and output untouched;
    // a warning goes on and is kept by Combine unless a copy fails.
    if (status < 0) return status;
    const SafeArrayHolder* source = arrays;
    // source walks the holders in step with destinations, so for the MinMax members arrays[0] goes
    // to the minimum buffer and arrays[1] to the maximum one, each copy given the same
    // waveformSize and actualPoints.
    for (ViReal64* destination : destinations) {
      status = Combine(status, CopyWaveform((source++)->Get(), waveformSize, destination, actualPoints));
    }
    *initialX = firstX;
    *xIncrement = increment;
    // initialX and xIncrement were written even when a copy failed: only a member error returns
    // before them.
    return status;
  });
}

// A number read from the first channel, as its interface Interface, into
// *out.
template <class Interface, class Call>
ViStatus FirstChannelValue(ViSession vi, ViConstString channel, ViReal64* out, std::string_view parameter,
                           Call&& call) {
  return GuardedStatus(vi, [&] {
    if (const ViStatus status = RequireOutput(vi, out, parameter)) return status;
    ComPtr<Interface> face;
    if (const ViStatus status = FirstChannel(vi, channel, &face)) return status;
    double value = 0.0;
    const ViStatus status = ConvertComStatus(vi, call(face.Get(), &value));
    // out is written only for success or a warning; after a member error the caller's variable
    // keeps what it held.
    if (status >= 0) *out = value;
    return status;
  });
}

}  // namespace

extern "C" {

// Channel configuration goes through CallEachChannel rather than FirstChannel, unlike the readers
// and waveform functions below, with all six settings passed in one Configure call per channel
// object it hands the lambda.
ViStatus _VI_FUNC Keldarion_ConfigureChannel(ViSession Vi, ViConstString Channel, ViReal64 Range, ViReal64 Offset,
                                             ViInt32 Coupling, ViReal64 ProbeAttenuation, ViBoolean Enabled) {
  return GuardedStatus(Vi, [&] {
    return CallEachChannel<IIviScopeChannel>(Vi, Channel, [&](IIviScopeChannel* f) {
      return f->Configure(Range, Offset, Coupling, ProbeAttenuation, ToVariantBool(Enabled));
    });
  });
}

ViStatus _VI_FUNC Keldarion_ConfigureChanCharacteristics(ViSession Vi, ViConstString Channel,
                                                         ViReal64 InputImpedance, ViReal64 MaxInputFrequency) {
  return GuardedStatus(Vi, [&] {
    return CallEachChannel<IIviScopeChannel>(Vi, Channel, [&](IIviScopeChannel* f) {
      return f->ConfigureCharacteristics(InputImpedance, MaxInputFrequency);
    });
  });
}

ViStatus _VI_FUNC Keldarion_AutoProbeSenseValue(ViSession Vi, ViConstString Channel,
                                                ViReal64* AutoProbeSenseValue) {
  // The parameter name passed along is the one used when AutoProbeSenseValue is null; the lambda
  // captures nothing, as ProbeSense takes no input.
  return FirstChannelValue<IIviScopeChannel>(
      Vi, Channel, AutoProbeSenseValue, "AutoProbeSenseValue",
      [](IIviScopeChannel* f, double* value) { return f->get_ProbeSense(value); });
}

ViStatus _VI_FUNC Keldarion_FetchWaveform(ViSession Vi, ViConstString Channel, ViInt32 WaveformSize,
                                          ViReal64 WaveformArray[], ViInt32* ActualPoints, ViReal64* InitialX,
                                          ViReal64* XIncrement) {
  // A one-entry destination list: only arrays[0] is filled by the member and copied into
  // WaveformArray.
  return WaveformFunction(Vi, Channel, WaveformSize, {WaveformArray}, ActualPoints, InitialX, XIncrement,
                          [&](IIviScopeMeasurement* f, SafeArrayHolder* arrays, double* x0, double* dx) {
                            return f->FetchWaveform(arrays[0].ReleaseAndGetAddressOf(), x0, dx);
                          });
}

ViStatus _VI_FUNC Keldarion_ReadWaveform(ViSession Vi, ViConstString Channel, ViInt32 WaveformSize,
                                         ViInt32 MaxTimeMilliseconds, ViReal64 WaveformArray[], ViInt32* ActualPoints,
                                         ViReal64* InitialX, ViReal64* XIncrement) {
  return WaveformFunction(Vi, Channel, WaveformSize, {WaveformArray}, ActualPoints, InitialX, XIncrement,
                          [&](IIviScopeMeasurement* f, SafeArrayHolder* arrays, double* x0, double* dx) {
                            // Reading differs from fetching only by MaxTimeMilliseconds, captured
                            // by reference and handed to the driver unchanged.
                            return f->ReadWaveform(MaxTimeMilliseconds, arrays[0].ReleaseAndGetAddressOf(), x0, dx);
                          });
}

ViStatus _VI_FUNC Keldarion_FetchMinMaxWaveform(ViSession Vi, ViConstString Channel, ViInt32 WaveformSize,
                                                ViReal64 MinWaveform[], ViReal64 MaxWaveform[],
                                                ViInt32* ActualPoints, ViReal64* InitialX, ViReal64* XIncrement) {
  // Minimum first: the order of this list must match arrays[0] and arrays[1] in the member call
  // below, or the buffers would be swapped.
  return WaveformFunction(Vi, Channel, WaveformSize, {MinWaveform, MaxWaveform}, ActualPoints, InitialX,
                          XIncrement, [&](IIviScopeMeasurement* f, SafeArrayHolder* arrays, double* x0, double* dx) {
                            return f->FetchWaveformMinMax(arrays[0].ReleaseAndGetAddressOf(),
                                                          arrays[1].ReleaseAndGetAddressOf(), x0, dx);
                          });
}

ViStatus _VI_FUNC Keldarion_ReadMinMaxWaveform(ViSession Vi, ViConstString Channel, ViInt32 WaveformSize,
                                               ViInt32 MaxTimeMilliseconds, ViReal64 MinWaveform[],
                                               ViReal64 MaxWaveform[], ViInt32* ActualPoints, ViReal64* InitialX,
                                               ViReal64* XIncrement) {
  return WaveformFunction(Vi, Channel, WaveformSize, {MinWaveform, MaxWaveform}, ActualPoints, InitialX,
                          XIncrement, [&](IIviScopeMeasurement* f, SafeArrayHolder* arrays, double* x0, double* dx) {
                            return f->ReadWaveformMinMax(MaxTimeMilliseconds, arrays[0].ReleaseAndGetAddressOf(),
                                                         arrays[1].ReleaseAndGetAddressOf(), x0, dx);
                          });
}

ViStatus _VI_FUNC Keldarion_FetchWaveformMeasurement(ViSession Vi, ViConstString Channel, ViInt32 MeasFunction,
                                                     ViReal64* Measurement) {
  // MeasFunction is handed to the driver unchanged; Measurement is also the parameter name
  // reported when the output is null.
  return FirstChannelValue<IIviScopeMeasurement>(
      Vi, Channel, Measurement, "Measurement",
      [&](IIviScopeMeasurement* f, double* value) { return f->FetchWaveformMeasurement(MeasFunction, value); });
}

ViStatus _VI_FUNC Keldarion_ReadWaveformMeasurement(ViSession Vi, ViConstString Channel, ViInt32 MeasFunction,
                                                    ViInt32 MaxTimeMilliseconds, ViReal64* Measurement) {
  return FirstChannelValue<IIviScopeMeasurement>(
      Vi, Channel, Measurement, "Measurement", [&](IIviScopeMeasurement* f, double* value) {
        // Same as the fetch above with the timeout added; the value reaches Measurement only when
        // the status is not an error.
        return f->ReadWaveformMeasurement(MeasFunction, MaxTimeMilliseconds, value);
      });
}

}  // extern "C"
