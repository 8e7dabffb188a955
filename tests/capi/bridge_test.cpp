// The IVI-C bridge: joining threads to COM, and init and close over a driver
// object whose members answer what each test asks (tests/capi/support), so
// that warnings, failing steps and a failing Close can be seen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "IviCShared.h"
#include "Keldarion.h"
#include "capi/bridge.h"
#include "capi_fixture.h"
#include "ivi/ivi_errors.h"
#include "platform/combase.h"
#include "tests/capi/support/fake_driver.h"
#include "tests/capi/support/session_faults.h"

namespace {

using capi_test::FakeAnswer;
using capi_test::RecordedError;
using capi_test::Counts;
using capi_test::Script;
using capi_test::TakeError;
using capi_test::Vi;

// The calling thread's apartment, or nullopt outside any.
std::optional<APTTYPE> Apartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (CoGetApartmentType(&type, &qualifier) != S_OK) return std::nullopt;
  return type;
}

template <class Body>
void OnNewThread(Body body) {
  std::thread(body).join();
}

TEST(EnsureComInitialized, JoinsAThreadWithoutAnApartmentOnce) {
  OnNewThread([] {
    ASSERT_EQ(Apartment(), std::nullopt);
    EXPECT_EQ(kd::capi::EnsureComInitialized(), S_OK);
    EXPECT_EQ(Apartment(), APTTYPE_MTA);
    EXPECT_EQ(kd::capi::EnsureComInitialized(), S_OK);
    // One join: one leave ends it.
    CoUninitialize();
    EXPECT_EQ(Apartment(), std::nullopt);
  });
}

TEST(EnsureComInitialized, LeavesAThreadInAnApartmentAsItWas) {
  for (const COINIT model : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
    OnNewThread([model] {
      ASSERT_EQ(CoInitializeEx(nullptr, model), S_OK);
      const std::optional<APTTYPE> joined = Apartment();
      for (int i = 0; i < 3; ++i) EXPECT_EQ(kd::capi::EnsureComInitialized(), S_OK);
      EXPECT_EQ(Apartment(), joined);
      // The thread's own join is still the only one.
      CoUninitialize();
      EXPECT_EQ(Apartment(), std::nullopt) << model;
    });
  }
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorInfo(0, nullptr);
    IviSession_ClearError(VI_NULL);
  }
  void TearDown() override { EXPECT_EQ(Counts().objectsAlive, 0) << "a driver object was left alive"; }

  // An open session over the fake; VI_NULL when init failed.
  ViSession Open() {
    ViSession vi = VI_NULL;
    EXPECT_EQ(Keldarion_InitWithOptions(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_TRUE, VI_FALSE, "", &vi),
              VI_SUCCESS);
    return vi;
  }

  std::optional<capi_test::FakeDriverRegistration> fake_{std::in_place};
};

TEST_F(BridgeTest, AnInitializeWarningGivesAUsableSessionWithTheWarning) {
  Script().initialize = {S_IVI_NSUP_ID_QUERY, u"Keldarion: no identity query here"};
  ViSession vi = VI_NULL;
  EXPECT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_TRUE, VI_FALSE, &vi), IVI_WARN_NSUP_ID_QUERY);
  ASSERT_NE(vi, VI_NULL);
  EXPECT_EQ(TakeError(vi), (RecordedError{IVI_WARN_NSUP_ID_QUERY, "Keldarion: no identity query here"}));
  EXPECT_EQ(Keldarion_reset(vi), VI_SUCCESS);
  EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS);
  EXPECT_EQ(Counts().closeCalls, 1);
}

TEST_F(BridgeTest, AFailedInitializeLeavesNothingButTheThreadsError) {
  Script().initialize = {E_IVI_RESOURCE_UNKNOWN, u"Keldarion: no such resource"};
  ViSession vi = 77;
  EXPECT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, &vi),
            IVI_ERROR_RESOURCE_UNKNOWN);
  EXPECT_EQ(vi, VI_NULL);
  EXPECT_EQ(TakeError(VI_NULL), (RecordedError{IVI_ERROR_RESOURCE_UNKNOWN, "Keldarion: no such resource"}));
  EXPECT_EQ(Counts().closeCalls, 0);
}

// The driver was initialised, but no session could be made for it: the
// driver is closed and released, nothing stays registered, and the error is
// the thread's.
TEST_F(BridgeTest, AnInitWhoseSessionCannotBeMadeUndoesItself) {
  for (std::atomic<bool>* fault : {&capi_test::Faults().failNew, &capi_test::Faults().failSetDataPtr}) {
    Counts().closeCalls = 0;
    *fault = true;
    ViSession vi = 77;
    EXPECT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, &vi),
              IVICSHARED_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(Counts().closeCalls, 1);
    EXPECT_EQ(Counts().objectsAlive, 0);
    EXPECT_EQ(TakeError(VI_NULL).code, IVICSHARED_ERROR_OUT_OF_MEMORY);
    EXPECT_FALSE(capi_test::ThreadHasErrorInfo());
  }
}

