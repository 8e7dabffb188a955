/*
 * Implements CDriver's driver-wide queries and the writers that the configuration readers use.
 * Options, initial settings and virtual names are kept in maps keyed by the name with A to Z
 * lower-cased, and every getter lower-cases its argument the same way before looking it up. Module
 * names are the exception and are compared exactly. Initial settings are stored as owned VARIANTs,
 * and each typed read converts into a temporary, so the stored value keeps its type. Contexts
 * pushed around each member form the call-context stack, and FinalConstruct builds the coercion
 * queue only after the driver class's hook has filled the driver description.
 */
#include "core/driver.h"

#include <new>
#include <utility>

#include "core/ascii_text.h"

namespace kd {

namespace {

// An absent key gives an empty string, so a missing option reads the same as one set to "". The
// transparent comparator lets a string_view be looked up without building a string.
std::u16string Lookup(const std::map<std::u16string, std::u16string, std::less<>>& map,
                      std::u16string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? std::u16string() : it->second;
}

}  // namespace

// Room for a member and the members it calls on itself, so that calls
// allocate nothing for their context.
CDriver::CDriver() : traceWriter_(std::make_unique<CTraceWriter>()) { callContexts_.reserve(4); }

CDriver::~CDriver() = default;

HRESULT CDriver::FinalConstruct() {
  const HRESULT hr = OnFinalConstruct();
  // The queue's limit is read only after the hook has run. Because of nothrow, an allocation
  // failure leaves the pointer null instead of throwing.
  coercionQueue_.reset(new (std::nothrow) CoercionRecordQueue(driverInfo_.coercionRecordLimit));
  // When the hook has already failed, its failure is returned in place of E_OUTOFMEMORY.
  if (!coercionQueue_ && SUCCEEDED(hr)) return E_OUTOFMEMORY;
  return hr;
}

void CDriver::FinalRelease() {
  OnFinalRelease();
  CNode::FinalRelease();
}

std::u16string CDriver::GetInstrumentModel() { return initialized_ ? instrumentModel_ : std::u16string(); }

std::u16string CDriver::GetInitOption(std::u16string_view name) {
  return Lookup(initOptions_, ToLowerAscii(name));
}

std::u16string CDriver::GetDriverSetupOption(std::u16string_view key) {
  return Lookup(driverSetupOptions_, ToLowerAscii(key));
}

bool CDriver::GetInitialSetting(std::u16string_view name, VARIANT* value) {
  const auto it = initialSettings_.find(ToLowerAscii(name));
  if (it == initialSettings_.end() || !value) return false;
  // VariantCopy clears the destination first, so the caller must pass an initialized VARIANT.
  return SUCCEEDED(VariantCopy(value, &it->second.Get()));
}

bool CDriver::ConvertInitialSetting(std::u16string_view name, VARTYPE type, StoredVariant& converted) {
  const auto it = initialSettings_.find(ToLowerAscii(name));
  // The conversion uses the default rules: a stored text "5" asked for as VT_I4 gives 5, while
  // "abc" cannot be converted and gives false.
  return it != initialSettings_.end() && SUCCEEDED(converted.AssignConverted(it->second.Get(), type));
}

bool CDriver::GetInitialSettingBool(std::u16string_view name, bool* value) {
  StoredVariant converted;
  // A null output pointer returns false before anything is converted.
  if (!value || !ConvertInitialSetting(name, VT_BOOL, converted)) return false;
  *value = converted.Get().boolVal != VARIANT_FALSE;
  return true;
}

bool CDriver::GetInitialSettingReal(std::u16string_view name, double* value) {
  StoredVariant converted;
  if (!value || !ConvertInitialSetting(name, VT_R8, converted)) return false;
  *value = converted.Get().dblVal;
  return true;
}

bool CDriver::GetInitialSettingInt(std::u16string_view name, LONG* value) {
  StoredVariant converted;
  if (!value || !ConvertInitialSetting(name, VT_I4, converted)) return false;
  *value = converted.Get().lVal;
  return true;
}

bool CDriver::GetInitialSettingString(std::u16string_view name, std::u16string* value) {
  const auto it = initialSettings_.find(ToLowerAscii(name));
  // Only a stored BSTR answers, so a stored integer 5 gives false rather than "5". A null BSTR
  // reads as "".
  if (it == initialSettings_.end() || !value || it->second.Get().vt != VT_BSTR) return false;
  const BSTR text = it->second.Get().bstrVal;
  value->assign(text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view());
  return true;
}

std::u16string CDriver::VirtualToPhysical(std::u16string_view name) {
  const auto it = virtualToPhysical_.find(ToLowerAscii(name));
  // For example, "OUT1" becomes "out1", which maps to "Channel!!Channel1" and comes back as
  // "Channel1". An unmapped name is stripped of its qualifier in the same way.
  std::u16string physical = it == virtualToPhysical_.end() ? std::u16string(name) : it->second;
  const std::size_t qualifier = physical.find(u"!!");
  if (qualifier != std::u16string::npos) physical.erase(0, qualifier + 2);
  return physical;
}

std::u16string CDriver::PhysicalToVirtual(std::u16string_view name) {
  const auto it = physicalToVirtual_.find(ToLowerAscii(name));
  // Nothing is stripped here, and the virtual name comes back in the case it was added with.
  return it == physicalToVirtual_.end() ? std::u16string(name) : it->second;
}

std::u16string CDriver::QualifyPhysicalName(std::u16string_view repCapName,
                                            std::u16string_view physicalName) {
  std::u16string qualified;
  qualified.append(repCapName).append(u"!!").append(physicalName);
  // For example, ("Channel", "1") gives "Channel!!1" only if the module listed exactly that key,
  // case included; otherwise it gives "1".
  return moduleNames_.contains(qualified) ? qualified : std::u16string(physicalName);
}

HRESULT CDriver::GetCallContext(const CCallContext** context) {
  if (!context) return E_POINTER;
  *context = callContexts_.empty() ? nullptr : callContexts_.back();
  return *context ? S_OK : E_FAIL;
}

HRESULT CDriver::FormatEnumValue(std::u16string_view typeName, LONG value, std::u16string& text) {
  // Each call builds a new formatter with the current model, which is "" before initialization.
  return CEnumFormatterImpl(GetErrorReporter(), this, GetInstrumentModel()).FormatEnumValue(typeName, value, text);
}

HRESULT CDriver::ParseEnumName(std::u16string_view typeName, std::u16string_view text, LONG& value) {
  return CEnumFormatterImpl(GetErrorReporter(), this, GetInstrumentModel()).ParseEnumName(typeName, text, value);
}

LONG CDriver::GetMaxEnumNameLength(std::u16string_view typeName) {
  return CEnumFormatterImpl(GetErrorReporter(), this, GetInstrumentModel()).GetMaxEnumNameLength(typeName);
}

HRESULT CDriver::InitializeTree() {
  // The driver attaches itself with no parent, and a failure here stops the call before any hook
  // runs.
  HRESULT hr = AttachNode(this, nullptr);
  if (FAILED(hr)) return hr;
  hr = OnInitialize();
  if (FAILED(hr)) return hr;
  return InitializeChildren();
}

void CDriver::PushCallContext(const CCallContext& context) { callContexts_.push_back(&context); }

HRESULT CDriver::PopCallContext() {
  if (callContexts_.empty()) return E_FAIL;
  // The storage stays for the next call: every member pushes and pops.
  callContexts_.pop_back();
  return S_OK;
}

void CDriver::StoreIdentity(std::u16string reply, std::u16string manufacturer, std::u16string model,
                            std::u16string serialNumber, std::u16string firmwareRevision) {
  identityReply_ = std::move(reply);
  manufacturer_ = std::move(manufacturer);
  instrumentModel_ = std::move(model);
  serialNumber_ = std::move(serialNumber);
  firmwareRevision_ = std::move(firmwareRevision);
}

void CDriver::SetInitOption(std::u16string_view name, std::u16string value) {
  // A later source overwrites an earlier one, and "Cache" and "cache" are the same entry.
  initOptions_.insert_or_assign(ToLowerAscii(name), std::move(value));
}

void CDriver::SetDriverSetupOption(std::u16string_view key, std::u16string value) {
  driverSetupOptions_.insert_or_assign(ToLowerAscii(key), std::move(value));
}

HRESULT CDriver::SetInitialSetting(std::u16string_view name, const VARIANT& value) {
  // The entry is created if absent; an existing setting of the same lower-cased name is
  // overwritten.
  return initialSettings_.try_emplace(ToLowerAscii(name)).first->second.Assign(value);
}

void CDriver::AddVirtualName(std::u16string_view virtualName, std::u16string_view physicalName) {
  // When two virtual names stand for one physical name, the reverse map keeps whichever was added
  // last.
  virtualToPhysical_.insert_or_assign(ToLowerAscii(virtualName), std::u16string(physicalName));
  physicalToVirtual_.insert_or_assign(ToLowerAscii(physicalName), std::u16string(virtualName));
}

void CDriver::AddModuleName(std::u16string name, std::u16string text) {
  // The key is kept as given, to match QualifyPhysicalName's exact lookup.
  moduleNames_.insert_or_assign(std::move(name), std::move(text));
}

}  // namespace kd
