/*
 * Implements the fake driver's COM objects and the process-wide script and counters they read.
 * FakeDriverRegistration registers FakeDriverClass as the class factory, which hands out a
 * FakeDriver. The driver's members either return E_NOTIMPL or answer from Script() through Answer,
 * and its channel collection hands out FakeChannel objects for the single name "Channel1".
 * Script() and Counts() are function-local statics shared by every object and thread. A test must
 * therefore fill the script after constructing the registration, which resets it, and before
 * calling into the driver.
 */
#include "tests/capi/support/fake_driver.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <utility>

#include "platform/com_object.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/oleauto.h"
#include "platform/safearray_holder.h"
#include "tests/capi/capi_fixture.h"

namespace capi_test {
namespace {

// Clears the thread's error information first, so a description left by an earlier call is never
// paired with this answer, and an empty description leaves none at all. The scripted HRESULT is
// returned as it stands, successes and warnings included.
HRESULT Answer(const FakeAnswer& answer) {
  SetErrorInfo(0, nullptr);
  if (!answer.description.empty()) PublishErrorInfo(answer.description);
  return answer.hr;
}

class FakeChannel final : public kd::ComObject<FakeChannel, IKeldarionChannel, IIviScopeMeasurement> {
 public:
  // All outputs are set before answering, so they hold even when the scripted answer is a failure:
  // origin -1.0, increment 0.25, and a VT_R8 vector of Script().waveform, or a null array when
  // noArray is set.
  HRESULT STDMETHODCALLTYPE FetchWaveform(SAFEARRAY** waveform, double* initialX, double* xIncrement) override {
    *initialX = -1.0;
    *xIncrement = 0.25;
    *waveform = nullptr;
    if (!Script().noArray) {
      const std::vector<double>& points = Script().waveform;
      SafeArrayHolder array =
          SafeArrayHolder::Attach(SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(points.size())));
      // An empty waveform skips the copy and is handed out as a zero-element vector, not a null
      // array.
      if (!points.empty()) {
        SafeArrayAccess access(array.Get());
        std::copy(points.begin(), points.end(), static_cast<double*>(access.Data()));
      }
      *waveform = array.Detach();
    }
    // The answer comes after the array is built, so a scripted failure still hands out the array.
    return Answer(Script().fetch);
  }
  HRESULT STDMETHODCALLTYPE FetchWaveformMeasurement(LONG, double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FetchWaveformMinMax(SAFEARRAY**, SAFEARRAY**, double*, double*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReadWaveform(LONG, SAFEARRAY**, double*, double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadWaveformMeasurement(LONG, LONG, double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadWaveformMinMax(LONG, SAFEARRAY**, SAFEARRAY**, double*, double*) override {
    return E_NOTIMPL;
  }
};

// The oldest record of `queue`, taken off it; "" when it is empty.
HRESULT PopRecord(std::deque<std::u16string>& queue, BSTR* record) {
  // With an empty queue the text stays empty and the caller gets an empty BSTR, not a null one.
  std::u16string text;
  if (!queue.empty()) {
    // Moving the front out and popping it means each record is handed out once, oldest first.
    text = std::move(queue.front());
    queue.pop_front();
  }
  *record = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // A null result can only come from a failed allocation, reported as E_OUTOFMEMORY.
  return *record ? S_OK : E_OUTOFMEMORY;
}

class FakeDriver final
    : public kd::ComObject<FakeDriver, IIviDriver, kd::Chain<IIviDriverIdentity, IIviComponentIdentity>,
                           IIviDriverUtility, IIviDriverOperation, IKeldarionChannels> {
 public:
  // objectsAlive counts live FakeDriver instances; the registration never resets it, so it can
  // show a driver left over from an earlier test.
  FakeDriver() { ++Counts().objectsAlive; }
  ~FakeDriver() { --Counts().objectsAlive; }

  // IIviDriver
  HRESULT STDMETHODCALLTYPE get_DriverOperation(IIviDriverOperation**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Identity(IIviDriverIdentity**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Utility(IIviDriverUtility**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR) override {
    ++Counts().initializeCalls;
    return Answer(Script().initialize);
  }
  HRESULT STDMETHODCALLTYPE get_Initialized(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++Counts().closeCalls;
    // The hook runs after the call is counted and before the answer, so a test can act while Close
    // is still in progress.
    if (Script().duringClose) Script().duringClose();
    return Answer(Script().close);
  }

  // IIviDriverIdentity
  HRESULT STDMETHODCALLTYPE get_Description(BSTR*) override { return E_NOTIMPL; }
  // The string is allocated whatever the scripted answer, so a failing answer still hands out a
  // value.
  HRESULT STDMETHODCALLTYPE get_Revision(BSTR* value) override {
    *value = SysAllocString(u"driver revision");
    return Answer(Script().revision);
  }
  HRESULT STDMETHODCALLTYPE get_Vendor(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InstrumentManufacturer(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InstrumentModel(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InstrumentFirmwareRevision(BSTR* value) override {
    *value = SysAllocString(u"firmware revision");
    return Answer(Script().firmwareRevision);
  }
  HRESULT STDMETHODCALLTYPE get_Identifier(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SupportedInstrumentModels(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SpecificationMajorVersion(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SpecificationMinorVersion(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_GroupCapabilities(BSTR*) override { return E_NOTIMPL; }

  // IIviDriverUtility
  HRESULT STDMETHODCALLTYPE Reset() override {
    // As in Close, the hook runs before the scripted answer is published.
    if (Script().duringReset) Script().duringReset();
    return Answer(Script().reset);
  }
  HRESULT STDMETHODCALLTYPE ResetWithDefaults() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disable() override { return E_NOTIMPL; }
  // The result comes from the script and the message is fixed; both are set before the scripted
  // answer.
  HRESULT STDMETHODCALLTYPE SelfTest(LONG* result, BSTR* message) override {
    *result = Script().selfTestResult;
    *message = SysAllocString(u"self-test message");
    return Answer(Script().selfTest);
  }
  HRESULT STDMETHODCALLTYPE ErrorQuery(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockObject() override { return E_NOTIMPL; }

  // IIviDriverOperation: the queues.
  HRESULT STDMETHODCALLTYPE get_LogicalName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IoResourceDescriptor(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cache(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Cache(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InterchangeCheck(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_InterchangeCheck(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_QueryInstrumentStatus(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_QueryInstrumentStatus(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RangeCheck(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RangeCheck(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RecordCoercions(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RecordCoercions(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Simulate(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Simulate(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DriverSetup(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InvalidateAllAttributes() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearInterchangeWarnings() override {
    // Emptying the scripted queue makes every later GetNextInterchangeWarning hand out "" until
    // the test adds more.
    Script().interchangeWarnings.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNextInterchangeWarning(BSTR* warning) override {
    return PopRecord(Script().interchangeWarnings, warning);
  }
  HRESULT STDMETHODCALLTYPE ResetInterchangeCheck() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNextCoercionRecord(BSTR* record) override {
    // The hook runs before the pop, so a hook that adds or clears records changes what this very
    // call hands out.
    if (Script().duringCoercionRecord) Script().duringCoercionRecord();
    return PopRecord(Script().coercionRecords, record);
  }

  // IKeldarionChannels: one channel, "Channel1".
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override {
    *value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Item(BSTR name, IKeldarionChannel** channel) override {
    *channel = nullptr;
    // A null BSTR is compared as the empty name; any name other than "Channel1" fails with
    // E_INVALIDARG and leaves the output null.
    if (std::u16string_view(name ? name : u"") != u"Channel1") return E_INVALIDARG;
    return kd::HandOut<FakeChannel>(channel);
  }
  HRESULT STDMETHODCALLTYPE get_Name(LONG, BSTR*) override { return E_NOTIMPL; }
};

class FakeDriverClass final : public kd::ComObject<FakeDriverClass, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    // Aggregation is refused before anything is made.
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IIviDriver> driver;
    // The driver is made as IIviDriver and then queried for the requested interface; if that query
    // fails, the ComPtr releases the only reference and the driver is destroyed.
    if (const HRESULT hr = kd::HandOut<FakeDriver>(driver.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
    return driver->QueryInterface(iid, out);
  }
  // Locking is a no-op; the registration alone decides how long the factory is served.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

// One script for the whole process; every fake object reads the current values on each call.
FakeScript& Script() {
  static FakeScript script;
  return script;
}

FakeCounts& Counts() {
  static FakeCounts counts;
  return counts;
}

// Resets the script and both call counters, but not objectsAlive, before the factory is
// registered. This way a driver created under this registration starts from defaults.
FakeDriverRegistration::FakeDriverRegistration() {
  Script() = FakeScript();
  Counts().initializeCalls = 0;
  Counts().closeCalls = 0;
  ComPtr<IClassFactory> factory;
  kd::HandOut<FakeDriverClass>(factory.ReleaseAndGetAddressOf());
  // REGCLS_MULTIPLEUSE lets every creation go through the same factory; COM holds its own
  // reference, so releasing the local ComPtr at the end of the constructor does not destroy the
  // factory.
  CoRegisterClassObject(CLSID_Keldarion, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

// After revoking, creating CLSID_Keldarion no longer reaches the fake.
FakeDriverRegistration::~FakeDriverRegistration() { CoRevokeClassObject(cookie_); }

}  // namespace capi_test
