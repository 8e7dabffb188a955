// The IviScope class interfaces and enumerations. Identifiers, vtable orders
// and enumeration values are those of the IVI Foundation's IviScope type
// library; clients call the members by slot number, so the order of the
// declarations below is binary contract. Enumerated values travel through the
// interfaces as LONG.
#pragma once

#include "ivi/ivi_driver.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"

// ---- Enumerations ----------------------------------------------------------

enum IviScopeAcquisitionTypeEnum : LONG {
  // Each enumeration is based on LONG, so its values fit the LONG parameters unchanged; these five
  // run 0 to 4 and go through IIviScopeAcquisition::put_Type and get_Type.
  IviScopeAcquisitionTypeNormal = 0,
  IviScopeAcquisitionTypePeakDetect = 1,
  IviScopeAcquisitionTypeHiRes = 2,
  IviScopeAcquisitionTypeEnvelope = 3,
  IviScopeAcquisitionTypeAverage = 4,
};

// This is the only enumeration here with a negative member: Unknown is -1, so code that stores the
// value unsigned or tests it as a boolean would misread it. IIviScopeMeasurements::Status hands it
// back as a LONG.
enum IviScopeAcquisitionStatusEnum : LONG {
  IviScopeAcquisitionStatusUnknown = -1,
  IviScopeAcquisitionStatusInProgress = 0,
  IviScopeAcquisitionStatusComplete = 1,
};

// IIviScopeAcquisition has get_SampleMode but no put, so these values are only read.
enum IviScopeSampleModeEnum : LONG {
  IviScopeSampleModeRealTime = 0,
  IviScopeSampleModeEquivalentTime = 1,
};

// These start at 1, so a zero-initialised LONG is not a valid interpolation.
enum IviScopeInterpolationEnum : LONG {
  IviScopeInterpolationNone = 1,
  IviScopeInterpolationSineX = 2,
  IviScopeInterpolationLinear = 3,
};

// Special values of MaxTimeMilliseconds: return at once, or never time out.
inline constexpr LONG IviScopeMaxTimeImmediate = 0;
// These are constants, not enumerators, because they share the LONG MaxTimeMilliseconds parameter
// of the three Read methods of IIviScopeMeasurement with ordinary millisecond counts; -1 keeps its
// meaning only while the value stays signed.
inline constexpr LONG IviScopeMaxTimeInfinite = -1;

// AC and DC have the same numbers, 0 and 1, as in IviScopeTriggerCouplingEnum, but Ground (2) has
// no trigger counterpart, so vertical and trigger couplings cannot be passed to each other freely.
enum IviScopeVerticalCouplingEnum : LONG {
  IviScopeVerticalCouplingAC = 0,
  IviScopeVerticalCouplingDC = 1,
  IviScopeVerticalCouplingGround = 2,
};

// Twenty contiguous values, 0 to 19, passed as the LONG MeasFunction of FetchWaveformMeasurement
// and ReadWaveformMeasurement.
enum IviScopeMeasurementEnum : LONG {
  IviScopeMeasurementRiseTime = 0,
  IviScopeMeasurementFallTime = 1,
  IviScopeMeasurementFrequency = 2,
  IviScopeMeasurementPeriod = 3,
  IviScopeMeasurementVoltageRMS = 4,
  IviScopeMeasurementVoltagePeakToPeak = 5,
  IviScopeMeasurementVoltageMax = 6,
  IviScopeMeasurementVoltageMin = 7,
  IviScopeMeasurementVoltageHigh = 8,
  IviScopeMeasurementVoltageLow = 9,
  IviScopeMeasurementVoltageAverage = 10,
  IviScopeMeasurementWidthNegative = 11,
  IviScopeMeasurementWidthPositive = 12,
  IviScopeMeasurementDutyCycleNegative = 13,
  IviScopeMeasurementDutyCyclePositive = 14,
  IviScopeMeasurementAmplitude = 15,
  IviScopeMeasurementVoltageCycleRMS = 16,
  IviScopeMeasurementVoltageCycleAverage = 17,
  IviScopeMeasurementOvershoot = 18,
  IviScopeMeasurementPreshoot = 19,
};

// Values run 1 to 7 and go to IIviScopeTrigger::Configure and put_Type. Six of the types have a
// sub-interface on IIviScopeTrigger (AcLine, Edge, Glitch, Runt, TV, Width); Immediate has none.
enum IviScopeTriggerTypeEnum : LONG {
  IviScopeTriggerEdge = 1,
  IviScopeTriggerWidth = 2,
  IviScopeTriggerRunt = 3,
  IviScopeTriggerGlitch = 4,
  IviScopeTriggerTV = 5,
  IviScopeTriggerImmediate = 6,
  IviScopeTriggerACLine = 7,
};

