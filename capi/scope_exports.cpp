// The IviScope functions of the IVI-C face that take no channel: acquisition,
// trigger, reference levels and the acquisition's control.
#include "Keldarion.h"
#include "capi/function_support.h"
#include "ivi/ivi_scope.h"

using namespace kd::capi;

namespace {

// One member of the driver's interface Interface, guarded.
template <class Interface, class Call>
ViStatus Configure(ViSession vi, Call&& call) {
  // CallDriver returns GetDriverInterface's nonzero status without calling the member, or else the
  // member's HRESULT through ConvertComStatus; GuardedStatus turns any exception into a status.
  return GuardedStatus(vi, [&] { return CallDriver<Interface>(vi, call); });
}

// The trigger members that take a source take it as a BSTR.
template <class Interface, class Call>
ViStatus ConfigureSource(ViSession vi, ViConstString source, Call&& call) {
  return GuardedStatus(vi, [&] {
    return CallDriver<Interface>(vi, [&](Interface* face) {
      // Made only after the interface was found, so a bad session is reported before any copy; a
      // failed copy throws std::bad_alloc, which GuardedStatus reports as IVI_ERROR_OUT_OF_MEMORY.
      const BStr text = ToBstr(source);
      // text lives until the member returns; a NULL source reaches the member as a null BSTR.
      return call(face, text.Get());
    });
  });
}

// Interface is named by the caller; Owner, Value and Out come from the getter and the output, so a
// getter of a base interface works too. The scope interfaces are not among kOutputsFollowHresult,
// so *out is written only when the converted status is not negative.
template <class Interface, class Owner, class Value, class Out>
ViStatus Read(ViSession vi, Out* out, std::string_view parameter, HRESULT (STDMETHODCALLTYPE Owner::*getter)(Value*)) {
  return GuardedStatus(vi, [&] { return ReadDriverValue<Interface>(vi, out, parameter, getter); });
}

}  // namespace

