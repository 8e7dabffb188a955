// The IviScope members that this driver does not support, as data: one row
// per implementation operation, with the parameter types of its COM member.
// Each reports message 9 with the display name of the current call, so an
// operation that several interfaces declare under one name serves them all.
//
// X(operation, (parameter types))
#pragma once

// Of the driver object.
#define KD_KELDARION_NOT_SUPPORTED(X)                                                \
  /* IIviScopeAcquisition */                                                         \
  X(get_NumberOfAverages, (LONG*))                                                   \
  X(put_NumberOfAverages, (LONG))                                                    \
  X(get_NumberOfEnvelopes, (LONG*))                                                  \
  X(put_NumberOfEnvelopes, (LONG))                                                   \
  X(get_Interpolation, (LONG*))                                                      \
  X(put_Interpolation, (LONG))                                                       \
  X(get_SampleMode, (LONG*))                                                         \
  /* IIviScopeMeasurements */                                                        \
  X(AutoSetup, ())                                                                   \
  /* IIviScopeReferenceLevel */                                                      \
  X(IIviScopeReferenceLevel_Configure, (double, double, double))                     \
  X(get_High, (double*))                                                             \
  X(put_High, (double))                                                              \
  X(get_Low, (double*))                                                              \
  X(put_Low, (double))                                                               \
  X(get_Mid, (double*))                                                              \
  X(put_Mid, (double))                                                               \
  /* IIviScopeTrigger */                                                             \
  X(get_Continuous, (VARIANT_BOOL*))                                                 \
  X(put_Continuous, (VARIANT_BOOL))                                                  \
  X(get_Modifier, (LONG*))                                                           \
  X(put_Modifier, (LONG))                                                            \
  /* IIviScopeTriggerAcLine */                                                       \
  X(IIviScopeTriggerAcLine_get_Slope, (LONG*))                                       \
  X(IIviScopeTriggerAcLine_put_Slope, (LONG))                                        \
  /* IIviScopeTriggerGlitch; condition also of the width trigger, polarity also   */ \
  /* of the runt, TV and width triggers                                          */ \
  X(IIviScopeTriggerGlitch_Configure, (BSTR, double, double, LONG, LONG))            \
  X(get_condition, (LONG*))                                                          \
  X(put_condition, (LONG))                                                           \
  X(get_polarity, (LONG*))                                                           \
  X(put_polarity, (LONG))                                                            \
  X(get_Width, (double*))                                                            \
  X(put_Width, (double))                                                             \
  /* IIviScopeTriggerRunt, and the thresholds of the width trigger */                \
  X(get_ThresholdHigh, (double*))                                                    \
  X(put_ThresholdHigh, (double))                                                     \
  X(get_ThresholdLow, (double*))                                                     \
  X(put_ThresholdLow, (double))                                                      \
  /* IIviScopeTriggerTv */                                                           \
  X(get_LineNumber, (LONG*))                                                         \
  X(put_LineNumber, (LONG))                                                          \
  X(get_Event, (LONG*))                                                              \
  X(put_Event, (LONG))                                                               \
  X(get_SignalFormat, (LONG*))                                                       \
  X(put_SignalFormat, (LONG))

// Of a channel object.
#define KD_KELDARION_CHANNEL_NOT_SUPPORTED(X)                           \
  /* IIviScopeMeasurement */                                            \
  X(FetchWaveformMeasurement, (LONG, double*))                          \
  X(FetchWaveformMinMax, (SAFEARRAY**, SAFEARRAY**, double*, double*)) \
  /* IIviScopeChannel */                                                \
  X(get_ProbeSense, (double*))

#define KD_DECLARE_NOT_SUPPORTED(operation, parameters) virtual HRESULT operation parameters;
