// Initialize and Close of the driver object, and their steps that touch the
// I/O session.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "core/ascii_text.h"
#include "core/config_loader.h"
#include "core/driver.h"
#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "fmtio/io_session.h"
#include "fmtio/io_status.h"
#include "ivi/ivi_driver.h"
#include "platform/com_boundary.h"

namespace kd {

namespace {

std::u16string_view View(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// The four fields of an IEEE 488.2 identity reply. Tokens are split at
// commas, a run of commas counting as one and leading commas skipped, then
// trimmed; missing fields are empty and a fifth token on is ignored.
struct IdentityFields {
  std::u16string manufacturer;
  std::u16string model;
  std::u16string serialNumber;
  std::u16string firmwareRevision;
};

IdentityFields SplitIdentityReply(std::u16string_view reply) {
  IdentityFields fields;
  std::u16string* const targets[] = {&fields.manufacturer, &fields.model, &fields.serialNumber,
                                     &fields.firmwareRevision};
  std::size_t at = 0;
  for (std::u16string* target : targets) {
    at = reply.find_first_not_of(u',', at);
    if (at == std::u16string_view::npos) break;
    const std::size_t end = std::min(reply.find(u',', at), reply.size());
    target->assign(TrimSpace(reply.substr(at, end - at)));
    at = end;
  }
  return fields;
}

}  // namespace

HRESULT CDriver::Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset, BSTR OptionString) {
  if (!ResourceName) return ReportInvalidValue(u"Initialize", u"ResourceName", LONG{0});
  if (initialized_) return ReportError(msg::kAlreadyInitialized);
  idQueryRequested_ = IdQuery != VARIANT_FALSE;
  resetRequested_ = Reset != VARIANT_FALSE;

  bool sessionOpened = false;
  // A step that throws fails Initialize like one that returns a failure.
  const HRESULT hr =
      Guarded([&] { return InitializeSteps(View(ResourceName), View(OptionString), sessionOpened); });
  if (FAILED(hr)) RollBackInitialize(sessionOpened);
  return hr;
}

HRESULT CDriver::InitializeSteps(std::u16string_view resourceName, std::u16string_view optionString,
                                 bool& sessionOpened) {
  HRESULT hr = CConfigLoader(*this).LoadConfiguration(resourceName, optionString);
  if (FAILED(hr)) return hr;
  if (flags_.interchangeCheck && !driverInfo_.interchangeCheckSupported) {
    return ReportErrorWithText(msg::kBadOptionValue, u"Interchange checking is not supported by the driver.",
                               u"True");
  }

  hr = traceWriter_->InitializeTrace(driverInfo_.identifier);
  if (FAILED(hr)) {
    const std::u16string& uncreated = traceWriter_->UncreatedFilePath();
    return uncreated.empty() ? hr : ReportTraceFileError(hr, uncreated);
  }
  // A session whose Open failed has given back what it took itself.
  hr = OpenIoSession();
  if (FAILED(hr)) return hr;
  sessionOpened = true;

  initialized_ = true;
  hr = IdentifyInstrument();
  if (FAILED(hr)) return hr;
  if (idQueryRequested_ && !IsModelKnown()) {
    return ReportErrorWithText(msg::kIdQueryFailed, u"Unrecognized model: " + instrumentModel_ + u".");
  }
  hr = InitializeTree();
  if (FAILED(hr) || !resetRequested_) return hr;
  const HRESULT reset = ResetThroughOwnInterface();
  return FAILED(reset) ? ReportError(msg::kResetFailed) : reset;
}

// The reset runs as a nested call of the object's own IIviDriverUtility,
// with its own call context, initialized check and trace record.
HRESULT CDriver::ResetThroughOwnInterface() {
  ComPtr<IIviDriverUtility> utility;
  const HRESULT hr = QueryOwnInterface(IID_IIviDriverUtility, utility.ReleaseAndGetVoidAddressOf());
  return FAILED(hr) ? hr : utility->Reset();
}

void CDriver::RollBackInitialize(bool closeSession) noexcept {
  if (closeSession) GuardedVoid([&] { CloseIoSession(); });
  initialized_ = false;
  // The channels of a half-built tree go, so that nothing still points
  // at an instrument that was never opened; a later Initialize builds anew.
  GuardedVoid([&] { DetachNode(); });
  // A trace this Initialize started ends here, complete, rather than being
  // left open for the next Initialize to stumble on.
  traceWriter_->TraceClose();
}

HRESULT CDriver::ReportTraceFileError(HRESULT status, std::u16string_view path) {
  IErrorReporter* reporter = GetErrorReporter();
  if (!reporter) return status;
  std::u16string text;
  if (FAILED(reporter->FormatMessageText(msg::kCannotOpenFile.value, {}, text))) return status;
  text += u"\r\nTrace file = ";
  text += path;
  text += u".";
  const std::u16string reason = SystemErrorText(static_cast<DWORD>(status));
  if (const std::u16string_view trimmed = TrimSpace(reason); !trimmed.empty()) {
    text += u" ";
    text += trimmed;
  }
  return reporter->ReportText(status, text);
}

HRESULT CDriver::Close() {
  if (!initialized_) return ReportError(msg::kNotInitialized);
  // Every step runs whatever an earlier one answered or threw: a closed
  // driver keeps no session, no channels and no trace file.
  traceWriter_->RequestClose();
  GuardedVoid([&] { CloseIoSession(); });
  InvalidateAttributeCache();
  initialized_ = false;
  const HRESULT hr = Guarded([&] {
    const HRESULT children = CloseChildren();
    return FAILED(children) ? children : OnClose();
  });
  const HRESULT detached = Guarded([&] { return DetachNode(); });
  return FAILED(hr) ? hr : detached;
}

HRESULT CDriver::get_Initialized(VARIANT_BOOL* val) {
  if (!val) return ReportError(msg::kNullPointer, u"get_Initialized", u"val");
  *val = initialized_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDriver::OpenIoSession() {
  if (flags_.simulate) return S_OK;
  IIoSession* session = GetIoSession();
  // A driver class that talks to an instrument supplies its session.
  if (!session) return E_POINTER;
  const HRESULT hr = session->Open(ioResourceDescriptor_, this, GetErrorReporter(), this);
  if (hr == CKeldarionErrorReporter::CodeOf(msg::kResourceUnknown.value).status) {
    return ReportErrorWithText(msg::kResourceUnknown, u"Resource descriptor = " + ioResourceDescriptor_ + u".");
  }
  return hr;
}

HRESULT CDriver::CloseIoSession() {
  IIoSession* session = GetIoSession();
  return session ? session->Close() : S_OK;
}

HRESULT CDriver::IdentifyInstrument() {
  if (flags_.simulate) return S_OK;
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  std::u16string reply;
  const HRESULT hr = session->QueryStringCstrChecked(u"*IDN?", reply, kKeepSessionTimeout);
  if (FAILED(hr)) return hr;
  IdentityFields fields = SplitIdentityReply(reply);
  StoreIdentity(std::move(reply), std::move(fields.manufacturer), std::move(fields.model),
                std::move(fields.serialNumber), std::move(fields.firmwareRevision));
  return S_OK;
}

}  // namespace kd