extern "C" {

// ---- Acquisition ---------------------------------------------------------------------------

ViStatus _VI_FUNC Keldarion_ConfigureAcquisitionRecord(ViSession Vi, ViReal64 TimePerRecord, ViInt32 MinNumPts,
                                                       ViReal64 AcquisitionStartTime) {
  // The three values reach the driver unchanged in one member call; no range is checked here, so
  // any refusal comes back as the member's HRESULT.
  return Configure<IIviScopeAcquisition>(
      Vi, [&](auto* f) { return f->ConfigureRecord(TimePerRecord, MinNumPts, AcquisitionStartTime); });
}

ViStatus _VI_FUNC Keldarion_ConfigureAcquisitionType(ViSession Vi, ViInt32 AcquisitionType) {
  return Configure<IIviScopeAcquisition>(Vi, [&](auto* f) { return f->put_Type(AcquisitionType); });
}

ViStatus _VI_FUNC Keldarion_ConfigureInterpolation(ViSession Vi, ViInt32 Interpolation) {
  return Configure<IIviScopeAcquisition>(Vi, [&](auto* f) { return f->put_Interpolation(Interpolation); });
}

ViStatus _VI_FUNC Keldarion_ConfigureNumAverages(ViSession Vi, ViInt32 NumAverages) {
  return Configure<IIviScopeAcquisition>(Vi, [&](auto* f) { return f->put_NumberOfAverages(NumAverages); });
}

ViStatus _VI_FUNC Keldarion_ConfigureNumEnvelopes(ViSession Vi, ViInt32 NumEnvelopes) {
  return Configure<IIviScopeAcquisition>(Vi, [&](auto* f) { return f->put_NumberOfEnvelopes(NumEnvelopes); });
}

// The C name reads the acquisition's RecordLength property; ToCValue passes the LONG on as a
// ViInt32.
ViStatus _VI_FUNC Keldarion_ActualRecordLength(ViSession Vi, ViInt32* ActualRecordLength) {
  return Read<IIviScopeAcquisition>(Vi, ActualRecordLength, "ActualRecordLength",
                                    &IIviScopeAcquisition::get_RecordLength);
}

// A null SampleRate is reported as a null pointer before the session is looked up.
ViStatus _VI_FUNC Keldarion_SampleRate(ViSession Vi, ViReal64* SampleRate) {
  return Read<IIviScopeAcquisition>(Vi, SampleRate, "SampleRate", &IIviScopeAcquisition::get_SampleRate);
}

ViStatus _VI_FUNC Keldarion_SampleMode(ViSession Vi, ViInt32* SampleMode) {
  return Read<IIviScopeAcquisition>(Vi, SampleMode, "SampleMode", &IIviScopeAcquisition::get_SampleMode);
}

// ---- Trigger ----------------------------------------------------------------------------

ViStatus _VI_FUNC Keldarion_ConfigureTrigger(ViSession Vi, ViInt32 TriggerType, ViReal64 Holdoff) {
  return Configure<IIviScopeTrigger>(Vi, [&](auto* f) { return f->Configure(TriggerType, Holdoff); });
}

ViStatus _VI_FUNC Keldarion_ConfigureTriggerCoupling(ViSession Vi, ViInt32 Coupling) {
  return Configure<IIviScopeTrigger>(Vi, [&](auto* f) { return f->put_Coupling(Coupling); });
}

ViStatus _VI_FUNC Keldarion_ConfigureTriggerModifier(ViSession Vi, ViInt32 TriggerModifier) {
  return Configure<IIviScopeTrigger>(Vi, [&](auto* f) { return f->put_Modifier(TriggerModifier); });
}

// ToVariantBool maps any nonzero ViBoolean to VARIANT_TRUE, so 2 turns continuous acquisition on
// just as 1 does.
ViStatus _VI_FUNC Keldarion_ConfigureInitiateContinuous(ViSession Vi, ViBoolean ContinuousAcquisition) {
  return Configure<IIviScopeTrigger>(
      Vi, [&](auto* f) { return f->put_Continuous(ToVariantBool(ContinuousAcquisition)); });
}

// Source is handed on as a BSTR converted from the caller's ANSI code page; Level and Slope go to
// the same Configure call.
ViStatus _VI_FUNC Keldarion_ConfigureEdgeTriggerSource(ViSession Vi, ViConstString Source, ViReal64 Level,
                                                       ViInt32 Slope) {
  return ConfigureSource<IIviScopeTriggerEdge>(
      Vi, Source, [&](auto* f, BSTR source) { return f->Configure(source, Level, Slope); });
}

ViStatus _VI_FUNC Keldarion_ConfigureGlitchTriggerSource(ViSession Vi, ViConstString Source, ViReal64 Level,
                                                         ViReal64 Width, ViInt32 Polarity, ViInt32 Condition) {
  return ConfigureSource<IIviScopeTriggerGlitch>(
      Vi, Source, [&](auto* f, BSTR source) { return f->Configure(source, Level, Width, Polarity, Condition); });
}

ViStatus _VI_FUNC Keldarion_ConfigureRuntTriggerSource(ViSession Vi, ViConstString Source, ViReal64 ThresholdLow,
                                                       ViReal64 ThresholdHigh, ViInt32 Polarity) {
  return ConfigureSource<IIviScopeTriggerRunt>(
      Vi, Source, [&](auto* f, BSTR source) { return f->Configure(source, ThresholdLow, ThresholdHigh, Polarity); });
}

ViStatus _VI_FUNC Keldarion_ConfigureTVTriggerSource(ViSession Vi, ViConstString Source, ViInt32 SignalFormat,
                                                     ViInt32 Event, ViInt32 Polarity) {
  return ConfigureSource<IIviScopeTriggerTv>(
      Vi, Source, [&](auto* f, BSTR source) { return f->Configure(source, SignalFormat, Event, Polarity); });
}

// Sets only the TV trigger's line number; the source, format, event and polarity go through
// Keldarion_ConfigureTVTriggerSource.
ViStatus _VI_FUNC Keldarion_ConfigureTVTriggerLineNumber(ViSession Vi, ViInt32 LineNumber) {
  return Configure<IIviScopeTriggerTv>(Vi, [&](auto* f) { return f->put_LineNumber(LineNumber); });
}

ViStatus _VI_FUNC Keldarion_ConfigureWidthTriggerSource(ViSession Vi, ViConstString Source, ViReal64 Level,
                                                        ViReal64 ThresholdLow, ViReal64 ThresholdHigh,
                                                        ViInt32 Polarity, ViInt32 Condition) {
  return ConfigureSource<IIviScopeTriggerWidth>(Vi, Source, [&](auto* f, BSTR source) {
    return f->Configure(source, Level, ThresholdLow, ThresholdHigh, Polarity, Condition);
  });
}

ViStatus _VI_FUNC Keldarion_ConfigureAcLineTriggerSlope(ViSession Vi, ViInt32 Slope) {
  return Configure<IIviScopeTriggerAcLine>(Vi, [&](auto* f) { return f->put_Slope(Slope); });
}

// Low, Mid and High pass unchanged in that order; no ordering between them is checked here.
ViStatus _VI_FUNC Keldarion_ConfigureRefLevels(ViSession Vi, ViReal64 Low, ViReal64 Mid, ViReal64 High) {
  return Configure<IIviScopeReferenceLevel>(Vi, [&](auto* f) { return f->Configure(Low, Mid, High); });
}

// ---- Channels and the acquisition's control ------------------------------------------------------

ViStatus _VI_FUNC Keldarion_GetChannelName(ViSession Vi, ViInt32 Index, ViInt32 BufferSize, ViChar Name[]) {
  // Name has no null check here, because CopyToIviBuffer applies the IVI buffer rules. When the
  // member returns a warning, the name is still copied but the warning stays the status; after
  // plain success the copy's result is returned.
  return GuardedStatus(Vi, [&] {
    return ReadDriverText<IIviScopeChannels>(
        Vi, BufferSize, Name, [&](IIviScopeChannels* f, BSTR* text) { return f->get_Name(Index, text); });
  });
}

ViStatus _VI_FUNC Keldarion_InitiateAcquisition(ViSession Vi) {
  return Configure<IIviScopeMeasurements>(Vi, [](auto* f) { return f->Initiate(); });
}

ViStatus _VI_FUNC Keldarion_Abort(ViSession Vi) {
  return Configure<IIviScopeMeasurements>(Vi, [](auto* f) { return f->Abort(); });
}

// The Status member has the getter shape HRESULT(Value*), so Read can take it even though it is
// not a get_ property.
ViStatus _VI_FUNC Keldarion_AcquisitionStatus(ViSession Vi, ViInt32* Status) {
  return Read<IIviScopeMeasurements>(Vi, Status, "Status", &IIviScopeMeasurements::Status);
}

ViStatus _VI_FUNC Keldarion_AutoSetup(ViSession Vi) {
  return Configure<IIviScopeMeasurements>(Vi, [](auto* f) { return f->AutoSetup(); });
}

ViStatus _VI_FUNC Keldarion_IsInvalidWfmElement(ViSession Vi, ViReal64 ElementValue, ViBoolean* IsInvalid) {
  // Written out by hand because the member takes an input value before its output; the steps
  // follow ReadDriverValue's order.
  return GuardedStatus(Vi, [&] {
    // The null pointer is answered before the session is looked up.
    if (const ViStatus status = RequireOutput(Vi, IsInvalid, "IsInvalid")) return status;
    ComPtr<IIviScopeMeasurements> measurements;
    if (const ViStatus status = GetDriverInterface(Vi, &measurements)) return status;
    // Starts as VARIANT_FALSE, so a member that returns without writing it still leaves a defined
    // value.
    VARIANT_BOOL invalid = VARIANT_FALSE;
    const ViStatus status = ConvertComStatus(Vi, measurements->IsWaveformElementInvalid(ElementValue, &invalid));
    // Same rule as Read for non-inherent interfaces: a warning still writes the answer, and an
    // error leaves *IsInvalid as it was.
    if (status >= 0) *IsInvalid = ToViBoolean(invalid);
    return status;
  });
}

}  // extern "C"
