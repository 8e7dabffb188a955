// The edge trigger: on the external trigger input or on one input of the
// first card. Holdoff and type are fixed (0 and edge); the runt, TV and width
// Configure members set what the edge trigger has, then report the rest.
#include <optional>
#include <string>

#include "core/enum_converters.h"
#include "core/repcap.h"
#include "digitizer/card_calls.h"
#include "digitizer/card_numbers.h"
#include "digitizer/card_parameters.h"
#include "digitizer/keldarion_channel.h"
#include "digitizer/keldarion_driver.h"
#include "ivi/ivi_scope.h"
#include "platform/text.h"

namespace kd {
namespace {

// The one source name that selects the external trigger input; put_Source compares the whole text
// against it and get_Source gives it back unchanged.
constexpr std::u16string_view kExternalSource = u"VAL_EXTERNAL";
// Channel sources are this prefix plus the zero-based index of an input on the first card.
// put_Source and get_Source use the same numbering, so "Channel2" selects trigger mask bit 2 and
// reads back as "Channel2".
constexpr std::u16string_view kChannelSourcePrefix = u"Channel";
// The external input's level when the card cannot set it, in volts.
constexpr double kFixedExternalLevel = 1.4;
// Card slope codes.
constexpr LONG kRising = 1;
// Anything other than kRising or kFalling is written by put_Slope only for the two IviScope slopes
// it maps.
constexpr LONG kFalling = 2;

// A null BSTR becomes an empty view, which matches no source and so is refused. The length comes
// from SysStringLen, not from a terminator.
std::u16string_view View(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// Reported under the parameter name "val". Without a reporter, the plain E_POINTER goes back with
// no error information.
HRESULT NullOutput(CNode& node) {
  IErrorReporter* reporter = node.GetErrorReporter();
  return reporter ? reporter->ReportNullPointer(u"val", u"") : E_POINTER;
}

// The input number of a "Channel<n>" source: the decimal digits after the
// prefix up to the first other character, 0 without digits. A number past
// 32 bits saturates, so that it is refused rather than wrapped.
ULONG SourceChannelNumber(std::u16string_view source) {
  // Example: "Channel12" gives 12 and "Channel3x" gives 3. Callers have already checked that the
  // prefix is there, so the substr never starts past the end.
  ULONGLONG number = 0;
  for (const char16_t c : source.substr(kChannelSourcePrefix.size())) {
    if (c < u'0' || c > u'9') break;
    // Before each step the number is at most 0xFFFFFFFF, so number * 10 + 9 fits easily in 64
    // bits. The clamp therefore never meets a wrapped value.
    number = std::min<ULONGLONG>(number * 10 + static_cast<ULONGLONG>(c - u'0'), 0xFFFFFFFFull);
  }
  // Exact, because the loop keeps the number within 32 bits.
  return static_cast<ULONG>(number);
}

// Used only to name a refused value in a report. A value with no class name, such as 7, is named
// "7".
std::u16string EnumName(const IEnumNameConverter& names, LONG value) {
  std::u16string name;
  if (!names.ToName(value, name)) name = FormatWide(u"%d", value);
  return name;
}

}  // namespace

// The source as the cards hold it: the external input, or input `channel` of
// the first card.
struct Keldarion::TriggerSource {
  // When true, channel is 0 and has no meaning.
  bool external = false;
  // The index of the bit in the first card's channel trigger mask, which is also the n of
  // "Channel<n>".
  LONG channel = 0;
};

// Needs a session on cards. Every card-touching trigger member except Holdoff and Type calls this
// first, because which card and parameter they use depends on the source. A failed read goes out
// as the card error.
HRESULT Keldarion::ReadTriggerSource(TriggerSource& source) {
  IMyIoSession& session = *GetCardSession();
  LONG sourceMask = 0;
  if (FAILED(ReadCardParam32(session.GetMainCardHandle(), card_param::kTriggerSourceMask, sourceMask))) {
    return ReportCardError();
  }
  // Bit value 2 of the main card's source mask means external. It is tested before the channel
  // mask, so external wins even if a channel bit is also left set.
  if ((sourceMask & 2) != 0) {
    source = {true, 0};
    return S_OK;
  }
  LONG channelMask = 0;
  if (FAILED(ReadCardParam32(session.GetCardHandle(0), card_param::kChannelTriggerMask, channelMask))) {
    return ReportCardError();
  }
  // The lowest set bit is the source. Mask 0b1000 gives channel 3, and mask 0 gives -1, which the
  // check below refuses.
  const LONG channel = channelMask == 0 ? -1 : std::countr_zero(static_cast<ULONG>(channelMask));
  // A bit beyond the first card's inputs has no "Channel<n>" name to hand out, so it is treated
  // like an empty mask.
  if (channel < 0 || channel >= session.GetCardChannelCount(0)) {
    return ReportCardError("No trigger source is set on the first card");
  }
  source = {false, channel};
  return S_OK;
}

// The range of the first channel, which scales a channel trigger's level.
HRESULT Keldarion::TriggerChannelRange(double& range) {
  // Repeated-capability instance 0, which the framework holds in the channel node's table. A
  // missing one is reported with its own text as a card error.
  auto* first = static_cast<KeldarionChannel*>(GetRepCapInstance(*this, kChannelRepCapName, 0));
  if (!first) return ReportCardError("The driver has no channel");
  // GetRange stores its own card error, so the report without text publishes it.
  return FAILED(first->GetRange(range)) ? ReportCardError() : S_OK;
}

// ---- Source --------------------------------------------------------------------

HRESULT Keldarion::put_Source(BSTR val) {
  // A null or empty source falls through to the refusal at the end.
  const std::u16string_view source = View(val);
  if (IsSimulating()) {
    // The limit counts bytes after conversion to 8-bit text, so 50 bytes are refused while 49 are
    // kept. The simulated source is otherwise not checked against any name.
    std::string text = WideToAnsi(source);
    if (text.size() > kMaxSimulatedSourceLength) {
      return reporter_->ReportValueNotSupported(source, u"TriggerSource", u"");
    }
    simulated_.triggerSource = std::move(text);
    return S_OK;
  }
  // The external input is the main card's, the channels are the first
  // card's. When those are two cards, the source not chosen is switched off
  // on its own card first, or both would trigger.
  IMyIoSession& session = *GetCardSession();
  // The main card and card 0 can be the same handle. In that case the switch-off of the other card
  // is skipped, and only that card's two masks are written.
  const LONG main = session.GetMainCardHandle();
  const LONG first = session.GetCardHandle(0);
  // The writes run in order and stop at the first one that fails. Clearing the first card's
  // channel mask before setting the external bit means that no moment has both sources armed.
  if (source == kExternalSource) {
    if ((first != main && FAILED(WriteCardParam32(first, card_param::kChannelTriggerMask, 0))) ||
        FAILED(WriteCardParam32(main, card_param::kChannelTriggerMask, 0)) ||
        FAILED(WriteCardParam32(main, card_param::kTriggerSourceMask, 2))) {
      return ReportCardError();
    }
    return S_OK;
  }
  // Channel case, mirroring the external one: first the main card's external bit is cleared, then
  // the first card's, and only then is the single channel bit set.
  if (source.starts_with(kChannelSourcePrefix)) {
    const ULONG channel = SourceChannelNumber(source);
    // Only an input of the first card can trigger, and its bit must fit.
    if (channel < static_cast<ULONG>(session.GetCardChannelCount(0))) {
      if ((first != main && FAILED(WriteCardParam32(main, card_param::kTriggerSourceMask, 0))) ||
          FAILED(WriteCardParam32(first, card_param::kTriggerSourceMask, 0)) ||
          FAILED(WriteCardParam32(first, card_param::kChannelTriggerMask, static_cast<LONG>(1u << channel)))) {
        return ReportCardError();
      }
      return S_OK;
    }
  }
  // Reached for every text that is neither the external name nor a valid channel. It is reported
  // with the text as given.
  return reporter_->ReportValueNotSupported(source, u"TriggerSource", u"");
}

// The simulated text comes back exactly as it was stored. On cards the text is rebuilt from the
// masks, so the answer reflects what the cards hold.
HRESULT Keldarion::get_Source(BSTR* val) {
  if (!val) return NullOutput(*this);
  std::u16string text;
  if (IsSimulating()) {
    text = AnsiToWide(simulated_.triggerSource);
  } else {
    TriggerSource source;
    if (const HRESULT hr = ReadTriggerSource(source); FAILED(hr)) return hr;
    text = source.external ? std::u16string(kExternalSource)
                           : std::u16string(kChannelSourcePrefix) + AnsiToWide(std::to_string(source.channel));
  }
  *val = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // A failed allocation returns E_OUTOFMEMORY without error information.
  return *val ? S_OK : E_OUTOFMEMORY;
}

// ---- Level ---------------------------------------------------------------------

HRESULT Keldarion::put_Level(double val) {
  // The simulated level is stored without any check.
  if (IsSimulating()) {
    simulated_.triggerLevel = val;
    return S_OK;
  }
  TriggerSource source;
  if (const HRESULT hr = ReadTriggerSource(source); FAILED(hr)) return hr;
  IMyIoSession& session = *GetCardSession();
  if (source.external) {
    const LONG main = session.GetMainCardHandle();
    LONG features = 0;
    if (FAILED(ReadCardParam32(main, card_param::kExtTriggerFeatures, features))) return ReportCardError();
    // Without a settable level the input keeps its fixed one.
    if ((features & ext_trigger_feature::kSettableLevel) == 0) return S_OK;
    // Volts to millivolts: 0.25 V gives 250. A product that has no 32-bit card value is refused as
    // an invalid value and nothing is written.
    const std::optional<LONG> millivolts = TruncateToInt32(val * 1000.0);
    if (!millivolts) return reporter_->ReportInvalidValue(u"Level", val, u"%.15g", u"");
    if (FAILED(WriteCardParam32(main, card_param::kExtTriggerLevel, *millivolts))) return ReportCardError();
    return S_OK;
  }
  const LONG first = session.GetCardHandle(0);
  LONG levelSteps = 0;
  if (FAILED(ReadCardParam32(first, card_param::kTriggerLevelSteps, levelSteps))) return ReportCardError();
  double range = 0.0;
  if (const HRESULT hr = TriggerChannelRange(range); FAILED(hr)) return hr;
  // A range of 0 makes the quotient infinite, which is refused here too.
  const std::optional<LONG> steps = TruncateToInt32(levelSteps * val / range);
  if (!steps) return reporter_->ReportInvalidValue(u"Level", val, u"%.15g", u"");
  // The level parameter belongs to the source input, while the scaling used the first channel's
  // range.
  if (FAILED(WriteCardParam32(first, card_param::ChannelTriggerLevel(source.channel), *steps))) {
    return ReportCardError();
  }
  return S_OK;
}

// get_Level inverts put_Level. Example: 1400 mV reads as 1.4 V, and 2048 steps with a 2.0 V range
// and 8192 steps read as 0.5 V.
HRESULT Keldarion::get_Level(double* val) {
  if (!val) return NullOutput(*this);
  if (IsSimulating()) {
    *val = simulated_.triggerLevel;
    return S_OK;
  }
  TriggerSource source;
  if (const HRESULT hr = ReadTriggerSource(source); FAILED(hr)) return hr;
  IMyIoSession& session = *GetCardSession();
  if (source.external) {
    const LONG main = session.GetMainCardHandle();
    LONG features = 0;
    if (FAILED(ReadCardParam32(main, card_param::kExtTriggerFeatures, features))) return ReportCardError();
    if ((features & ext_trigger_feature::kSettableLevel) == 0) {
      *val = kFixedExternalLevel;
      return S_OK;
    }
    LONG millivolts = 0;
    if (FAILED(ReadCardParam32(main, card_param::kExtTriggerLevel, millivolts))) return ReportCardError();
    *val = millivolts / 1000.0;
    return S_OK;
  }
  double range = 0.0;
  if (const HRESULT hr = TriggerChannelRange(range); FAILED(hr)) return hr;
  const LONG first = session.GetCardHandle(0);
  LONG levelSteps = 0;
  LONG steps = 0;
  if (FAILED(ReadCardParam32(first, card_param::kTriggerLevelSteps, levelSteps)) ||
      FAILED(ReadCardParam32(first, card_param::ChannelTriggerLevel(source.channel), steps))) {
    return ReportCardError();
  }
  // Guards the division below. A card that reports no steps yields a card error instead of an
  // infinite or NaN level.
  if (levelSteps < 1) return ReportCardError("The first card reports no trigger level steps");
  *val = steps * range / levelSteps;
  return S_OK;
}

// ---- Coupling ------------------------------------------------------------------

HRESULT Keldarion::put_Coupling(LONG val) {
  // Any value is stored unchecked while simulating. This includes values that the card path would
  // refuse.
  if (IsSimulating()) {
    simulated_.triggerCoupling = val;
    return S_OK;
  }
  TriggerSource source;
  if (const HRESULT hr = ReadTriggerSource(source); FAILED(hr)) return hr;
  IMyIoSession& session = *GetCardSession();
  // The external input has its own coupling; a channel's is its input's.
  const LONG handle = source.external ? session.GetMainCardHandle() : session.GetCardHandle(0);
  const LONG featureParam = source.external ? card_param::kExtTriggerFeatures : card_param::kInputFeatures;
  const LONG acFeature = source.external ? ext_trigger_feature::kAcCoupling : input_feature::kAcCoupling;
  const LONG dcFeature = source.external ? ext_trigger_feature::kDcCoupling : input_feature::kDcCoupling;
  const LONG couplingParam =
      source.external ? card_param::kExtTriggerCoupling : card_param::ChannelCoupling(source.channel);

  LONG features = 0;
  if (FAILED(ReadCardParam32(handle, featureParam, features))) return ReportCardError();
  std::optional<LONG> cardValue;
  // Card coupling 1 is AC and 0 is DC, each only if the features report it. The reject couplings
  // never have a card value, and values outside the class are accepted without a write.
  switch (val) {
    case IviScopeTriggerCouplingAC:
      if ((features & acFeature) != 0) cardValue = 1;
      break;
    case IviScopeTriggerCouplingDC:
      if ((features & dcFeature) != 0) cardValue = 0;
      break;
    case IviScopeTriggerCouplingHFReject:
    case IviScopeTriggerCouplingLFReject:
    case IviScopeTriggerCouplingNoiseReject:
      break;
    default:
      // Not a trigger coupling of the class: nothing to set.
      return S_OK;
  }
  // Reached for a reject coupling, or for AC or DC that the input lacks. The report names the
  // coupling by its class name.
  if (!cardValue) {
    return reporter_->ReportValueNotSupported(EnumName(TriggerCouplingNames(), val), u"Coupling", u"");
  }
  if (FAILED(WriteCardParam32(handle, couplingParam, *cardValue))) return ReportCardError();
  return S_OK;
}

HRESULT Keldarion::get_Coupling(LONG* val) {
  if (!val) return NullOutput(*this);
  if (IsSimulating()) {
    *val = simulated_.triggerCoupling;
    return S_OK;
  }
  TriggerSource source;
  if (const HRESULT hr = ReadTriggerSource(source); FAILED(hr)) return hr;
  IMyIoSession& session = *GetCardSession();
  LONG coupling = 0;
  const HRESULT hr = source.external
                         ? ReadCardParam32(session.GetMainCardHandle(), card_param::kExtTriggerCoupling, coupling)
                         : ReadCardParam32(session.GetCardHandle(0), card_param::ChannelCoupling(source.channel),
                                           coupling);
  if (FAILED(hr)) return ReportCardError();
  *val = coupling == 1 ? IviScopeTriggerCouplingAC : IviScopeTriggerCouplingDC;
  return S_OK;
}

// ---- Slope ---------------------------------------------------------------------

HRESULT Keldarion::IIviScopeTriggerEdge_put_Slope(LONG val) {
  // Stored unchecked while simulating.
  if (IsSimulating()) {
    simulated_.triggerSlope = val;
    return S_OK;
  }
  TriggerSource source;
  if (const HRESULT hr = ReadTriggerSource(source); FAILED(hr)) return hr;
  LONG cardSlope = 0;
  if (val == IviScopeTriggerSlopeNegative) {
    cardSlope = kFalling;
  } else if (val == IviScopeTriggerSlopePositive) {
    cardSlope = kRising;
  } else {
    // Values other than the two IviScope slopes are accepted and nothing is written.
    return S_OK;
  }
  IMyIoSession& session = *GetCardSession();
  // The external slope is written on the card at the session's hub index, while a channel slope
  // goes to card 0 under that input's own slope parameter.
  const HRESULT hr =
      source.external
          ? WriteCardParam32(session.GetCardHandle(static_cast<ULONG>(session.GetHubCardIndex())),
                             card_param::kExtTriggerSlope, cardSlope)
          : WriteCardParam32(session.GetCardHandle(0), card_param::ChannelTriggerSlope(source.channel), cardSlope);
  return FAILED(hr) ? ReportCardError() : S_OK;
}

HRESULT Keldarion::IIviScopeTriggerEdge_get_Slope(LONG* val) {
  if (!val) return NullOutput(*this);
  if (IsSimulating()) {
    *val = simulated_.triggerSlope;
    return S_OK;
  }
  TriggerSource source;
  if (const HRESULT hr = ReadTriggerSource(source); FAILED(hr)) return hr;
  IMyIoSession& session = *GetCardSession();
  LONG cardSlope = 0;
  const HRESULT hr =
      source.external
          ? ReadCardParam32(session.GetMainCardHandle(), card_param::kExtTriggerSlope, cardSlope)
          : ReadCardParam32(session.GetCardHandle(0), card_param::ChannelTriggerSlope(source.channel), cardSlope);
  if (FAILED(hr)) return ReportCardError();
  if (cardSlope == kRising) *val = IviScopeTriggerSlopePositive;
  if (cardSlope == kFalling) *val = IviScopeTriggerSlopeNegative;
  return S_OK;
}

// ---- Holdoff and type: fixed ---------------------------------------------------

HRESULT Keldarion::get_Holdoff(double* val) {
  // Holdoff always reads 0, matching put_Holdoff, which accepts nothing else.
  if (!val) return NullOutput(*this);
  *val = 0.0;
  return S_OK;
}

HRESULT Keldarion::put_Holdoff(double val) {
  // Only 0.0 is accepted (so is -0.0, which compares equal). Any other value, and NaN, is reported
  // as invalid.
  if (val == 0.0) return S_OK;
  return reporter_->ReportInvalidValue(u"Holdoff", val, u"%.15g", u"");
}

HRESULT Keldarion::IIviScopeTrigger_get_Type(LONG* val) {
  if (!val) return NullOutput(*this);
  *val = IviScopeTriggerEdge;
  return S_OK;
}

HRESULT Keldarion::IIviScopeTrigger_put_Type(LONG val) {
  // Compares the numeric values: a value above edge up to AC line is refused. Edge, values below
  // it, values past AC line and every value while simulating are accepted without effect.
  if (IsSimulating() || val <= IviScopeTriggerEdge || val > IviScopeTriggerACLine) return S_OK;
  return reporter_->ReportValueNotSupported(EnumName(TriggerTypeNames(), val), u"Type", u"");
}

// ---- Configure members ------------------------------------------------------------

HRESULT Keldarion::IIviScopeTrigger_Configure(LONG Type, double Holdoff) {
  // Holdoff is set only if the type gave exactly S_OK, so a success warning also stops the
  // sequence and is returned as it is.
  HRESULT hr = IIviScopeTrigger_put_Type(Type);
  if (hr == S_OK) hr = put_Holdoff(Holdoff);
  return hr;
}

HRESULT Keldarion::IIviScopeTriggerEdge_Configure(BSTR Source, double Level, LONG Slope) {
  // The source must come first, because put_Level and put_Slope read the source back from the
  // cards to choose their parameters. Each step runs only after an exact S_OK.
  HRESULT hr = put_Source(Source);
  if (hr == S_OK) hr = put_Level(Level);
  if (hr == S_OK) hr = IIviScopeTriggerEdge_put_Slope(Slope);
  return hr;
}

HRESULT Keldarion::IIviScopeTriggerRunt_Configure(BSTR Source, double /*ThresholdLow*/, double /*ThresholdHigh*/,
                                                  LONG /*polarity*/) {
  // The source is kept even though the call then fails. The report names the member from the
  // current call's display name.
  const HRESULT hr = put_Source(Source);
  return hr == S_OK ? ReportNotSupportedMember(*this) : hr;
}

HRESULT Keldarion::IIviScopeTriggerTv_Configure(BSTR Source, LONG /*SignalFormat*/, LONG /*Event*/,
                                                LONG /*polarity*/) {
  const HRESULT hr = put_Source(Source);
  return hr == S_OK ? ReportNotSupportedMember(*this) : hr;
}

HRESULT Keldarion::IIviScopeTriggerWidth_Configure(BSTR Source, double Level, double ThresholdLow,
                                                   double /*ThresholdHigh*/, LONG /*polarity*/,
                                                   LONG /*condition*/) {
  // The width trigger sets the source, then the level through the edge setters, and then
  // ThresholdLow through put_ThresholdLow. Each step runs only after an exact S_OK.
  HRESULT hr = put_Source(Source);
  if (hr == S_OK) hr = put_Level(Level);
  if (hr == S_OK) hr = put_ThresholdLow(ThresholdLow);
  return hr;
}

}  // namespace kd
