// The module's class object and its unload test, through the module's own
// entry points.
#include <gtest/gtest.h>

#include <atomic>

#include "ivi/ivi_driver.h"
#include "keldarion_interfaces.h"
#include "module_fixture.h"
#include "platform/bstr.h"
#include "platform/comptr.h"

namespace {

using module_test::DriverModule;

// A class id that is neither the driver's nor the channel's.
const CLSID kOtherClass{0x0BADC0DE, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4}};

struct ClassObjectCase {
  const CLSID* clsid;
  const IID* iid;
  HRESULT expected;
};

TEST_F(DriverModule, OnlyTheDriverClassHasAClassObject) {
  const ClassObjectCase cases[] = {
      {&CLSID_Keldarion, &IID_IClassFactory, S_OK},
      {&CLSID_Keldarion, &IID_IUnknown, S_OK},
      {&CLSID_Keldarion, &IID_IDispatch, E_NOINTERFACE},
      // Registered, but channels come only from the driver.
      {&CLSID_KeldarionChannel, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {&kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const ClassObjectCase& c : cases) {
    // Starts non-null, so the next check proves that a failing call clears *out rather than
    // leaving it untouched.
    void* object = &object;
    EXPECT_EQ(GetClassObject(*c.clsid, *c.iid, &object), c.expected);
    // Success exactly when an object came back.
    EXPECT_EQ(object != nullptr, SUCCEEDED(c.expected));
    if (object) static_cast<IUnknown*>(object)->Release();
  }
  // A null out pointer is refused before any class lookup.
  EXPECT_EQ(GetClassObject(CLSID_Keldarion, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(DriverModule, TheClassObjectIsMadeOnce) {
  ComPtr<IClassFactory> first, second;
  ASSERT_EQ(GetClassObject(CLSID_Keldarion, IID_IClassFactory, first.ReleaseAndGetVoidAddressOf()), S_OK);
  ASSERT_EQ(GetClassObject(CLSID_Keldarion, IID_IClassFactory, second.ReleaseAndGetVoidAddressOf()), S_OK);
  // Both calls return the same class object, so it is created only once.
  EXPECT_EQ(first.Get(), second.Get());
}

// An outer object that aggregates the driver and hands out the inner
// unknown's interfaces.
class AggregatingOuter final : public IUnknown {
 public:
  // IUnknown is answered by the outer itself and everything else is handed to the inner unknown,
  // so before inner_ is set only IUnknown succeeds.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return inner_ ? inner_->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  // Never deletes, since the object lives on the stack; count_ only tracks references so the test
  // can check they balance.
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }

  ComPtr<IUnknown> inner_;
  // Starts at 1 for the stack owner's own reference.
  std::atomic<ULONG> count_{1};
};

TEST_F(DriverModule, CreateInstanceMakesPlainAndAggregatedDrivers) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Keldarion, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKeldarion, nullptr), E_POINTER);

  ComPtr<IKeldarion> plain;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKeldarion, plain.ReleaseAndGetVoidAddressOf()), S_OK);
  // Set to TRUE so that reading FALSE proves the call wrote it.
  VARIANT_BOOL initialized = VARIANT_TRUE;
  EXPECT_EQ(plain->get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_FALSE);

  AggregatingOuter outer;
  void* refused = &refused;
  // An aggregated driver may be asked only for IID_IUnknown; any other interface is refused and
  // the out pointer is nulled.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IIviDriver, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner_.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<IIviDriver> driver;
  ASSERT_EQ(outer.QueryInterface(IID_IIviDriver, driver.ReleaseAndGetVoidAddressOf()), S_OK);
  // The aggregate's identity is the outer object's.
  ComPtr<IUnknown> identity;
  ASSERT_EQ(driver->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddressOf()), S_OK);
  // A QueryInterface on the driver for IUnknown goes to the outer object.
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
  EXPECT_NE(identity.Get(), outer.inner_.Get());
  // References obtained through the aggregate are released first and the inner unknown last; a
  // count of 1 afterward means every reference taken on the outer was given back.
  identity = nullptr;
  driver = nullptr;
  outer.inner_ = nullptr;
  EXPECT_EQ(outer.count_.load(), 1u);
}

TEST_F(DriverModule, WhatIsAliveKeepsTheModuleLoaded) {
  // With no class object, lock or object alive, the module may unload.
  EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_Keldarion, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  // A class object that is still referenced keeps the module loaded.
  EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
  // The server lock keeps the module loaded after the last factory reference is dropped, until
  // LockServer(FALSE).
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  IClassFactory* const held = factory.Get();
  factory = nullptr;
  EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
  ASSERT_EQ(held->LockServer(FALSE), S_OK);
  EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);

  // A driver, and a channel that outlives it.
  ASSERT_EQ(GetClassObject(CLSID_Keldarion, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<IKeldarion> driver;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKeldarion, driver.ReleaseAndGetVoidAddressOf()), S_OK);
  // From here on, the driver alone keeps the module loaded.
  factory = nullptr;
  EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
  const BStr resource(u"PXI0::1::INSTR");
  const BStr options(u"Simulate=true");
  ASSERT_EQ(driver->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()), S_OK);
  ComPtr<IKeldarionChannels> channels;
  ASSERT_EQ(driver->get_Channels(channels.ReleaseAndGetAddressOf()), S_OK);
  const BStr name(u"Channel1");
  ComPtr<IKeldarionChannel> channel;
  ASSERT_EQ(channels->get_Item(name.Get(), channel.ReleaseAndGetAddressOf()), S_OK);
  // Even after Close and the release of the driver, the channel alone keeps the module loaded
  // until it is released.
  ASSERT_EQ(driver->Close(), S_OK);
  channels = nullptr;
  driver = nullptr;
  EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
  channel = nullptr;
  EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);
}

// The class information a client asked for is cached by the module but
// never keeps it loaded: after FreeLibrary the module is gone, and the
// process that loaded it ends cleanly (a crash at exit fails the run).
TEST_F(DriverModule, AFreedModuleUnloadsAfterItsClassInformationWasAskedFor) {
  // Registration comes first so that the client process can ask for the class information.
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  const kd::test::ProcessResult run = kd::test::RunProgram({KD_UNLOAD_CLIENT, KD_DRIVER_MODULE_PATH});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "");
}

}  // namespace
