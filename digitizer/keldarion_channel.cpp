// The channel's place on its card, its vertical settings (on the card, or in
// the channel object while simulating) and its Configure members.
#include "digitizer/keldarion_channel.h"

#include "digitizer/card_calls.h"
#include "digitizer/card_parameters.h"
#include "digitizer/keldarion_driver.h"
#include "ivi/ivi_errors.h"
#include "ivi/ivi_scope.h"

namespace kd {
namespace {

// A list whose only entry is null; GetRepCapInfos hands it out, so the channel lists no repeated
// capabilities of its own.
constexpr const CRepCapInfo* kNoRepCaps[] = {nullptr};

// A Boolean that a VARIANT_BOOL argument stands for.
constexpr bool IsTrue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }
// The way back for results: true becomes VARIANT_TRUE, false becomes VARIANT_FALSE.
constexpr VARIANT_BOOL AsVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

KeldarionChannel::KeldarionChannel() = default;
KeldarionChannel::~KeldarionChannel() = default;

// ---- Node operations --------------------------------------------------------------

HRESULT KeldarionChannel::OnInitialize() {
  // Set before the driver check, so even a channel that finds no driver reads back an attenuation
  // of 1; the value lives only here and never reaches a card.
  probeAttenuation_ = 1.0;
  Keldarion* driver = GetOwningDriver();
  if (!driver) return NotAttached();
  // The channel's index over all cards together, not yet its place on one card.
  const LONG g = Index();
  if (driver->IsSimulating()) {
    // In simulation every channel sits on card 0 with handle 0, keeps its overall index, has no
    // input features and shares card 0's enable mask.
    Place(0, 0, g, 0, &driver->ChannelEnableMask(0));
    simulated_ = Simulated{};
    // The simulated maximum input frequency starts at the simulated sample rate, which
    // get_InputFrequencyMax also reports for a card input whose filter is off.
    simulated_.inputFrequencyMax = static_cast<double>(driver->Simulated().sampleRate);
    return S_OK;
  }
  // The channels are numbered over all cards in card order.
  IMyIoSession& session = *driver->GetCardSession();
  ULONG card = 0;
  LONG base = 0;
  // base counts the channels of the cards already passed. With cards of 4 and 8 channels and g =
  // 6: 6 >= 0 + 4 moves to card 1 with base 4, then 6 < 4 + 8 stops there, giving channel 2 of
  // card 1.
  while (card < session.GetCardCount() && g >= base + session.GetCardChannelCount(card)) {
    base += session.GetCardChannelCount(card);
    ++card;
  }
  // The index is past every channel of every card (12 or more in that example), or the session has
  // no cards.
  if (card == session.GetCardCount()) return driver->ReportCardError("The channel is on no card");
  const LONG handle = session.GetCardHandle(card);
  LONG features = 0;
  // The features are read once here; later calls such as put_InputFrequencyMax test them through
  // InputFeatures().
  if (FAILED(ReadCardParam32(handle, card_param::kInputFeatures, features))) return driver->ReportCardError();
  Place(handle, card, g - base, features, &driver->ChannelEnableMask(card));
  return S_OK;
}

HRESULT KeldarionChannel::OnClose() {
  // The card and the driver's flags are gone once the driver is closed.
  Place(0, CardIndex(), ChannelInCard(), InputFeatures(), nullptr);
  return S_OK;
}

// Each of these forwarders gives null when the channel has no owning driver.
IIoSession* KeldarionChannel::GetIoSession() {
  Keldarion* driver = GetOwningDriver();
  return driver ? driver->GetIoSession() : nullptr;
}

IErrorReporter* KeldarionChannel::GetErrorReporter() {
  Keldarion* driver = GetOwningDriver();
  return driver ? driver->GetErrorReporter() : nullptr;
}

std::u16string KeldarionChannel::GetNodeName() { return std::u16string(Keldarion::kChannelRepCapName); }

const CRepCapInfo* const* KeldarionChannel::GetRepCapInfos() { return kNoRepCaps; }

IMyIoSession* KeldarionChannel::GetCardSession() {
  Keldarion* driver = GetOwningDriver();
  return driver ? driver->GetCardSession() : nullptr;
}

// A null driver stays null through the cast, which the members below check before any other step.
Keldarion* KeldarionChannel::GetOwningDriver() { return static_cast<Keldarion*>(GetDriver()); }

HRESULT KeldarionChannel::NotAttached() { return CheckInitialized(); }

HRESULT KeldarionChannel::NullOutput() {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ReportNullPointer(u"val", u"") : E_POINTER;
}

// Only E_IVI_INSTRUMENT_STATUS from the card helpers is turned into the driver's card error
// report; every other status passes through as it is.
HRESULT KeldarionChannel::Published(Keldarion& driver, HRESULT hr) {
  return hr == E_IVI_INSTRUMENT_STATUS ? driver.ReportCardError() : hr;
}

// Without a reporter the plain E_IVI_INVALID_VALUE status is still returned.
HRESULT KeldarionChannel::ReportUnconvertible(std::u16string_view parameter, double value) {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ReportInvalidValue(parameter, value, u"%.15g", u"") : E_IVI_INVALID_VALUE;
}

// ---- Vertical settings --------------------------------------------------------------

HRESULT KeldarionChannel::put_Range(double val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  // Simulation stores any value without a check and reads it back as given.
  if (driver->IsSimulating()) {
    simulated_.range = val;
    return S_OK;
  }
  const HRESULT hr = SetRange(val);
  // A value that SetRange cannot turn into a card setting is reported as an invalid Range; card
  // failures go through Published.
  return hr == E_IVI_INVALID_VALUE ? ReportUnconvertible(u"Range", val) : Published(*driver, hr);
}

HRESULT KeldarionChannel::get_Range(double* val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (!val) return NullOutput();
  if (driver->IsSimulating()) {
    *val = simulated_.range;
    return S_OK;
  }
  return Published(*driver, GetRange(*val));
}

HRESULT KeldarionChannel::put_Offset(double val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (driver->IsSimulating()) {
    simulated_.offset = val;
    return S_OK;
  }
  // Handled as in put_Range, with Offset named in the report.
  const HRESULT hr = SetOffset(val);
  return hr == E_IVI_INVALID_VALUE ? ReportUnconvertible(u"Offset", val) : Published(*driver, hr);
}

HRESULT KeldarionChannel::get_Offset(double* val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (!val) return NullOutput();
  if (driver->IsSimulating()) {
    *val = simulated_.offset;
    return S_OK;
  }
  return Published(*driver, GetOffset(*val));
}

HRESULT KeldarionChannel::put_Coupling(LONG val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (driver->IsSimulating()) {
    simulated_.coupling = val;
    return S_OK;
  }
  // Only AC asks for AC; DC, ground and anything else ask for DC.
  return Published(*driver, SetAcCoupling(val == IviScopeVerticalCouplingAC));
}

HRESULT KeldarionChannel::get_Coupling(LONG* val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (!val) return NullOutput();
  if (driver->IsSimulating()) {
    *val = simulated_.coupling;
    return S_OK;
  }
  bool ac = false;
  if (const HRESULT hr = GetAcCoupling(ac); FAILED(hr)) return Published(*driver, hr);
  *val = ac ? IviScopeVerticalCouplingAC : IviScopeVerticalCouplingDC;
  return S_OK;
}

HRESULT KeldarionChannel::put_InputImpedance(double val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (driver->IsSimulating()) {
    simulated_.inputImpedance = val;
    return S_OK;
  }
  // Unlike Range and Offset, an invalid value from SetImpedance gets no report of its own here,
  // only what Published makes of it.
  return Published(*driver, SetImpedance(val));
}

HRESULT KeldarionChannel::get_InputImpedance(double* val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (!val) return NullOutput();
  if (driver->IsSimulating()) {
    *val = simulated_.inputImpedance;
    return S_OK;
  }
  return Published(*driver, GetImpedance(*val));
}

HRESULT KeldarionChannel::put_InputFrequencyMax(double val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (driver->IsSimulating()) {
    simulated_.inputFrequencyMax = val;
    return S_OK;
  }
  // An input without a filter passes every frequency it can.
  if ((InputFeatures() & input_feature::kInputFilter) == 0) return S_OK;
  LONG cutOff = 0;
  if (FAILED(ReadCardParam32(CardHandle(), card_param::kFilterCutOff, cutOff))) return driver->ReportCardError();
  // The filter goes on when its cut-off covers the asked maximum: with a cut-off of 20000000, a
  // value of 10000000 turns it on and 100000000 turns it off.
  const LONG filter = cutOff >= val ? 1 : 0;
  if (FAILED(WriteCardParam32(CardHandle(), card_param::ChannelFilter(ChannelInCard()), filter))) {
    return driver->ReportCardError();
  }
  return S_OK;
}

HRESULT KeldarionChannel::get_InputFrequencyMax(double* val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (!val) return NullOutput();
  if (driver->IsSimulating()) {
    *val = simulated_.inputFrequencyMax;
    return S_OK;
  }
  if ((InputFeatures() & input_feature::kInputFilter) == 0) return S_OK;
  LONG filter = 0;
  if (FAILED(ReadCardParam32(CardHandle(), card_param::ChannelFilter(ChannelInCard()), filter))) {
    return driver->ReportCardError();
  }
  // With the filter on, the maximum is its cut-off; with it off, it is the card's sample rate.
  if (filter != 0) {
    LONG cutOff = 0;
    if (FAILED(ReadCardParam32(CardHandle(), card_param::kFilterCutOff, cutOff))) return driver->ReportCardError();
    *val = cutOff;
    return S_OK;
  }
  LONGLONG rate = 0;
  if (FAILED(ReadCardSampleRate(CardHandle(), CardIndex(), rate))) return driver->ReportCardError();
  *val = static_cast<double>(rate);
  return S_OK;
}

HRESULT KeldarionChannel::put_Enabled(VARIANT_BOOL val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  // There is no simulation branch, so enabling goes through SetEnabled in both modes, and its
  // status is returned without going through Published.
  return SetEnabled(IsTrue(val));
}

HRESULT KeldarionChannel::get_Enabled(VARIANT_BOOL* val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (!val) return NullOutput();
  bool enabled = false;
  if (const HRESULT hr = GetEnabled(enabled); FAILED(hr)) return hr;
  *val = AsVariantBool(enabled);
  return S_OK;
}

HRESULT KeldarionChannel::put_ProbeAttenuation(double val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  // Any value is taken, in both modes, and no card is told of it.
  probeAttenuation_ = val;
  return S_OK;
}

HRESULT KeldarionChannel::get_ProbeAttenuation(double* val) {
  Keldarion* const driver = GetOwningDriver();
  if (!driver) return NotAttached();
  if (!val) return NullOutput();
  *val = probeAttenuation_;
  return S_OK;
}

// ---- Configure members -----------------------------------------------------------------

// The steps run as members of the channel's own IIviScopeChannel, each with
// its own entry sequence and trace record, and stop at the first status
// other than S_OK.
HRESULT KeldarionChannel::Configure(double Range, double Offset, LONG Coupling, double ProbeAttenuation,
                                    VARIANT_BOOL Enabled) {
  ComPtr<IIviScopeChannel> self;
  // The channel asks itself for the interface, so each step below runs through the interface's own
  // members rather than straight into the methods of this class.
  HRESULT hr = QueryInterface(IID_IIviScopeChannel, self.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  if ((hr = self->put_Range(Range)) != S_OK) return hr;
  if ((hr = self->put_Offset(Offset)) != S_OK) return hr;
  if ((hr = self->put_Coupling(Coupling)) != S_OK) return hr;
  if ((hr = self->put_ProbeAttenuation(ProbeAttenuation)) != S_OK) return hr;
  // The last step's status is returned whatever it is, success codes other than S_OK included.
  return self->put_Enabled(Enabled);
}

HRESULT KeldarionChannel::ConfigureCharacteristics(double InputImpedance, double InputFrequencyMax) {
  ComPtr<IIviScopeChannel> self;
  HRESULT hr = QueryInterface(IID_IIviScopeChannel, self.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  // Impedance is put first; the maximum frequency is only tried when that returned S_OK.
  if ((hr = self->put_InputImpedance(InputImpedance)) != S_OK) return hr;
  return self->put_InputFrequencyMax(InputFrequencyMax);
}

}  // namespace kd
