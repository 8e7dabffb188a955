// The inherent IVI members that the framework implements once for every
// driver: identity, the six flags with their refusals, the interchange and
// coercion records, and default reset, disable, self-test and error query
// written as IEEE 488.2 and SCPI commands.
#include <string>
#include <string_view>

#include "core/ascii_text.h"
#include "core/coercion_queue.h"
#include "core/driver.h"
#include "core/message_ids.h"
#include "fmtio/io_session.h"
#include "fmtio/io_status.h"
#include "ivi/ivi_driver.h"

namespace kd {

namespace {

constexpr VARIANT_BOOL AsVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

HRESULT CopyText(std::u16string_view text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The answer of a getter, after its null test.
HRESULT AnswerText(CDriver& driver, std::u16string_view member, BSTR* val, std::u16string_view text) {
  if (!val) return driver.ReportError(msg::kNullPointer, member, u"val");
  return CopyText(text, val);
}

HRESULT AnswerFlag(CDriver& driver, std::u16string_view member, VARIANT_BOOL* val, bool flag) {
  if (!val) return driver.ReportError(msg::kNullPointer, member, u"val");
  *val = AsVariantBool(flag);
  return S_OK;
}

HRESULT AnswerNumber(CDriver& driver, std::u16string_view member, LONG* val, LONG number) {
  if (!val) return driver.ReportError(msg::kNullPointer, member, u"val");
  *val = number;
  return S_OK;
}

// White space, then double quotes, then white space again: «"No error"»
// becomes «No error».
std::u16string_view TrimErrorText(std::u16string_view text) {
  text = TrimSpace(text);
  while (!text.empty() && text.front() == u'"') text.remove_prefix(1);
  while (!text.empty() && text.back() == u'"') text.remove_suffix(1);
  return TrimSpace(text);
}

// The flag setters that ApplyConfiguredFlags calls, in their order.
struct ConfiguredFlag {
  HRESULT (STDMETHODCALLTYPE IIviDriverOperation::*setter)(VARIANT_BOOL);
  bool CDriver::InherentFlags::*flag;
};

constexpr ConfiguredFlag kConfiguredFlags[] = {
    {&IIviDriverOperation::put_Cache, &CDriver::InherentFlags::cache},
    {&IIviDriverOperation::put_InterchangeCheck, &CDriver::InherentFlags::interchangeCheck},
    {&IIviDriverOperation::put_QueryInstrumentStatus, &CDriver::InherentFlags::queryInstrStatus},
    {&IIviDriverOperation::put_RangeCheck, &CDriver::InherentFlags::rangeCheck},
    {&IIviDriverOperation::put_RecordCoercions, &CDriver::InherentFlags::recordCoercions},
    {&IIviDriverOperation::put_Simulate, &CDriver::InherentFlags::simulate},
};

}  // namespace

// ---- IIviDriverIdentity and IIviComponentIdentity ------------------------------

HRESULT CDriver::get_Description(BSTR* val) {
  return AnswerText(*this, u"get_Description", val, driverInfo_.description);
}
HRESULT CDriver::get_Revision(BSTR* val) { return AnswerText(*this, u"get_Revision", val, driverInfo_.revision); }
HRESULT CDriver::get_Vendor(BSTR* val) { return AnswerText(*this, u"get_Vendor", val, driverInfo_.vendor); }
HRESULT CDriver::get_GroupCapabilities(BSTR* val) {
  return AnswerText(*this, u"get_GroupCapabilities", val, driverInfo_.groupCapabilities);
}
HRESULT CDriver::get_Identifier(BSTR* val) {
  return AnswerText(*this, u"get_Identifier", val, driverInfo_.identifier);
}
HRESULT CDriver::get_SupportedInstrumentModels(BSTR* val) {
  return AnswerText(*this, u"get_SupportedInstrumentModels", val, driverInfo_.supportedInstrumentModels);
}
HRESULT CDriver::get_SpecificationMajorVersion(LONG* val) {
  return AnswerNumber(*this, u"get_SpecificationMajorVersion", val, driverInfo_.specificationMajorVersion);
}
HRESULT CDriver::get_SpecificationMinorVersion(LONG* val) {
  return AnswerNumber(*this, u"get_SpecificationMinorVersion", val, driverInfo_.specificationMinorVersion);
}

// A simulated instrument is the driver's own: its vendor, and the driver's
// revision marked as simulated.
HRESULT CDriver::get_InstrumentManufacturer(BSTR* val) {
  return AnswerText(*this, u"get_InstrumentManufacturer", val,
                    flags_.simulate ? driverInfo_.vendor : manufacturer_);
}
HRESULT CDriver::get_InstrumentModel(BSTR* val) {
  return AnswerText(*this, u"get_InstrumentModel", val, instrumentModel_);
}
HRESULT CDriver::get_InstrumentFirmwareRevision(BSTR* val) {
  return AnswerText(*this, u"get_InstrumentFirmwareRevision", val,
                    flags_.simulate ? u"Sim" + driverInfo_.revision : firmwareRevision_);
}

// ---- IIviDriverOperation ----------------------------------------------------------

HRESULT CDriver::get_LogicalName(BSTR* val) { return AnswerText(*this, u"get_LogicalName", val, logicalName_); }
HRESULT CDriver::get_IoResourceDescriptor(BSTR* val) {
  return AnswerText(*this, u"get_IoResourceDescriptor", val, ioResourceDescriptor_);
}
HRESULT CDriver::get_DriverSetup(BSTR* val) { return AnswerText(*this, u"get_DriverSetup", val, driverSetup_); }

HRESULT CDriver::get_Cache(VARIANT_BOOL* val) { return AnswerFlag(*this, u"get_Cache", val, flags_.cache); }
HRESULT CDriver::get_InterchangeCheck(VARIANT_BOOL* val) {
  return AnswerFlag(*this, u"get_InterchangeCheck", val, flags_.interchangeCheck);
}
HRESULT CDriver::get_QueryInstrumentStatus(VARIANT_BOOL* val) {
  return AnswerFlag(*this, u"get_QueryInstrumentStatus", val, flags_.queryInstrStatus);
}
HRESULT CDriver::get_RangeCheck(VARIANT_BOOL* val) {
  return AnswerFlag(*this, u"get_RangeCheck", val, flags_.rangeCheck);
}
HRESULT CDriver::get_RecordCoercions(VARIANT_BOOL* val) {
  return AnswerFlag(*this, u"get_RecordCoercions", val, flags_.recordCoercions);
}
HRESULT CDriver::get_Simulate(VARIANT_BOOL* val) { return AnswerFlag(*this, u"get_Simulate", val, flags_.simulate); }

HRESULT CDriver::put_Cache(VARIANT_BOOL val) {
  flags_.cache = val != VARIANT_FALSE;
  // Values cached so far may no longer be trusted once caching is off.
  if (!flags_.cache) InvalidateAllAttributes();
  return S_OK;
}

HRESULT CDriver::put_InterchangeCheck(VARIANT_BOOL val) {
  if (val != VARIANT_FALSE && !driverInfo_.interchangeCheckSupported) {
    return ReportError(msg::kValueNotSupported, u"VARIANT_TRUE", u"val", u"put_InterchangeCheck");
  }
  flags_.interchangeCheck = val != VARIANT_FALSE;
  return S_OK;
}

HRESULT CDriver::put_QueryInstrumentStatus(VARIANT_BOOL val) {
  flags_.queryInstrStatus = val != VARIANT_FALSE;
  if (!flags_.queryInstrStatus || flags_.simulate) return S_OK;
  // Clears the event status that built up while nobody looked, so that the
  // first poll reports only what comes after.
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  return session->WriteStringPszChecked(u"*CLS", true, kKeepSessionTimeout);
}

HRESULT CDriver::put_RangeCheck(VARIANT_BOOL val) {
  flags_.rangeCheck = val != VARIANT_FALSE;
  return S_OK;
}

HRESULT CDriver::put_RecordCoercions(VARIANT_BOOL val) {
  flags_.recordCoercions = val != VARIANT_FALSE;
  return S_OK;
}

HRESULT CDriver::put_Simulate(VARIANT_BOOL val) {
  // A driver initialized in simulation opened no I/O session to go back to.
  if (savedFlags_.simulate && val == VARIANT_FALSE) return ReportError(msg::kCannotChangeSimulationState);
  flags_.simulate = val != VARIANT_FALSE;
  return S_OK;
}

HRESULT CDriver::InvalidateAllAttributes() {
  GetRootNode()->InvalidateAttributeCache();
  return S_OK;
}

HRESULT CDriver::ClearInterchangeWarnings() {
  return ReportError(msg::kMethodNotSupported, u"ClearInterchangeWarnings");
}

HRESULT CDriver::GetNextInterchangeWarning(BSTR* pbstrWarning) {
  if (!pbstrWarning) return ReportError(msg::kNullPointer, u"GetNextInterchangeWarning", u"pbstrWarning");
  *pbstrWarning = nullptr;
  return ReportError(msg::kMethodNotSupported, u"GetNextInterchangeWarning");
}

HRESULT CDriver::ResetInterchangeCheck() { return ReportError(msg::kMethodNotSupported, u"ResetInterchangeCheck"); }

HRESULT CDriver::GetNextCoercionRecord(BSTR* val) {
  if (!val) return ReportError(msg::kNullPointer, u"GetNextCoercionRecord", u"val");
  *val = nullptr;
  const std::u16string record =
      flags_.recordCoercions && coercionQueue_ ? coercionQueue_->PopCoercionRecord() : std::u16string();
  return CopyText(record, val);
}

HRESULT CDriver::AttachToExistingCSession() {
  return ReportError(msg::kMethodNotSupported, u"AttachToExistingCSession");
}

HRESULT CDriver::get_NativeCHandle(LONG* val) {
  if (!val) return ReportError(msg::kNullPointer, u"get_NativeCHandle", u"val");
  *val = 0;
  return ReportError(msg::kPropertyNotSupported, u"get_NativeCHandle");
}

// ---- IIviDriverUtility --------------------------------------------------------------

HRESULT CDriver::ResetQuery(LONG timeoutMs) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  LONG complete = 0;
  return session->QueryNumberI4Checked(u"*RST;*OPC?", complete, true, timeoutMs);
}

HRESULT CDriver::ResetInstrumentAndState() {
  const HRESULT hr = flags_.simulate ? S_OK : ResetQuery(driverInfo_.resetTimeoutMs);
  // The driver's own idea of the instrument goes back to the reset state
  // even when the instrument did not answer.
  ResetTreeState();
  InvalidateAttributeCache();
  return hr;
}

HRESULT CDriver::Reset() { return ResetInstrumentAndState(); }

HRESULT CDriver::ResetWithDefaults() {
  HRESULT hr = ResetInstrumentAndState();
  if (!FAILED(hr)) hr = ApplyConfiguredFlags();
  return hr;
}

// Each setter runs as a nested call of the object's own
// IIviDriverOperation, with its own initialized check and trace record.
HRESULT CDriver::ApplyConfiguredFlags() {
  ComPtr<IIviDriverOperation> operation;
  const HRESULT hr = QueryOwnInterface(IID_IIviDriverOperation, operation.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  for (const ConfiguredFlag& entry : kConfiguredFlags) {
    const HRESULT set = (operation.Get()->*entry.setter)(AsVariantBool(savedFlags_.*entry.flag));
    if (FAILED(set)) return set;
  }
  return S_OK;
}

HRESULT CDriver::Disable() { return flags_.simulate ? S_OK : ResetQuery(driverInfo_.disableTimeoutMs); }

HRESULT CDriver::SelfTest(LONG* TestResult, BSTR* TestMessage) {
  if (!TestMessage) return ReportError(msg::kNullPointer, u"SelfTest", u"TestMessage");
  *TestMessage = nullptr;
  if (!TestResult) return ReportError(msg::kNullPointer, u"SelfTest", u"TestResult");
  *TestResult = 0;
  if (!flags_.simulate) {
    IIoSession* session = GetIoSession();
    if (!session) return E_POINTER;
    const HRESULT hr = session->QueryNumberI4Checked(u"*TST?", *TestResult, true, driverInfo_.selfTestTimeoutMs);
    if (FAILED(hr)) return hr;
  }
  return CopyText(*TestResult == 0 ? u"Selftest passed" : u"Selftest failed", TestMessage);
}

HRESULT CDriver::ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage) {
  if (!ErrorMessage) return ReportError(msg::kNullPointer, u"ErrorQuery", u"ErrorMessage");
  *ErrorMessage = nullptr;
  if (!ErrorCode) return ReportError(msg::kNullPointer, u"ErrorQuery", u"ErrorCode");
  *ErrorCode = 0;
  if (flags_.simulate) return CopyText(u"No error.", ErrorMessage);

  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  // The query's own status check must not send "*ESR?": that would read
  // (and so clear) the very errors being asked for.
  const bool queryInstrStatus = flags_.queryInstrStatus;
  flags_.queryInstrStatus = false;
  // The error number, then, unless the reply ends with it, a comma and the
  // rest of the reply as text.
  LONG code = 0;
  std::u16string text;
  const HRESULT hr = session->QueryChecked(":SYST:ERR?", "%d,%$Ct", &code, &text);
  flags_.queryInstrStatus = queryInstrStatus;

  if (FAILED(hr)) return ReportError(msg::kUnexpectedResponse);
  const HRESULT copied = CopyText(TrimErrorText(text), ErrorMessage);
  if (SUCCEEDED(copied)) *ErrorCode = code;
  return copied;
}

HRESULT CDriver::LockObject() { return ReportError(msg::kMethodNotSupported, u"LockObject"); }

HRESULT CDriver::UnlockObject() { return ReportError(msg::kMethodNotSupported, u"UnlockObject"); }

}  // namespace kd