// 2 is not an IVI trigger coupling.
enum IviScopeTriggerCouplingEnum : LONG {
  IviScopeTriggerCouplingAC = 0,
  IviScopeTriggerCouplingDC = 1,
  IviScopeTriggerCouplingHFReject = 3,
  IviScopeTriggerCouplingLFReject = 4,
  // There are five members spread over 0 to 5, so a check of 0 <= v <= 5 alone would still let 2
  // through.
  IviScopeTriggerCouplingNoiseReject = 5,
};

// The values start at 1, so 0 is not a modifier.
enum IviScopeTriggerModifierEnum : LONG {
  IviScopeTriggerModifierNone = 1,
  IviScopeTriggerModifierAuto = 2,
  IviScopeTriggerModifierAutoLevel = 3,
};

// These are used by the edge trigger, where Negative is 0 and Positive is 1;
// IviScopeACLineSlopeEnum gives Positive 1 and Negative 2. An edge slope copied to
// IIviScopeTriggerAcLine::put_Slope keeps its meaning only for Positive: 0 is no AC-line slope.
enum IviScopeTriggerSlopeEnum : LONG {
  IviScopeTriggerSlopeNegative = 0,
  IviScopeTriggerSlopePositive = 1,
};

// Either (3) has no counterpart in the edge slope enumeration.
enum IviScopeACLineSlopeEnum : LONG {
  IviScopeACLineSlopePositive = 1,
  IviScopeACLineSlopeNegative = 2,
  IviScopeACLineSlopeEither = 3,
};

// Glitch, runt and width polarity all use 1, 2 and 3 for Positive, Negative and Either; TV
// polarity stops at 2 and has no Either.
enum IviScopeGlitchPolarityEnum : LONG {
  IviScopeGlitchPolarityPositive = 1,
  IviScopeGlitchPolarityNegative = 2,
  IviScopeGlitchPolarityEither = 3,
};

// The numbers match IviScopeWidthConditionEnum but not the meanings: 1 is LessThan here and Within
// there, so each trigger's condition must come from its own enumeration.
enum IviScopeGlitchConditionEnum : LONG {
  IviScopeGlitchConditionLessThan = 1,
  IviScopeGlitchConditionGreaterThan = 2,
};

enum IviScopeRuntPolarityEnum : LONG {
  IviScopeRuntPolarityPositive = 1,
  IviScopeRuntPolarityNegative = 2,
  IviScopeRuntPolarityEither = 3,
};

// Values run 1 to 3 and go through IIviScopeTriggerTv::Configure and put_SignalFormat.
enum IviScopeTVSignalFormatEnum : LONG {
  IviScopeTVSignalFormatNTSC = 1,
  IviScopeTVSignalFormatPAL = 2,
  IviScopeTVSignalFormatSECAM = 3,
};

// IIviScopeTriggerTv::Configure takes no line number, so the line for LineNumber (5) is set
// through put_LineNumber.
enum IviScopeTVTriggerEventEnum : LONG {
  IviScopeTVTriggerEventField1 = 1,
  IviScopeTVTriggerEventField2 = 2,
  IviScopeTVTriggerEventAnyField = 3,
  IviScopeTVTriggerEventAnyLine = 4,
  IviScopeTVTriggerEventLineNumber = 5,
};

// TV polarity has only two members; Either (3), which is valid for glitch, runt and width, is not
// one of them.
enum IviScopeTVTriggerPolarityEnum : LONG {
  IviScopeTVTriggerPolarityPositive = 1,
  IviScopeTVTriggerPolarityNegative = 2,
};

enum IviScopeWidthPolarityEnum : LONG {
  IviScopeWidthPolarityPositive = 1,
  IviScopeWidthPolarityNegative = 2,
  IviScopeWidthPolarityEither = 3,
};

// Within and Outside are passed as the LONG condition of IIviScopeTriggerWidth.
enum IviScopeWidthConditionEnum : LONG {
  IviScopeWidthConditionWithin = 1,
  IviScopeWidthConditionOutside = 2,
};

// ---- Interface identifiers -------------------------------------------------

