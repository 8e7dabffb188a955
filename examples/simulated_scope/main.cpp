// A scope driver initialized in simulation: it gathers its configuration
// from a resource name and an option string, answers the inherent IVI
// members and names its channels, then closes.
//
//   simulated_scope [resource name] [option string]
//
// The driver class here is a small one of the example's own, built on the
// framework's _Driver and made a COM object by the COM server's classes;
// the example then uses it as a client does, through the IVI interfaces
// and IKeldarion, so that every call runs its entry sequence (and shows in
// the method trace).
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "com/driver_object.h"
#include "com/object_forms.h"
#include "core/driver.h"
#include "core/error_reporter.h"
#include "core/model_table.h"
#include "core/repcap.h"
#include "ivi/ivi_driver.h"
#include "keldarion_ids.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/text.h"
#include "platform/windows.h"

namespace {

// ---- The example driver class ------------------------------------------------------

class ExampleChannel final : public kd::_RepCap<ExampleChannel> {
 public:
  static kd::CRepCap* Create() { return new ExampleChannel(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(static_cast<kd::CNode*>(this));
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = InternalRelease();
    if (count == 0) {
      FinalRelease();
      delete this;
    }
    return count;
  }

  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  kd::IIoSession* GetIoSession() override { return nullptr; }
  // A channel has nothing to report on its own in this example.
  kd::IErrorReporter* GetErrorReporter() override { return nullptr; }
  std::u16string GetNodeName() override { return u"ExampleChannel"; }
  const kd::CRepCapInfo* const* GetRepCapInfos() override {
    static constexpr const kd::CRepCapInfo* kNone[] = {nullptr};
    return kNone;
  }

 private:
  ExampleChannel() = default;
  ~ExampleChannel() override = default;
};

std::span<const std::u16string_view> ChannelDefaultNames() {
  static constexpr std::u16string_view kNames[] = {u"Channel1", u""};
  return kNames;
}

constexpr kd::CRepCapInfo kChannelInfo{u"ExampleChannel", &ExampleChannel::Create, &ChannelDefaultNames};
constexpr const kd::CRepCapInfo* kDriverRepCaps[] = {&kChannelInfo, nullptr};

// The framework half of the driver object; the COM class below adds the
// interfaces.
class ExampleScope : public kd::_Driver<ExampleScope> {
 public:
  HRESULT FinalConstruct() override {
    kd::CDriverInfo& info = MutableDriverInfo();
    info.softwareModuleName = u"Keldarion";
    info.identifier = u"Keldarion";
    info.vendor = u"Volkarn";
    info.description = u"IVI Driver for Keldarion";
    info.revision = u"1.2.0.0";
    info.groupCapabilities = u"IviScopeBase";
    info.supportedInstrumentModels = kd::KeldarionSupportedInstrumentModels();
    info.defaultModel = kd::KeldarionDefaultModel();
    info.specificationMajorVersion = 3;
    info.specificationMinorVersion = 0;
    info.selfTestTimeoutMs = 2000;
    info.disableTimeoutMs = 2000;
    info.resetTimeoutMs = 2000;
    info.coercionRecordLimit = 1000;
    return CDriver::FinalConstruct();
  }
  HRESULT OnFinalConstruct() override { return S_OK; }
  HRESULT OnFinalRelease() override { return S_OK; }
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  // Simulation only: there is no instrument to talk to.
  kd::IIoSession* GetIoSession() override { return nullptr; }
  kd::IErrorReporter* GetErrorReporter() override { return &reporter_; }
  std::u16string GetNodeName() override { return u"ExampleScope"; }
  const kd::CRepCapInfo* const* GetRepCapInfos() override { return kDriverRepCaps; }

 protected:
  ExampleScope() : reporter_(CLSID_Keldarion, this) {}
  ~ExampleScope() override = default;

