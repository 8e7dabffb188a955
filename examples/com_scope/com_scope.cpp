/* The Keldarion driver through its IVI-COM face, as a COM client uses it:
 * create the registered class by its ProgID, open an instrument, print what
 * it answers, read a waveform of a channel and print a short summary, then
 * close.
 *
 *   com_scope [resource name] [option string] [channel]
 *
 * The default is a simulated instrument. Over the card simulator, name its
 * cards with VLKD_SIM_TOPOLOGY and give an option string without Simulate:
 *
 *   VLKD_SIM_TOPOLOGY=two_cards.topology com_scope PXI0::1::INSTR "" Channel3
 *
 * It links the COM runtime alone, never the driver: CoCreateInstance loads
 * the module that the registry names. Against a driver installed under the
 * prefix $prefix:
 *
 *   c++ -std=c++20 -o com_scope com_scope.cpp -I"$prefix/include/keldarion" \
 *      -L"$prefix/lib/keldarion" -lwinplatform -Wl,-rpath,"$prefix/lib/keldarion"
 *
 * and register the module before it runs:
 *
 *   "$prefix/bin/kdregsvr" "$prefix/lib/Keldarion.so" */
#include <cstdio>
#include <string>
#include <string_view>

#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/safearray_holder.h"
#include "platform/text.h"

namespace {

constexpr LONG kPoints = 1000;

// ---- Text ------------------------------------------------------------------------------

std::string ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  const INT length = static_cast<INT>(text.size());
  const INT bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

BStr FromUtf8(std::string_view text) {
  const INT length = static_cast<INT>(text.size());
  const INT count = length > 0 ? MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0) : 0;
  std::u16string wide(static_cast<std::size_t>(count > 0 ? count : 0), u'\0');
  if (count > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), count);
  return BStr(wide);
}

// ---- Failures ----------------------------------------------------------------------------

// The description that the failing call left in the thread's error
// information, or a note that it left none.
std::string Description() {
  ComPtr<IErrorInfo> info;
  BStr text;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info ||
      FAILED(info->GetDescription(text.ReleaseAndGetAddressOf())) || text.Length() == 0) {
    return "no description";
  }
  return ToUtf8(text.View());
}

int Fail(const char* what, HRESULT hr) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s failed (0x%08X): %s\n", what, static_cast<unsigned>(hr), Description().c_str());
  return 1;
}

// ---- Answers -----------------------------------------------------------------------------

template <class Interface>
void PrintText(Interface* face, const char* name, HRESULT (STDMETHODCALLTYPE Interface::*getter)(BSTR*)) {
  BStr text;
  if (SUCCEEDED((face->*getter)(text.ReleaseAndGetAddressOf()))) {
    std::printf("  %-24s %s\n", name, ToUtf8(text.View()).c_str());
  }
}

void PrintAnswers(IKeldarion& driver) {
  ComPtr<IIviDriverIdentity> identity;
  ComPtr<IIviDriverOperation> operation;
  ComPtr<IKeldarionChannels> channels;
  if (FAILED(driver.get_Identity(identity.ReleaseAndGetAddressOf())) ||
      FAILED(driver.get_DriverOperation(operation.ReleaseAndGetAddressOf())) ||
      FAILED(driver.get_Channels(channels.ReleaseAndGetAddressOf()))) {
    return;
  }
  IIviDriverIdentity* const id = identity.Get();
  PrintText<IIviComponentIdentity>(id, "Driver", &IIviComponentIdentity::get_Description);
  PrintText<IIviComponentIdentity>(id, "Driver revision", &IIviComponentIdentity::get_Revision);
  PrintText(id, "Instrument", &IIviDriverIdentity::get_InstrumentModel);
  PrintText(id, "Firmware", &IIviDriverIdentity::get_InstrumentFirmwareRevision);
  PrintText(operation.Get(), "Logical name", &IIviDriverOperation::get_LogicalName);
  PrintText(operation.Get(), "Resource descriptor", &IIviDriverOperation::get_IoResourceDescriptor);
  LONG count = 0;
  if (FAILED(channels->get_Count(&count))) return;
  std::printf("  %-24s", "Channels");
  for (LONG index = 1; index <= count; ++index) {
    BStr name;
    if (SUCCEEDED(channels->get_Name(index, name.ReleaseAndGetAddressOf()))) {
      std::printf(" %s", ToUtf8(name.View()).c_str());
    }
  }
  std::printf("\n");
}