struct IIviScopeAcquisition;
// These forward declarations let interfaces above their definitions name them:
// IIviScopeChannels::get_Item returns IIviScopeChannel and IIviScopeMeasurements::get_Item returns
// IIviScopeMeasurement, both defined at the end.
struct IIviScopeChannel;
struct IIviScopeChannels;
struct IIviScopeMeasurement;
struct IIviScopeMeasurements;
struct IIviScopeReferenceLevel;
struct IIviScopeTrigger;
struct IIviScopeTriggerAcLine;
struct IIviScopeTriggerEdge;
struct IIviScopeTriggerGlitch;
struct IIviScopeTriggerRunt;
struct IIviScopeTriggerTv;
struct IIviScopeTriggerWidth;

// The fourteen IIDs share every field but the first, which runs from 0x47ED524C to 0x47ED5259. A
// slip in that field still compiles but no longer matches the type library's identifier. The
// numbering follows neither the declaration order below nor the alphabet.
inline constexpr IID IID_IIviScope{
    0x47ED524C, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeAcquisition{
    0x47ED524D, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeChannels{
    0x47ED524E, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeChannel{
    0x47ED524F, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeReferenceLevel{
    0x47ED5250, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeMeasurements{
    0x47ED5251, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeMeasurement{
    0x47ED5252, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeTrigger{
    0x47ED5253, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeTriggerAcLine{
    0x47ED5254, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeTriggerEdge{
    0x47ED5255, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeTriggerGlitch{
    0x47ED5256, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeTriggerRunt{
    0x47ED5257, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeTriggerTv{
    0x47ED5258, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviScopeTriggerWidth{
    0x47ED5259, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};

// ---- Driver object ---------------------------------------------------------

// The class root: the six IIviDriver members, then the class's sub-interfaces.
struct IIviScope : IIviDriver {
  // IUnknown's three slots and IIviDriver's six come first, so get_Acquisition is slot 9 counting
  // from 0.
  virtual HRESULT STDMETHODCALLTYPE get_Acquisition(IIviScopeAcquisition** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Channels(IIviScopeChannels** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Measurements(IIviScopeMeasurements** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReferenceLevel(IIviScopeReferenceLevel** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Trigger(IIviScopeTrigger** val) = 0;
};

struct IIviScopeAcquisition : IUnknown {
  // Its parameters pair with three properties that also have their own get/put pairs below:
  // TimePerRecord, NumberOfPointsMin (as MinNumPts) and StartTime (as AcquisitionStartTime).
  virtual HRESULT STDMETHODCALLTYPE ConfigureRecord(double TimePerRecord, LONG MinNumPts,
                                                    double AcquisitionStartTime) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumberOfAverages(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NumberOfAverages(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumberOfEnvelopes(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NumberOfEnvelopes(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Interpolation(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Interpolation(LONG val) = 0;
  // RecordLength, SampleMode and SampleRate have only a get. The member order is neither
  // alphabetical nor grouped by kind, and it must stay exactly as written.
  virtual HRESULT STDMETHODCALLTYPE get_RecordLength(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SampleMode(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SampleRate(double* val) = 0;
  // Type carries IviScopeAcquisitionTypeEnum values as a LONG.
  virtual HRESULT STDMETHODCALLTYPE get_Type(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Type(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumberOfPointsMin(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NumberOfPointsMin(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StartTime(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StartTime(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TimePerRecord(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TimePerRecord(double val) = 0;
};

// The channels as waveform sources, and the acquisition's control.
struct IIviScopeMeasurements : IUnknown {
  // Item comes before Count and Name, as in IIviScopeChannels but not IKeldarionChannels, which
  // starts with Count.
  virtual HRESULT STDMETHODCALLTYPE get_Item(BSTR Name, IIviScopeMeasurement** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Name(LONG Index, BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initiate() = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE AutoSetup() = 0;
  // Status is a method, not a get_ property. Its LONG is read against
  // IviScopeAcquisitionStatusEnum, which includes -1.
  virtual HRESULT STDMETHODCALLTYPE Status(LONG* val) = 0;
  // Element is a double, the element type of the waveform arrays, not a LONG position.
  virtual HRESULT STDMETHODCALLTYPE IsWaveformElementInvalid(double Element, VARIANT_BOOL* val) = 0;
};

struct IIviScopeChannels : IUnknown {
  // Both collections take a BSTR name in get_Item and a LONG index in get_Name.
  virtual HRESULT STDMETHODCALLTYPE get_Item(BSTR Name, IIviScopeChannel** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Name(LONG Index, BSTR* val) = 0;
};

// Properties list each get before its put.
struct IIviScopeReferenceLevel : IUnknown {
  // Configure takes Low, Mid, High, while the properties that follow are listed High, Low, Mid;
  // the two orders differ and neither may be changed.
  virtual HRESULT STDMETHODCALLTYPE Configure(double Low, double Mid, double High) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_High(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_High(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Low(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Low(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Mid(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Mid(double val) = 0;
};

// ---- Trigger ---------------------------------------------------------------
// Unlike the other IviScope interfaces, the trigger interfaces list each
// property's put before its get.

struct IIviScopeTrigger : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Configure(LONG Type, double Holdoff) = 0;
  // Because puts come first, put_Continuous fills the slot that a get would take elsewhere; with
  // IUnknown's three slots and Configure, it is slot 4 counting from 0.
  virtual HRESULT STDMETHODCALLTYPE put_Continuous(VARIANT_BOOL val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Continuous(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Coupling(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Coupling(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Level(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Level(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Modifier(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Modifier(LONG* val) = 0;
  // Every trigger sub-interface except IIviScopeTriggerAcLine has a Configure that takes its own
  // Source BSTR beside this one.
  virtual HRESULT STDMETHODCALLTYPE put_Source(BSTR val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Holdoff(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Holdoff(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Type(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Type(LONG* val) = 0;
  // The sub-interface getters follow all the properties. The getter is get_TV while the interface
  // it returns is IIviScopeTriggerTv.
  virtual HRESULT STDMETHODCALLTYPE get_AcLine(IIviScopeTriggerAcLine** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Edge(IIviScopeTriggerEdge** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Glitch(IIviScopeTriggerGlitch** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Runt(IIviScopeTriggerRunt** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TV(IIviScopeTriggerTv** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(IIviScopeTriggerWidth** val) = 0;
};

struct IIviScopeTriggerAcLine : IUnknown {
  // This interface has no Configure, only the slope, which takes IviScopeACLineSlopeEnum values
  // and not IviScopeTriggerSlopeEnum values.
  virtual HRESULT STDMETHODCALLTYPE put_Slope(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Slope(LONG* val) = 0;
};

struct IIviScopeTriggerEdge : IUnknown {
  // Level and Source have no properties of their own here; they are reached through
  // IIviScopeTrigger::put_Level and put_Source. Slope takes IviScopeTriggerSlopeEnum values.
  virtual HRESULT STDMETHODCALLTYPE Configure(BSTR Source, double Level, LONG Slope) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Slope(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Slope(LONG* val) = 0;
};

// The lower-case polarity and condition are the type library's own spelling.
struct IIviScopeTriggerGlitch : IUnknown {
  // polarity takes IviScopeGlitchPolarityEnum values and condition takes
  // IviScopeGlitchConditionEnum values; Level exists only as a parameter here and as
  // IIviScopeTrigger's Level.
  virtual HRESULT STDMETHODCALLTYPE Configure(BSTR Source, double Level, double Width, LONG polarity,
                                              LONG condition) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_condition(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_condition(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_polarity(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_polarity(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Width(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(double* val) = 0;
};

struct IIviScopeTriggerRunt : IUnknown {
  // Configure takes ThresholdLow before ThresholdHigh, but the properties below list High before
  // Low.
  virtual HRESULT STDMETHODCALLTYPE Configure(BSTR Source, double ThresholdLow, double ThresholdHigh,
                                              LONG polarity) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_polarity(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_polarity(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ThresholdHigh(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ThresholdHigh(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ThresholdLow(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ThresholdLow(double* val) = 0;
};

struct IIviScopeTriggerTv : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Configure(BSTR Source, LONG SignalFormat, LONG Event, LONG polarity) = 0;
  // LineNumber has no Configure parameter, so this pair is the only way to set it.
  virtual HRESULT STDMETHODCALLTYPE put_LineNumber(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LineNumber(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Event(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Event(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_polarity(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_polarity(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SignalFormat(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SignalFormat(LONG* val) = 0;
};

struct IIviScopeTriggerWidth : IUnknown {
  // Configure takes Level, ThresholdLow, ThresholdHigh, polarity, condition. Unlike the runt
  // interface, the properties list ThresholdLow before ThresholdHigh.
  virtual HRESULT STDMETHODCALLTYPE Configure(BSTR Source, double Level, double ThresholdLow,
                                              double ThresholdHigh, LONG polarity, LONG condition) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_condition(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_condition(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_polarity(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_polarity(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ThresholdLow(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ThresholdLow(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ThresholdHigh(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ThresholdHigh(double* val) = 0;
};

// ---- Channel object --------------------------------------------------------

// Waveforms come back as new one-dimensional SAFEARRAYs of double that the
// caller destroys.
struct IIviScopeMeasurement : IUnknown {
  // Element i lies at InitialX + i * XIncrement; with InitialX -0.001 and XIncrement 1e-6, element
  // 500 lies at -0.0005.
  virtual HRESULT STDMETHODCALLTYPE FetchWaveform(SAFEARRAY** WaveformArray, double* InitialX,
                                                  double* XIncrement) = 0;
  // MeasFunction takes IviScopeMeasurementEnum values 0 to 19.
  virtual HRESULT STDMETHODCALLTYPE FetchWaveformMeasurement(LONG MeasFunction, double* Measurement) = 0;
  // The min and max arrays share one InitialX and XIncrement, so element i of each lies at the
  // same x.
  virtual HRESULT STDMETHODCALLTYPE FetchWaveformMinMax(SAFEARRAY** MinWaveform, SAFEARRAY** MaxWaveform,
                                                        double* InitialX, double* XIncrement) = 0;
  // Each Read method takes MaxTimeMilliseconds (0 and -1 are special, see IviScopeMaxTimeImmediate
  // and IviScopeMaxTimeInfinite). It comes first here, but second in ReadWaveformMeasurement,
  // after MeasFunction.
  virtual HRESULT STDMETHODCALLTYPE ReadWaveform(LONG MaxTimeMilliseconds, SAFEARRAY** WaveformArray,
                                                 double* InitialX, double* XIncrement) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadWaveformMeasurement(LONG MeasFunction, LONG MaxTimeMilliseconds,
                                                            double* Measurement) = 0;
  // This is the widest member, with five parameters, and both arrays come back as new SAFEARRAYs
  // for the caller to destroy.
  virtual HRESULT STDMETHODCALLTYPE ReadWaveformMinMax(LONG MaxTimeMilliseconds, SAFEARRAY** MinWaveform,
                                                       SAFEARRAY** MaxWaveform, double* InitialX,
                                                       double* XIncrement) = 0;
};

// Vertical settings of one channel; properties list each get before its put.
struct IIviScopeChannel : IUnknown {
  // Coupling takes IviScopeVerticalCouplingEnum values. Enabled is a VARIANT_BOOL, whose true
  // value is VARIANT_TRUE (-1), not 1.
  virtual HRESULT STDMETHODCALLTYPE Configure(double Range, double Offset, LONG Coupling,
                                              double ProbeAttenuation, VARIANT_BOOL Enabled) = 0;
  // Its two parameters pair with the InputImpedance and InputFrequencyMax properties below.
  virtual HRESULT STDMETHODCALLTYPE ConfigureCharacteristics(double InputImpedance,
                                                             double InputFrequencyMax) = 0;
  // ProbeSense has only a get and sits ahead of the other properties, which follow in alphabetical
  // order of name.
  virtual HRESULT STDMETHODCALLTYPE get_ProbeSense(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Coupling(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Coupling(LONG val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InputFrequencyMax(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_InputFrequencyMax(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InputImpedance(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_InputImpedance(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Offset(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Offset(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProbeAttenuation(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ProbeAttenuation(double val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Range(double* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Range(double val) = 0;
};

// There are fourteen lines for the fourteen IIDs above, each pairing an interface with the
// constant of its own name.
KD_DECLARE_IID(IIviScope, IID_IIviScope);
KD_DECLARE_IID(IIviScopeAcquisition, IID_IIviScopeAcquisition);
KD_DECLARE_IID(IIviScopeMeasurements, IID_IIviScopeMeasurements);
KD_DECLARE_IID(IIviScopeChannels, IID_IIviScopeChannels);
KD_DECLARE_IID(IIviScopeReferenceLevel, IID_IIviScopeReferenceLevel);
KD_DECLARE_IID(IIviScopeTrigger, IID_IIviScopeTrigger);
KD_DECLARE_IID(IIviScopeTriggerAcLine, IID_IIviScopeTriggerAcLine);
KD_DECLARE_IID(IIviScopeTriggerEdge, IID_IIviScopeTriggerEdge);
KD_DECLARE_IID(IIviScopeTriggerGlitch, IID_IIviScopeTriggerGlitch);
KD_DECLARE_IID(IIviScopeTriggerRunt, IID_IIviScopeTriggerRunt);
KD_DECLARE_IID(IIviScopeTriggerTv, IID_IIviScopeTriggerTv);
KD_DECLARE_IID(IIviScopeTriggerWidth, IID_IIviScopeTriggerWidth);
KD_DECLARE_IID(IIviScopeMeasurement, IID_IIviScopeMeasurement);
KD_DECLARE_IID(IIviScopeChannel, IID_IIviScopeChannel);
