// The driver class's description, its channels' names and registration, the
// simulation defaults, and the driver-wide Reset, SelfTest and ErrorQuery.
#include "digitizer/keldarion_driver.h"

#include <new>
#include <span>

#include "core/call_context.h"
#include "core/model_table.h"
#include "digitizer/card_calls.h"
#include "digitizer/card_error.h"
#include "digitizer/card_parameters.h"
#include "ivi/ivi_errors.h"
#include "keldarion_ids.h"
#include "platform/text.h"

namespace kd {
namespace {

constexpr LONG kTimeoutMs = 2000;
constexpr LONG kCoercionRecordLimit = 1000;
// What ErrorQuery gives, with the code 0, while no card error waits.
constexpr std::u16string_view kNoError = u"No error.";

std::span<const std::u16string_view> ChannelDefaultNames() {
  static constexpr std::u16string_view kNames[] = {u"Channel1", u""};
  return kNames;
}

CRepCap* CreateChannel() { return NewKeldarionChannelObject(); }

constexpr CRepCapInfo kChannelRepCap{Keldarion::kChannelRepCapName, &CreateChannel, &ChannelDefaultNames};
constexpr const CRepCapInfo* kRepCaps[] = {&kChannelRepCap, nullptr};

HRESULT NewText(std::u16string_view text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

Keldarion::Keldarion() = default;
Keldarion::~Keldarion() = default;

// ---- Made and destroyed ------------------------------------------------------------

HRESULT Keldarion::FinalConstruct() {
  CDriverInfo& info = MutableDriverInfo();
  info.softwareModuleName = u"Keldarion";
  info.identifier = u"Keldarion";
  info.vendor = u"Volkarn";
  info.description = u"IVI Driver for Keldarion";
  info.revision = u"1.2.0.0";
  info.groupCapabilities = u"IviScopeBase";
  info.supportedInstrumentModels = KeldarionSupportedInstrumentModels();
  info.defaultModel = KeldarionDefaultModel();
  info.specificationMajorVersion = 3;
  info.specificationMinorVersion = 0;
  info.interchangeCheckSupported = false;
  info.selfTestTimeoutMs = kTimeoutMs;
  info.disableTimeoutMs = kTimeoutMs;
  info.resetTimeoutMs = kTimeoutMs;
  info.coercionRecordLimit = kCoercionRecordLimit;

  reporter_.reset(new (std::nothrow) CKeldarionErrorReporter(CLSID_Keldarion, this));
  if (!reporter_) return E_OUTOFMEMORY;
  return CDriver::FinalConstruct();
}

void Keldarion::FinalRelease() {
  CDriver::FinalRelease();
  reporter_.reset();
}

// ---- Node operations ---------------------------------------------------------------

HRESULT Keldarion::OnInitialize() {
  // Nothing that failed before this Initialize is an error of the new
  // session, also when it simulates and opens no card.
  CardErrors().Clear();
  simulated_.triggerSource.clear();
  ForgetAcquisition();
  acquisitions_ = {};
  if (IsSimulating()) {
    const SimulatedSettings defaults;
    simulated_.recordLength = defaults.recordLength;
    simulated_.sampleRate = defaults.sampleRate;
    simulated_.startTime = defaults.startTime;
  }
  return S_OK;
}

IIoSession* Keldarion::GetIoSession() { return &cardSession_; }

HRESULT Keldarion::GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names) {
  if (!names) return E_POINTER;
  if (repCapName != kChannelRepCapName || IsSimulating()) return S_OK;
  IMyIoSession& session = *GetCardSession();
  ULONG number = 1;
  for (ULONG card = 0; card < session.GetCardCount(); ++card) {
    for (LONG channel = 0; channel < session.GetCardChannelCount(card); ++channel, ++number) {
      if (number > 1) names->push_back(u"Channel" + AnsiToWide(std::to_string(number)));
    }
  }
  return S_OK;
}

const CRepCapInfo* const* Keldarion::GetRepCapInfos() { return kRepCaps; }

HRESULT Keldarion::OpenIoSession() {
  const HRESULT hr = CDriver::OpenIoSession();
  if (hr != E_IVI_RESOURCE_UNKNOWN) return hr;
  // The message table has no text for a busy or an empty resource; the
  // status stays the one callers test for, and the text says what is the
  // matter.
  const std::u16string descriptor = GetResourceDescriptor();
  std::u16string why;
  switch (cardSession_.LastOpenFailure()) {
    case OpenFailure::kInUse:
      why = u"The resource is in use: another instrument session of this process holds its cards.";
      break;
    case OpenFailure::kNoCard: {
      std::string unused;
      const std::optional<CardLocation> location = LocateCards(WideToAnsi(descriptor), unused);
      why = location && !location->host.empty()
                ? u"No card was found at the network box " + AnsiToWide(location->host) + u"."
                : u"No card was found.";
      break;
    }
    case OpenFailure::kRefused: {
      // An instrument that failed to initialize has no ErrorQuery to ask.
      const std::optional<CardError> refusal = CardErrors().Peek();
      if (!refusal) return hr;
      why = AnsiToWide(refusal->text) + u".";
      break;
    }
    case OpenFailure::kOther:
      return hr;
  }
  return ReportErrorWithText(msg::kResourceUnknown, u"Resource descriptor = " + descriptor + u". " + why);
}

// ---- IIviDriver, IIviDriverUtility ---------------------------------------------------

HRESULT Keldarion::Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset, BSTR OptionString) {
  return CDriver::Initialize(ResourceName, IdQuery, Reset, OptionString);
}

HRESULT Keldarion::Reset() {
  if (IsSimulating()) return S_OK;
  // A reset card holds no acquisition, and an earlier Abort no longer
  // describes one.
  ForgetAcquisition();
  IMyIoSession& session = *GetCardSession();
  for (ULONG card = 0; card < session.GetCardCount(); ++card) {
    // A card that was not reset must not pass for one that was.
    if (FAILED(WriteCardParam32(session.GetCardHandle(card), card_param::kCommand, card_command::kReset))) {
      return ReportCardError();
    }
  }
  return S_OK;
}

HRESULT Keldarion::ResetWithDefaults() {
  if (!IsSimulating()) ForgetAcquisition();
  return CDriver::ResetWithDefaults();
}

HRESULT Keldarion::Disable() {
  if (!IsSimulating()) ForgetAcquisition();
  return CDriver::Disable();
}

HRESULT Keldarion::SelfTest(LONG* TestResult, BSTR* TestMessage) {
  if (!TestResult) return ReportError(msg::kNullPointer, u"SelfTest", u"TestResult");
  if (!TestMessage) return ReportError(msg::kNullPointer, u"SelfTest", u"TestMessage");
  // A client must never receive an unset text.
  *TestResult = 0;
  if (const HRESULT hr = NewText(u"", TestMessage); FAILED(hr)) return hr;
  return S_IVI_NSUP_SELF_TEST;
}

HRESULT Keldarion::ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage) {
  if (!ErrorCode) return ReportError(msg::kNullPointer, u"ErrorQuery", u"ErrorCode");
  if (!ErrorMessage) return ReportError(msg::kNullPointer, u"ErrorQuery", u"ErrorMessage");
  CardErrorLog& errors = CardErrors();
  const std::optional<CardError> error = errors.Peek();
  const std::u16string text = error ? AnsiToWide(error->text) : std::u16string(kNoError);
  if (const HRESULT hr = NewText(text, ErrorMessage); FAILED(hr)) return hr;
  *ErrorCode = error ? error->value : 0;
  // Each error is handed out once, so that the usual loop "query until the
  // code is 0" ends. Only this instrument's calls write its log, and they
  // wait for the lock that this call holds.
  errors.Clear();
  return S_OK;
}

// ---- Reports ------------------------------------------------------------------------

HRESULT Keldarion::ReportCardError(std::string_view why) {
  CardErrors().SetText(why);
  return ReportCardError();
}

HRESULT Keldarion::ReportCardErrorWithReason(std::string_view why) {
  CardErrors().SetText(why);
  return reporter_->ReportWithText(msg::kInstrumentStatus, AnsiToWide(why));
}

HRESULT ReportNotSupportedMember(CNode& node) {
  const CCallContext* call = nullptr;
  const std::u16string_view member =
      SUCCEEDED(node.GetCallContext(&call)) && call ? std::u16string_view(call->DisplayName()) : u"";
  return node.ReportError(msg::kMethodNotSupported, member);
}

}  // namespace kd
