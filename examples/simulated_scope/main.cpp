// The Keldarion driver initialized in simulation: it gathers its
// configuration from a resource name and an option string, answers the
// inherent IVI members, names its channels, acquires a waveform of its
// first channel, then closes.
//
//   simulated_scope [resource name] [option string]
//
// The example is a client of the driver object: it uses it through the IVI
// interfaces and IKeldarion only, so that every call runs its entry
// sequence (and shows in the method trace).
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "com/keldarion_objects.h"
#include "com/object_forms.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/safearray_holder.h"
#include "platform/text.h"
#include "platform/windows.h"

namespace {

// ---- Printing ---------------------------------------------------------------------------

std::string Narrow(std::u16string_view text) { return kd::WideToAnsi(text); }

// The description of the thread's error information, or the bare HRESULT.
std::string Failure(HRESULT hr) {
  // GetErrorInfo returns S_FALSE when the failing call left no error information, and the test
  // against S_OK treats that like a failure, so the bare HRESULT text follows. GetErrorInfo also
  // clears the thread's error information, so a second Failure for the same call finds none.
  ComPtr<IErrorInfo> info;
  BStr description;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info &&
      SUCCEEDED(info->GetDescription(description.ReleaseAndGetAddressOf())) && description.Length() > 0) {
    return Narrow(description.View());
  }
  // "HRESULT 0x" plus eight hex digits is 18 characters, so 32 leaves room for the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "HRESULT 0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Prints one line per text property: the value when the getter succeeds, else the failure text in
// its place, so a property the driver refuses still shows up in the listing.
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
  // The temporaries from std::to_string and Failure live until the end of the printf statement, so
  // the c_str pointers stay valid for the call.
  std::printf("  %-28s %s\n", name, SUCCEEDED(hr) ? std::to_string(value).c_str() : Failure(hr).c_str());
}

template <class Interface>
void PrintFlag(Interface* face, const char* name, HRESULT (STDMETHODCALLTYPE Interface::*getter)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = (face->*getter)(&value);
  // Any nonzero VARIANT_BOOL prints as true; VARIANT_TRUE itself is -1.
  std::printf("  %-28s %s\n", name, FAILED(hr) ? Failure(hr).c_str() : value ? "true" : "false");
}

void PrintAnswers(IKeldarion& scope) {
  ComPtr<IIviDriverIdentity> identity;
  ComPtr<IIviDriverOperation> operation;
  ComPtr<IKeldarionChannels> channels;
  // The three getters are chained with ||, so the first failure skips the rest. An interface
  // fetched before it is released by its ComPtr on return.
  if (FAILED(scope.get_Identity(identity.ReleaseAndGetAddressOf())) ||
      FAILED(scope.get_DriverOperation(operation.ReleaseAndGetAddressOf())) ||
      FAILED(scope.get_Channels(channels.ReleaseAndGetAddressOf()))) {
    std::printf("the driver object does not hand out its interfaces\n");
    return;
  }
  IIviDriverIdentity* const id = identity.Get();
  std::printf("Identity\n");
  PrintText(id, "Identifier", &IIviDriverIdentity::get_Identifier);
  // The template argument is explicit because get_Vendor is declared on the base
  // IIviComponentIdentity. Deducing Interface from both id and the member pointer would give two
  // different types; naming the base converts id to it.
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
  // When the count cannot be read, the heading prints with no names. Indices run from 1 to count,
  // the numbering the collection's get_Name takes.
  if (FAILED(channels->get_Count(&count))) count = 0;
  for (LONG index = 1; index <= count; ++index) {
    BStr name;
    if (SUCCEEDED(channels->get_Name(index, name.ReleaseAndGetAddressOf()))) {
      std::printf("  %s\n", Narrow(name.View()).c_str());
    }
  }
}

