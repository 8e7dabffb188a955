// KeldarionChannel: one input channel of the instrument, a repeated
// capability of the driver object. CKeldCommonChannel holds its card-facing
// part: which card and input it is, what the input can do, and the vertical
// settings as card parameters. In simulation the settings live in the
// channel object.
//
// Implementation operations are named as the COM members of
// IIviScopeMeasurement and IIviScopeChannel that they implement. The COM
// identity (IUnknown, the interface maps) is the COM layer's.
#pragma once

#include <string>
#include <string_view>

#include "core/repcap.h"
#include "digitizer/card_session.h"
#include "digitizer/not_supported_members.h"
#include "platform/windows.h"

namespace kd {

class Keldarion;

// The channel's card and input. Its operations return E_IVI_INSTRUMENT_STATUS
// for a failed card call (the last card error stored) and
// E_IVI_VALUE_NOT_SUPPORTED for a value the input does not allow, without
// COM error information, and E_IVI_INVALID_VALUE for a number that no card
// value stands for. The channel's members publish the failed card calls.
class CKeldCommonChannel {
 public:
  // Volts peak to peak; the card holds millivolts of half the span.
  HRESULT SetRange(double range);
  HRESULT GetRange(double& range);
  // Volts; the card holds millivolts, or with the percent feature a
  // percentage of half the range.
  HRESULT SetOffset(double offset);
  HRESULT GetOffset(double& offset);
  HRESULT SetAcCoupling(bool ac);
  HRESULT GetAcCoupling(bool& ac);
  // 50.0 (with the 50-ohm input) or 1000000.0 ohms exactly.
  HRESULT SetImpedance(double impedance);
  HRESULT GetImpedance(double& impedance);
  // The driver-side flag; never written to the card.
  HRESULT SetEnabled(bool enabled);
  HRESULT GetEnabled(bool& enabled);

  LONG CardHandle() const { return cardHandle_; }
  ULONG CardIndex() const { return cardIndex_; }
  LONG ChannelInCard() const { return channelInCard_; }
  LONG InputFeatures() const { return inputFeatures_; }

 protected:
  CKeldCommonChannel() = default;
  ~CKeldCommonChannel() = default;

  // Set by the channel's initialize hook; the mask is the driver's entry for
  // the card, and is let go when the channel closes.
  void Place(LONG cardHandle, ULONG cardIndex, LONG channelInCard, LONG inputFeatures, ULONG* enableMask);

 private:
  LONG cardHandle_ = 0;
  ULONG cardIndex_ = 0;
  LONG channelInCard_ = 0;
  LONG inputFeatures_ = 0;
  ULONG* enableMask_ = nullptr;
};

class KeldarionChannel : public _RepCap<KeldarionChannel>, public CKeldCommonChannel {
 public:
  // The base that channel names are qualified with in the configuration
  // store ("Channel!!Channel1").
  static constexpr std::u16string_view kChannelBaseName = u"Channel";

  // ---- Node operations.
  // InitializeChannel: finds the channel's card and input over all cards
  // (in simulation input g of card 0) and reads what the input can do.
  HRESULT OnInitialize() override;
  HRESULT OnClose() override;
  IIoSession* GetIoSession() override;
  IErrorReporter* GetErrorReporter() override;
  std::u16string GetNodeName() override;
  const CRepCapInfo* const* GetRepCapInfos() override;

  virtual IMyIoSession* GetCardSession();
  // The channel's driver while attached, else null.
  Keldarion* GetOwningDriver();

  // ---- IIviScopeMeasurement (waveform_fetch.cpp).
  virtual HRESULT FetchWaveform(SAFEARRAY** WaveformArray, double* InitialX, double* XIncrement);
  virtual HRESULT ReadWaveform(LONG MaxTimeMilliseconds, SAFEARRAY** WaveformArray, double* InitialX,
                               double* XIncrement);
  // The acquisition runs, then the measurement is not supported.
  virtual HRESULT ReadWaveformMeasurement(LONG MeasFunction, LONG MaxTimeMilliseconds, double* Measurement);
  virtual HRESULT ReadWaveformMinMax(LONG MaxTimeMilliseconds, SAFEARRAY** MinWaveform, SAFEARRAY** MaxWaveform,
                                     double* InitialX, double* XIncrement);

  // ---- IIviScopeChannel (keldarion_channel.cpp).
  // Each through the channel's own IIviScopeChannel setters, in this order.
  virtual HRESULT Configure(double Range, double Offset, LONG Coupling, double ProbeAttenuation,
                            VARIANT_BOOL Enabled);
  virtual HRESULT ConfigureCharacteristics(double InputImpedance, double InputFrequencyMax);
  virtual HRESULT get_Coupling(LONG* val);
  virtual HRESULT put_Coupling(LONG val);
  virtual HRESULT get_Enabled(VARIANT_BOOL* val);
  virtual HRESULT put_Enabled(VARIANT_BOOL val);
  virtual HRESULT get_InputFrequencyMax(double* val);
  virtual HRESULT put_InputFrequencyMax(double val);
  virtual HRESULT get_InputImpedance(double* val);
  virtual HRESULT put_InputImpedance(double val);
  virtual HRESULT get_Offset(double* val);
  virtual HRESULT put_Offset(double val);
  virtual HRESULT get_ProbeAttenuation(double* val);
  virtual HRESULT put_ProbeAttenuation(double val);
  virtual HRESULT get_Range(double* val);
  virtual HRESULT put_Range(double val);

  // ---- Not supported (not_supported_members.cpp).
  KD_KELDARION_CHANNEL_NOT_SUPPORTED(KD_DECLARE_NOT_SUPPORTED)

 protected:
  KeldarionChannel();
  ~KeldarionChannel() override;

 private:
  // What a channel answers while its driver simulates.
  struct Simulated {
    double range = 1.0;                  // volts peak to peak
    double offset = 0.0;                 // volts
    double inputImpedance = 1000000.0;   // ohms
    double inputFrequencyMax = 100000000.0;  // hertz
    LONG coupling = 1;                   // IviScope vertical coupling: DC
  };

  // A failure of the channel's detached state, as its initialized check
  // gives it.
  HRESULT NotAttached();
  // A null output pointer, reported for the current call.
  HRESULT NullOutput();
  // `hr` of a card-facing operation, a failed card call reported as the
  // driver's members report it (message 3 with error information); any
  // other result as it is.
  HRESULT Published(Keldarion& driver, HRESULT hr);
  // Reports a number that no card value stands for.
  HRESULT ReportUnconvertible(std::u16string_view parameter, double value);
  // The waveform of the simulated instrument and of a card.
  HRESULT FetchSimulated(Keldarion& driver, SAFEARRAY** WaveformArray, double* InitialX, double* XIncrement);
  HRESULT FetchFromCard(Keldarion& driver, SAFEARRAY** WaveformArray, double* InitialX, double* XIncrement);
  HRESULT InitiateAndWait(Keldarion& driver, LONG maxTimeMilliseconds);

  double probeAttenuation_ = 1.0;
  Simulated simulated_;
};

}  // namespace kd
