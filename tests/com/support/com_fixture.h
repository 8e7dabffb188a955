// A driver object of the stub driver class, made and used as a client does:
// through the COM class of com/ and the COM interfaces only. The fixture
// keeps a scratch registry (with the driver's ProgID, so that errors carry
// their source), a COM apartment, and checks that every object it made is
// gone again at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "com/module_lock.h"
#include "com/object_forms.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/windows.h"
#include "stub_driver.h"
#include "tests/core/support/reporter_fixtures.h"

namespace com_test {

inline constexpr HRESULT kMethodNotSupported = KD_HR(0x80047011);
inline constexpr HRESULT kNotInitialized = KD_HR(0x8004701D);
inline constexpr HRESULT kNullPointer = KD_HR(0x80047058);
inline constexpr HRESULT kInvalidValue = KD_HR(0x80047010);
inline constexpr std::u16string_view kNotInitializedText =
    u"Keldarion: A connection to the instrument has not been established.";

using core_test::PublishedError;
using core_test::Narrow;
using core_test::TakePublishedError;

// A new driver object; `outer` makes it aggregated.
inline HRESULT MakeDriver(IUnknown* outer, ComPtr<IUnknown>* object) {
  return kd::com::CreateDriverObject<StubDriverObject>(outer, IID_IUnknown, object->ReleaseAndGetVoidAddressOf());
}

template <class Interface>
ComPtr<Interface> Query(IUnknown* object) {
  ComPtr<Interface> face;
  EXPECT_EQ(object->QueryInterface(kd_uuidof<Interface>, face.ReleaseAndGetVoidAddressOf()), S_OK);
  return face;
}

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StubLog::Get().Clear();
    apartment_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(SUCCEEDED(apartment_));
    core_test::ClearThreadError();
    locksBefore_ = kd::com::ModuleLockCount();
    ASSERT_EQ(MakeDriver(nullptr, &driver_), S_OK);
  }
  void TearDown() override {
    if (driver_) {
      VARIANT_BOOL initialized = VARIANT_FALSE;
      const auto root = Query<IIviDriver>(driver_.Get());
      if (root && root->get_Initialized(&initialized) == S_OK && initialized) {
        EXPECT_EQ(root->Close(), S_OK);
      }
    }
    driver_ = nullptr;
    EXPECT_EQ(StubLog::Get().driversAlive.load(), 0);
    EXPECT_EQ(StubLog::Get().channelsAlive.load(), 0);
    EXPECT_EQ(kd::com::ModuleLockCount(), locksBefore_);
    core_test::ClearThreadError();
    if (SUCCEEDED(apartment_)) CoUninitialize();
  }

  template <class Interface>
  ComPtr<Interface> Face() {
    return Query<Interface>(driver_.Get());
  }

  HRESULT Initialize(std::u16string_view options = u"Simulate=true", bool reset = false) {
    const BStr resource(u"PXI0::5::INSTR");
    const BStr optionString(options);
    return Face<IIviDriver>()->Initialize(resource.Get(), VARIANT_FALSE, reset ? VARIANT_TRUE : VARIANT_FALSE,
                                          optionString.Get());
  }

  // A channel by name through IKeldarionChannels, as `Interface`.
  template <class Interface>
  ComPtr<Interface> Channel(std::u16string_view name = u"Channel1") {
    ComPtr<IKeldarionChannel> channel;
    const BStr text(name);
    EXPECT_EQ(Face<IKeldarionChannels>()->get_Item(text.Get(), channel.ReleaseAndGetAddressOf()), S_OK);
    return channel ? Query<Interface>(channel.Get()) : ComPtr<Interface>();
  }

  core_test::ScopedDriverRegistration registration_;
  HRESULT apartment_ = E_FAIL;
  LONG locksBefore_ = 0;
  ComPtr<IUnknown> driver_;
};

}  // namespace com_test
