// The driver class itself behind the C functions, over the card simulator:
// a fixture that serves the class under its class identifier, as the module
// does, in a registry of the test's own, with the simulator reset and the
// thread's error clear.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "IviCShared.h"
#include "Keldarion.h"
#include "capi_fixture.h"
#include "com/keldarion_objects.h"
#include "keldarion_ids.h"
#include "platform/com_object.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "tests/support/temp_registry.h"
#include "vlkd_sim.h"

namespace capi_test {

inline constexpr ViStatus kCInstrumentStatus = Vi(0xBFFA0001);
inline constexpr ViStatus kCInvalidValue = Vi(0xBFFA0010);
inline constexpr ViStatus kCResourceUnknown = Vi(0xBFFA0060);
inline constexpr const char* kInstrumentErrorText =
    "Keldarion: Instrument error detected.  Use ErrorQuery() to determine error(s).";

class RealDriverClass final : public kd::ComObject<RealDriverClass, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    return kd::com::CreateKeldarion(outer, iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

class RealDriverTest : public ::testing::Test {
 protected:
  explicit RealDriverTest(const char* registryName) : registry_(registryName) {}

  void SetUp() override {
    unsetenv("VLKD_SIM_TOPOLOGY");
    vlkd_sim::Reset();
    Keldarion_ClearError(VI_NULL);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(kd::HandOut<RealDriverClass>(factory.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_Keldarion, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
  }
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  }

  // A session on the local cards (or simulated, by the options).
  static ViSession Open(const char* options) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(Keldarion_InitWithOptions(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, options, &vi),
              VI_SUCCESS);
    return vi;
  }
  // What Keldarion_error_query hands out.
  static std::string ErrorQueryText(ViSession vi) {
    ViInt32 code = 0;
    ViChar message[256] = "";
    EXPECT_EQ(Keldarion_error_query(vi, &code, message), VI_SUCCESS);
    return message;
  }

 private:
  kd_test::TempRegistry registry_;
  DWORD cookie_ = 0;
};

}  // namespace capi_test