// Two microseconds between samples, 1000 points, then a read of Channel1.
int Acquire(IKeldarion& driver) {
  ComPtr<IIviScope> scope;
  ComPtr<IIviScopeAcquisition> acquisition;
  ComPtr<IIviScopeChannels> channels;
  ComPtr<IIviScopeChannel> channel;
  ComPtr<IIviScopeMeasurement> measurement;
  // The channel is fetched by its name, so this reads whichever channel the driver calls Channel1.
  const BStr first(u"Channel1");
  // Each step runs only when every step before it succeeded, so hr carries the first failure to
  // the single check after ReadWaveform.
  HRESULT hr = driver.QueryInterface(IID_IIviScope, scope.ReleaseAndGetVoidAddressOf());
  if (SUCCEEDED(hr)) hr = scope->get_Acquisition(acquisition.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = scope->get_Channels(channels.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = channels->get_Item(first.Get(), channel.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = channel->QueryInterface(IID_IIviScopeMeasurement, measurement.ReleaseAndGetVoidAddressOf());
  if (SUCCEEDED(hr)) hr = acquisition->ConfigureRecord(2e-6, 1000, 0.0);
  if (SUCCEEDED(hr)) hr = channel->Configure(2.0, 0.0, IviScopeVerticalCouplingDC, 1.0, VARIANT_TRUE);
  SafeArrayHolder waveform;
  double initialX = 0.0;
  double xIncrement = 0.0;
  // The first argument of ReadWaveform is the IVI maximum wait in milliseconds, so the read waits
  // at most one second.
  if (SUCCEEDED(hr)) hr = measurement->ReadWaveform(1000, waveform.ReleaseAndGetAddressOf(), &initialX, &xIncrement);
  if (FAILED(hr)) {
    std::fprintf(stderr, "acquisition failed: %s\n", Failure(hr).c_str());
    return 1;
  }
  // If the bound cannot be read, upper stays -1. The point count then prints as 0, and no sample
  // passes the i <= upper test.
  LONG upper = -1;
  SafeArrayGetUBound(waveform.Get(), 1, &upper);
  SafeArrayAccess access(waveform.Get());
  const auto* volts = static_cast<const double*>(access.Data());
  std::printf("Waveform of Channel1\n  %-28s %ld\n  %-28s %g s\n  %-28s %g s\n", "points",
              static_cast<long>(upper + 1), "first point", initialX, "between points", xIncrement);
  // Samples at each quarter of the record. With 1000 points upper is 999, so all four print; a
  // shorter record prints only those that fall inside it.
  for (const LONG i : {0, 250, 500, 750}) {
    if (i <= upper) std::printf("  %-28s %.6f V\n", ("point " + std::to_string(i)).c_str(), volts[i]);
  }
  return 0;
}

int Run(std::u16string_view resourceName, std::u16string_view optionString) {
  // The object itself only to show where its trace went; everything else
  // goes through its interfaces.
  ComPtr<kd::com::KeldarionObject> object;
  ComPtr<IKeldarion> scope;
  // The object is made directly, without the registry; the IKeldarion pointer queried from it
  // drives every later call.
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
  const int acquired = Acquire(*scope.Get());
  // The trace file's path is copied before Close, so it can still be printed after the driver has
  // closed.
  const kd::CTraceWriter* trace = object->GetTraceWriter();
  const bool traced = trace && trace->IsFileOpen();
  const std::u16string tracePath = traced ? trace->FilePath() : std::u16string();

  // Close runs even when Acquire failed. A failing Close returns 1; otherwise the acquisition's
  // status is the result.
  hr = scope->Close();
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
  // The arguments are converted from the ANSI code page to UTF-16. The default option string
  // simulates, names a model through DriverSetup and turns tracing on, which makes the trace path
  // print at the end.
  const std::u16string resourceName = kd::AnsiToWide(argc > 1 ? argv[1] : "PXI0::5::INSTR");
  const std::u16string optionString =
      kd::AnsiToWide(argc > 2 ? argv[2] : "Simulate=true, DriverSetup=Model=Hv2.11x, Trace=true");
  // CoUninitialize is called only after CoInitializeEx succeeded, so the two stay paired.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "cannot enter a COM apartment\n");
    return 1;
  }
  const int status = Run(resourceName, optionString);
  CoUninitialize();
  return status;
}