// 1000 points, 2 microseconds apart; the channel at 2 V, DC, enabled; then
// one acquisition and its waveform.
int Acquire(IKeldarion& driver, std::string_view channelName) {
  ComPtr<IIviScope> scope;
  ComPtr<IIviScopeAcquisition> acquisition;
  ComPtr<IIviScopeChannels> channels;
  ComPtr<IIviScopeChannel> channel;
  ComPtr<IIviScopeMeasurement> measurement;
  const BStr name = FromUtf8(channelName);
  HRESULT hr = driver.QueryInterface(IID_IIviScope, scope.ReleaseAndGetVoidAddressOf());
  if (SUCCEEDED(hr)) hr = scope->get_Acquisition(acquisition.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = scope->get_Channels(channels.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = channels->get_Item(name.Get(), channel.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = channel.As(&measurement);
  if (FAILED(hr)) return Fail("Finding the channel", hr);

  hr = acquisition->ConfigureRecord(2e-6, kPoints, 0.0);
  if (FAILED(hr)) return Fail("ConfigureRecord", hr);
  hr = channel->Configure(2.0, 0.0, IviScopeVerticalCouplingDC, 1.0, VARIANT_TRUE);
  if (FAILED(hr)) return Fail("Configure", hr);
  SafeArrayHolder waveform;
  double initialX = 0.0;
  double xIncrement = 0.0;
  hr = measurement->ReadWaveform(5000, waveform.ReleaseAndGetAddressOf(), &initialX, &xIncrement);
  if (FAILED(hr)) return Fail("ReadWaveform", hr);

  LONG upper = -1;
  SafeArrayGetUBound(waveform.Get(), 1, &upper);
  const SafeArrayAccess access(waveform.Get());
  const auto* volts = static_cast<const double*>(access.Data());
  if (!volts) return Fail("Reading the waveform", access.Result());
  const LONG points = upper + 1;
  double low = points > 0 ? volts[0] : 0.0;
  double high = low;
  for (LONG i = 1; i < points; ++i) {
    if (volts[i] < low) low = volts[i];
    if (volts[i] > high) high = volts[i];
  }
  const std::string shown(channelName);
  std::printf("Waveform of %s\n", shown.c_str());
  std::printf("  %-24s %ld\n", "points", static_cast<long>(points));
  std::printf("  %-24s %g s\n", "first point", initialX);
  std::printf("  %-24s %g s\n", "between points", xIncrement);
  std::printf("  %-24s %.6f V to %.6f V\n", "range", low, high);
  for (LONG i = 0; i < points; i += 250) std::printf("  point %-18ld %.6f V\n", static_cast<long>(i), volts[i]);
  return 0;
}

int Run(std::string_view resource, std::string_view options, std::string_view channel) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"Keldarion.Keldarion", &clsid);
  if (FAILED(hr)) return Fail("CLSIDFromProgID (is the driver registered?)", hr);
  ComPtr<IKeldarion> driver;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKeldarion, driver.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);

  const std::string shownResource(resource);
  const std::string shownOptions(options);
  std::printf("Initialize (\"%s\", \"%s\")\n", shownResource.c_str(), shownOptions.c_str());
  hr = driver->Initialize(FromUtf8(resource).Get(), VARIANT_TRUE, VARIANT_TRUE, FromUtf8(options).Get());
  if (FAILED(hr)) return Fail("Initialize", hr);
  PrintAnswers(*driver.Get());
  const int acquired = Acquire(*driver.Get(), channel);
  hr = driver->Close();
  if (FAILED(hr)) return Fail("Close", hr);
  std::printf("Closed.\n");
  return acquired;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const resource = argc > 1 ? argv[1] : "PXI0::5::INSTR";
  const char* const options = argc > 2 ? argv[2] : "Simulate=true, DriverSetup=Model=Hv2.11x";
  const char* const channel = argc > 3 ? argv[3] : "Channel1";
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return Fail("CoInitializeEx", hr);
  const int status = Run(resource, options, channel);
  CoUninitialize();
  return status;
}