 private:
  kd::CKeldarionErrorReporter reporter_;
};

using ExampleScopeObject = kd::com::DriverObject<ExampleScope, kd::com::InherentInterfaces>;

// ---- Printing ---------------------------------------------------------------------------

std::string Narrow(std::u16string_view text) { return kd::WideToAnsi(text); }

// The description of the thread's error information, or the bare HRESULT.
std::string Failure(HRESULT hr) {
  ComPtr<IErrorInfo> info;
  BStr description;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info &&
      SUCCEEDED(info->GetDescription(description.ReleaseAndGetAddressOf())) && description.Length() > 0) {
    return Narrow(description.View());
  }
  char text[32];
  std::snprintf(text, sizeof text, "HRESULT 0x%08X", static_cast<unsigned>(hr));
  return text;
}

template <class Interface>
void PrintText(Interface* face, const char* name, HRESULT (STDMETHODCALLTYPE Interface::*getter)(BSTR*)) {
  BStr text;
  const HRESULT hr = (face->*getter)(text.ReleaseAndGetAddressOf());
  std::printf("  %-28s %s\n", name, SUCCEEDED(hr) ? Narrow(text.View()).c_str() : Failure(hr).c_str());
}

template <class Interface>
void PrintNumber(Interface* face, const char* name, HRESULT (STDMETHODCALLTYPE Interface::*getter)(LONG*)) {
  LONG value = 0;
  const HRESULT hr = (face->*getter)(&value);
  std::printf("  %-28s %s\n", name, SUCCEEDED(hr) ? std::to_string(value).c_str() : Failure(hr).c_str());
}

template <class Interface>
void PrintFlag(Interface* face, const char* name, HRESULT (STDMETHODCALLTYPE Interface::*getter)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = (face->*getter)(&value);
  std::printf("  %-28s %s\n", name, FAILED(hr) ? Failure(hr).c_str() : value ? "true" : "false");
}

void PrintAnswers(IKeldarion& scope) {
  ComPtr<IIviDriverIdentity> identity;
  ComPtr<IIviDriverOperation> operation;
  ComPtr<IKeldarionChannels> channels;
  if (FAILED(scope.get_Identity(identity.ReleaseAndGetAddressOf())) ||
      FAILED(scope.get_DriverOperation(operation.ReleaseAndGetAddressOf())) ||
      FAILED(scope.get_Channels(channels.ReleaseAndGetAddressOf()))) {
    std::printf("the driver object does not hand out its interfaces\n");
    return;
  }
  IIviDriverIdentity* const id = identity.Get();
  std::printf("Identity\n");
  PrintText(id, "Identifier", &IIviDriverIdentity::get_Identifier);
  PrintText<IIviComponentIdentity>(id, "Vendor", &IIviComponentIdentity::get_Vendor);
  PrintText<IIviComponentIdentity>(id, "Description", &IIviComponentIdentity::get_Description);
  PrintText<IIviComponentIdentity>(id, "Revision", &IIviComponentIdentity::get_Revision);
  PrintText(id, "GroupCapabilities", &IIviDriverIdentity::get_GroupCapabilities);
  PrintNumber(id, "SpecificationMajorVersion", &IIviDriverIdentity::get_SpecificationMajorVersion);
  PrintNumber(id, "SpecificationMinorVersion", &IIviDriverIdentity::get_SpecificationMinorVersion);
  PrintText(id, "InstrumentManufacturer", &IIviDriverIdentity::get_InstrumentManufacturer);
  PrintText(id, "InstrumentModel", &IIviDriverIdentity::get_InstrumentModel);
  PrintText(id, "InstrumentFirmwareRevision", &IIviDriverIdentity::get_InstrumentFirmwareRevision);
  PrintText(id, "SupportedInstrumentModels", &IIviDriverIdentity::get_SupportedInstrumentModels);

  IIviDriverOperation* const op = operation.Get();
  std::printf("Operation\n");
  PrintText(op, "LogicalName", &IIviDriverOperation::get_LogicalName);
  PrintText(op, "IoResourceDescriptor", &IIviDriverOperation::get_IoResourceDescriptor);
  PrintText(op, "DriverSetup", &IIviDriverOperation::get_DriverSetup);
  PrintFlag(op, "Cache", &IIviDriverOperation::get_Cache);
  PrintFlag(op, "InterchangeCheck", &IIviDriverOperation::get_InterchangeCheck);
  PrintFlag(op, "QueryInstrumentStatus", &IIviDriverOperation::get_QueryInstrumentStatus);
  PrintFlag(op, "RangeCheck", &IIviDriverOperation::get_RangeCheck);
  PrintFlag(op, "RecordCoercions", &IIviDriverOperation::get_RecordCoercions);
  PrintFlag(op, "Simulate", &IIviDriverOperation::get_Simulate);

  std::printf("Channels\n");
  LONG count = 0;
  if (FAILED(channels->get_Count(&count))) count = 0;
  for (LONG index = 1; index <= count; ++index) {
    BStr name;
    if (SUCCEEDED(channels->get_Name(index, name.ReleaseAndGetAddressOf()))) {
      std::printf("  %s\n", Narrow(name.View()).c_str());
    }
  }
}

int Run(std::u16string_view resourceName, std::u16string_view optionString) {
  // The object itself only to show where its trace went; everything else
  // goes through its interfaces.
  ComPtr<ExampleScopeObject> object;
  ComPtr<IKeldarion> scope;
  HRESULT hr = kd::com::CreatePlainDriver(&object);
  if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IKeldarion, scope.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) {
    std::fprintf(stderr, "cannot make the driver object: %s\n", Failure(hr).c_str());
    return 1;
  }

  std::printf("Initialize (\"%s\", IdQuery, Reset, \"%s\")\n", Narrow(resourceName).c_str(),
              Narrow(optionString).c_str());
  const BStr resource(resourceName);
  const BStr options(optionString);
  hr = scope->Initialize(resource.Get(), VARIANT_TRUE, VARIANT_TRUE, options.Get());
  if (FAILED(hr)) {
    std::fprintf(stderr, "Initialize failed: %s\n", Failure(hr).c_str());
    return 1;
  }

  PrintAnswers(*scope.Get());
  const kd::CTraceWriter* trace = object->GetTraceWriter();
  const bool traced = trace && trace->IsFileOpen();
  const std::u16string tracePath = traced ? trace->FilePath() : std::u16string();

  hr = scope->Close();
  if (FAILED(hr)) {
    std::fprintf(stderr, "Close failed: %s\n", Failure(hr).c_str());
    return 1;
  }
  std::printf("Closed.\n");
  if (traced) std::printf("Method trace: %s\n", Narrow(tracePath).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::u16string resourceName = kd::AnsiToWide(argc > 1 ? argv[1] : "PXI0::5::INSTR");
  const std::u16string optionString =
      kd::AnsiToWide(argc > 2 ? argv[2] : "Simulate=true, DriverSetup=Model=Hv2.11x, Trace=true");
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "cannot enter a COM apartment\n");
    return 1;
  }
  const int status = Run(resourceName, optionString);
  CoUninitialize();
  return status;
}
