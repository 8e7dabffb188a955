// A scope driver initialized in simulation: it gathers its configuration
// from a resource name and an option string, answers the inherent IVI
// members and names its channels, then closes.
//
//   simulated_scope [resource name] [option string]
//
// The driver class here is a small one of the example's own, built on the
// framework's _Driver; it has one repeated capability, its channels.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/call_context.h"
#include "core/driver.h"
#include "core/error_reporter.h"
#include "core/member_call.h"
#include "core/model_table.h"
#include "core/repcap.h"
#include "ivi/ivi_driver.h"
#include "keldarion_ids.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/text.h"
#include "platform/windows.h"

namespace {

constexpr std::u16string_view kChannels = u"Channel";

// ---- The example driver class ------------------------------------------------------

class ExampleChannel final : public kd::_RepCap<ExampleChannel> {
 public:
  static kd::CRepCap* Create() { return new ExampleChannel(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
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

constexpr kd::CRepCapInfo kChannelInfo{kChannels, &ExampleChannel::Create, &ChannelDefaultNames};
constexpr const kd::CRepCapInfo* kDriverRepCaps[] = {&kChannelInfo, nullptr};

class ExampleScope final : public kd::_Driver<ExampleScope> {
 public:
  // Made as a COM creator makes a driver object: constructed, then the
  // post-construction step. The result holds one reference.
  static HRESULT Create(ComPtr<ExampleScope>* scope) {
    ComPtr<ExampleScope> made(new ExampleScope());
    const HRESULT hr = made->FinalConstruct();
    if (SUCCEEDED(hr)) *scope = std::move(made);
    return hr;
  }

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

 private:
  ExampleScope() : reporter_(CLSID_Keldarion, this) {}
  ~ExampleScope() override = default;

  kd::CKeldarionErrorReporter reporter_;
};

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

void PrintText(ExampleScope& scope, const char* name, HRESULT (kd::CDriver::*getter)(BSTR*)) {
  BStr text;
  const HRESULT hr = (scope.*getter)(text.ReleaseAndGetAddressOf());
  std::printf("  %-28s %s\n", name, SUCCEEDED(hr) ? Narrow(text.View()).c_str() : Failure(hr).c_str());
}

void PrintNumber(ExampleScope& scope, const char* name, HRESULT (kd::CDriver::*getter)(LONG*)) {
  LONG value = 0;
  const HRESULT hr = (scope.*getter)(&value);
  std::printf("  %-28s %s\n", name, SUCCEEDED(hr) ? std::to_string(value).c_str() : Failure(hr).c_str());
}

void PrintFlag(ExampleScope& scope, const char* name, HRESULT (kd::CDriver::*getter)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = (scope.*getter)(&value);
  std::printf("  %-28s %s\n", name, FAILED(hr) ? Failure(hr).c_str() : value ? "true" : "false");
}

void PrintAnswers(ExampleScope& scope) {
  std::printf("Identity\n");
  PrintText(scope, "Identifier", &kd::CDriver::get_Identifier);
  PrintText(scope, "Vendor", &kd::CDriver::get_Vendor);
  PrintText(scope, "Description", &kd::CDriver::get_Description);
  PrintText(scope, "Revision", &kd::CDriver::get_Revision);
  PrintText(scope, "GroupCapabilities", &kd::CDriver::get_GroupCapabilities);
  PrintNumber(scope, "SpecificationMajorVersion", &kd::CDriver::get_SpecificationMajorVersion);
  PrintNumber(scope, "SpecificationMinorVersion", &kd::CDriver::get_SpecificationMinorVersion);
  PrintText(scope, "InstrumentManufacturer", &kd::CDriver::get_InstrumentManufacturer);
  PrintText(scope, "InstrumentModel", &kd::CDriver::get_InstrumentModel);
  PrintText(scope, "InstrumentFirmwareRevision", &kd::CDriver::get_InstrumentFirmwareRevision);
  PrintText(scope, "SupportedInstrumentModels", &kd::CDriver::get_SupportedInstrumentModels);

  std::printf("Operation\n");
  PrintText(scope, "LogicalName", &kd::CDriver::get_LogicalName);
  PrintText(scope, "IoResourceDescriptor", &kd::CDriver::get_IoResourceDescriptor);
  PrintText(scope, "DriverSetup", &kd::CDriver::get_DriverSetup);
  PrintFlag(scope, "Cache", &kd::CDriver::get_Cache);
  PrintFlag(scope, "InterchangeCheck", &kd::CDriver::get_InterchangeCheck);
  PrintFlag(scope, "QueryInstrumentStatus", &kd::CDriver::get_QueryInstrumentStatus);
  PrintFlag(scope, "RangeCheck", &kd::CDriver::get_RangeCheck);
  PrintFlag(scope, "RecordCoercions", &kd::CDriver::get_RecordCoercions);
  PrintFlag(scope, "Simulate", &kd::CDriver::get_Simulate);

  std::printf("Channels\n");
  if (const kd::CNode::ChildArray* channels = scope.FindChildren(kChannels)) {
    for (const ComPtr<kd::CRepCap>& channel : *channels) std::printf("  %s\n", Narrow(channel->Name()).c_str());
  }
}

// The two members the example calls as a client would, each traced as its
// COM entry point traces it.
const kd::CCallContext& InitializeMember() {
  static const kd::CCallContext member(IID_IIviDriver, u"IIviDriver", u"Initialize");
  return member;
}
const kd::CCallContext& CloseMember() {
  static const kd::CCallContext member(IID_IIviDriver, u"IIviDriver", u"Close");
  return member;
}

int Run(std::u16string_view resourceName, std::u16string_view optionString) {
  ComPtr<ExampleScope> scope;
  HRESULT hr = ExampleScope::Create(&scope);
  if (FAILED(hr)) {
    std::fprintf(stderr, "cannot make the driver object: %s\n", Failure(hr).c_str());
    return 1;
  }

  std::printf("Initialize (\"%s\", IdQuery, Reset, \"%s\")\n", Narrow(resourceName).c_str(),
              Narrow(optionString).c_str());
  const BStr resource(resourceName);
  const BStr options(optionString);
  hr = kd::CallAsMember(*scope.Get(), InitializeMember(), kd::MemberCheck::None, [&] {
    return scope->Initialize(resource.Get(), VARIANT_TRUE, VARIANT_TRUE, options.Get());
  });
  if (FAILED(hr)) {
    std::fprintf(stderr, "Initialize failed: %s\n", Failure(hr).c_str());
    return 1;
  }

  PrintAnswers(*scope.Get());
  kd::CTraceWriter* trace = scope->GetTraceWriter();
  const bool traced = trace && trace->IsFileOpen();
  const std::u16string tracePath = traced ? trace->FilePath() : std::u16string();

  hr = kd::CallAsMember(*scope.Get(), CloseMember(), kd::MemberCheck::Initialized, [&] { return scope->Close(); });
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