TEST_F(BridgeTest, AFailingCloseStillDisposesOfTheSession) {
  const ViSession vi = Open();
  Script().close = {E_IVI_INSTRUMENT_STATUS, u"Keldarion: the cards would not stop"};
  EXPECT_EQ(Keldarion_close(vi), IVI_ERROR_INSTRUMENT_STATUS);
  EXPECT_EQ(Counts().objectsAlive, 0);
  EXPECT_EQ(Keldarion_reset(vi), IVICSHARED_ERROR_INVALID_SESSION);
  // The session is gone; its last error is the thread's.
  EXPECT_EQ(TakeError(VI_NULL),
            (RecordedError{IVI_ERROR_INSTRUMENT_STATUS, "Keldarion: the cards would not stop"}));
}

// A call that fails on a session whose close is under way (a wait that
// the close ended, on another thread; here from inside the members), or
// that was closed while the call ran, records its error as its thread's:
// the session is no place its caller could read it.
TEST_F(BridgeTest, AFailureOnASessionBeingClosedOrClosedMeanwhileIsTheThreadsError) {
  const RecordedError refused{IVI_ERROR_INSTRUMENT_STATUS, "Keldarion: the instrument was closed"};
  Script().reset = {E_IVI_INSTRUMENT_STATUS, u"Keldarion: the instrument was closed"};

  // During the close.
  ViSession vi = Open();
  Script().duringClose = [&] { EXPECT_EQ(Keldarion_reset(vi), IVI_ERROR_INSTRUMENT_STATUS); };
  EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS);
  Script().duringClose = nullptr;
  EXPECT_EQ(TakeError(VI_NULL), refused);

  // Closed while the failing call ran.
  vi = Open();
  Script().duringReset = [&] { EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS); };
  EXPECT_EQ(Keldarion_reset(vi), IVI_ERROR_INSTRUMENT_STATUS);
  Script().duringReset = nullptr;
  EXPECT_EQ(TakeError(VI_NULL), refused);

  // A session that stays open keeps its own error.
  vi = Open();
  EXPECT_EQ(Keldarion_reset(vi), IVI_ERROR_INSTRUMENT_STATUS);
  EXPECT_EQ(TakeError(VI_NULL), RecordedError{});
  EXPECT_EQ(TakeError(vi), refused);
  EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS);
}

TEST_F(BridgeTest, AnUnregisteredClassIsAFailureWithTheSystemsText) {
  fake_.reset();
  // No class of the process's own, and a registry without one either.
  const char* const saved = getenv("KELDARION_REGISTRY");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("KELDARION_REGISTRY", "/nonexistent/keldarion-capi-test/registry", 1);

  ViSession vi = 77;
  EXPECT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, &vi),
            KELDARION_ERROR_UNMAPPED_COM_STATUS);
  EXPECT_EQ(vi, VI_NULL);
  EXPECT_EQ(TakeError(VI_NULL), (RecordedError{KELDARION_ERROR_UNMAPPED_COM_STATUS, "Class not registered"}));
  // The driver's own identity needs an object as well.
  char vendor[64] = "";
  EXPECT_EQ(Keldarion_GetAttributeViString(VI_NULL, "", IVI_ATTR_SPECIFIC_DRIVER_VENDOR, sizeof vendor, vendor),
            KELDARION_ERROR_UNMAPPED_COM_STATUS);
  EXPECT_EQ(TakeError(VI_NULL), (RecordedError{KELDARION_ERROR_UNMAPPED_COM_STATUS, "Class not registered"}));

  if (restore) {
    setenv("KELDARION_REGISTRY", restore->c_str(), 1);
  } else {
    unsetenv("KELDARION_REGISTRY");
  }
}

TEST_F(BridgeTest, ASessionWhoseCookieNamesNoObject) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetDataPtr(vi, reinterpret_cast<ViAddr>(0xFFFFFFF0u)), VI_SUCCESS);
  EXPECT_EQ(Keldarion_reset(vi), IVI_ERROR_CANNOT_RECOVER);
  EXPECT_EQ(TakeError(vi), (RecordedError{IVI_ERROR_CANNOT_RECOVER, "Could not retrieve pointer to IVI-COM driver "
                                                                    "from global interface table."}));
  EXPECT_EQ(Keldarion_close(vi), IVI_ERROR_CANNOT_RECOVER);
  IviSession_Dispose(vi);
}

// An object that answers IUnknown and nothing else.
class OnlyUnknown final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown ? this : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  ULONG references = 0;
};

// The table finds the object, but not the interface a function needs: the
// status of the interface's QueryInterface, as when the object is asked for
// IUnknown first.
TEST_F(BridgeTest, ASessionWhoseObjectLacksTheInterface) {
  ASSERT_EQ(kd::capi::EnsureComInitialized(), S_OK);
  OnlyUnknown object;
  ComPtr<IGlobalInterfaceTable> table;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                             table.ReleaseAndGetVoidAddressOf()),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(table->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
  ViSession vi = VI_NULL;
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetDataPtr(vi, reinterpret_cast<ViAddr>(static_cast<std::uintptr_t>(cookie))), VI_SUCCESS);
  EXPECT_EQ(Keldarion_reset(vi), KELDARION_ERROR_UNMAPPED_COM_STATUS);
  EXPECT_EQ(TakeError(vi), (RecordedError{KELDARION_ERROR_UNMAPPED_COM_STATUS, "No such interface supported"}));
  ASSERT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(object.references, 0u);
  IviSession_Dispose(vi);
}

}  // namespace
