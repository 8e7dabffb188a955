// The Keldarion driver initialized in simulation: it gathers its
// configuration from a resource name and an option string, answers the
// inherent IVI members, names its channels, acquires a waveform of its
// first channel, then closes.
//
//   simulated_scope [resource name] [option string]
//
// The COM face of the driver object is not built yet, so the example makes
// the driver class's object through small COM classes of its own and calls
// each member as its entry point will: under the instrument's lock, as the
// current call, traced.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/call_context.h"
#include "core/driver.h"
#include "core/member_call.h"
#include "digitizer/keldarion_channel.h"
#include "digitizer/keldarion_driver.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/safearray_holder.h"
#include "platform/text.h"
#include "platform/windows.h"

namespace {

// ---- The driver object's COM classes, IUnknown only ---------------------------------

template <class Base>
class PlainObject final : public Base {
 public:
  PlainObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(static_cast<kd::CNode*>(this));
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) {
      this->FinalRelease();
      delete this;
    }
    return count;
  }

 private:
  ~PlainObject() override = default;
};

using ExampleScope = PlainObject<kd::Keldarion>;

// Made as a COM creator makes a driver object: constructed, then the
// post-construction step. The result holds one reference.
HRESULT CreateScope(ComPtr<ExampleScope>* scope) {
  ComPtr<ExampleScope> made(new ExampleScope());
  const HRESULT hr = made->FinalConstruct();
  if (SUCCEEDED(hr)) *scope = std::move(made);
  return hr;
}

}  // namespace

namespace kd {
CRepCap* NewKeldarionChannelObject() { return new (std::nothrow) PlainObject<KeldarionChannel>(); }
}  // namespace kd

namespace {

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
  if (const kd::CNode::ChildArray* channels = scope.FindChildren(kd::Keldarion::kChannelRepCapName)) {
    for (const ComPtr<kd::CRepCap>& channel : *channels) std::printf("  %s\n", Narrow(channel->Name()).c_str());
  }
}

// Runs `body` as the member «interface.member» runs.
template <class Body>
HRESULT Call(ExampleScope& scope, std::u16string_view interfaceName, const IID& iid, std::u16string_view member,
             kd::MemberCheck check, Body&& body) {
  const kd::CCallContext context(iid, interfaceName, member);
  return kd::CallAsMember(scope, context, check, std::forward<Body>(body));
}

// Two microseconds between samples, 1000 points, then a read of Channel1.
int Acquire(ExampleScope& scope) {
  auto* channel =
      static_cast<kd::KeldarionChannel*>(kd::GetRepCapInstance(scope, kd::Keldarion::kChannelRepCapName, 0));
  if (!channel) return 1;
  HRESULT hr = Call(scope, u"IIviScopeAcquisition", IID_IIviScopeAcquisition, u"ConfigureRecord",
                    kd::MemberCheck::Initialized, [&] { return scope.ConfigureRecord(2e-6, 1000, 0.0); });
  if (SUCCEEDED(hr)) {
    hr = Call(scope, u"IIviScopeChannel", IID_IIviScopeChannel, u"Configure", kd::MemberCheck::Initialized,
              [&] { return channel->Configure(2.0, 0.0, IviScopeVerticalCouplingDC, 1.0, VARIANT_TRUE); });
  }
  SafeArrayHolder waveform;
  double initialX = 0.0;
  double xIncrement = 0.0;
  if (SUCCEEDED(hr)) {
    hr = Call(scope, u"IIviScopeMeasurement", IID_IIviScopeMeasurement, u"ReadWaveform",
              kd::MemberCheck::Initialized, [&] {
                return channel->ReadWaveform(1000, waveform.ReleaseAndGetAddressOf(), &initialX, &xIncrement);
              });
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "acquisition failed: %s\n", Failure(hr).c_str());
    return 1;
  }
  LONG upper = -1;
  SafeArrayGetUBound(waveform.Get(), 1, &upper);
  SafeArrayAccess access(waveform.Get());
  const auto* volts = static_cast<const double*>(access.Data());
  std::printf("Waveform of Channel1\n  %-28s %ld\n  %-28s %g s\n  %-28s %g s\n", "points",
              static_cast<long>(upper + 1), "first point", initialX, "between points", xIncrement);
  for (const LONG i : {0, 250, 500, 750}) {
    if (i <= upper) std::printf("  %-28s %.6f V\n", ("point " + std::to_string(i)).c_str(), volts[i]);
  }
  return 0;
}

int Run(std::u16string_view resourceName, std::u16string_view optionString) {
  ComPtr<ExampleScope> scope;
  HRESULT hr = CreateScope(&scope);
  if (FAILED(hr)) {
    std::fprintf(stderr, "cannot make the driver object: %s\n", Failure(hr).c_str());
    return 1;
  }

  std::printf("Initialize (\"%s\", IdQuery, Reset, \"%s\")\n", Narrow(resourceName).c_str(),
              Narrow(optionString).c_str());
  const BStr resource(resourceName);
  const BStr options(optionString);
  hr = Call(*scope.Get(), u"IIviDriver", IID_IIviDriver, u"Initialize", kd::MemberCheck::None, [&] {
    return scope->Initialize(resource.Get(), VARIANT_TRUE, VARIANT_TRUE, options.Get());
  });
  if (FAILED(hr)) {
    std::fprintf(stderr, "Initialize failed: %s\n", Failure(hr).c_str());
    return 1;
  }

  PrintAnswers(*scope.Get());
  const int acquired = Acquire(*scope.Get());
  kd::CTraceWriter* trace = scope->GetTraceWriter();
  const bool traced = trace && trace->IsFileOpen();
  const std::u16string tracePath = traced ? trace->FilePath() : std::u16string();

  hr = Call(*scope.Get(), u"IIviDriver", IID_IIviDriver, u"Close", kd::MemberCheck::Initialized,
            [&] { return scope->Close(); });
  if (FAILED(hr)) {
    std::fprintf(stderr, "Close failed: %s\n", Failure(hr).c_str());
    return 1;
  }
  std::printf("Closed.\n");
  if (traced) std::printf("Method trace: %s\n", Narrow(tracePath).c_str());
  return acquired;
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
