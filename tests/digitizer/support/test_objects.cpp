#include "support/test_objects.h"

#include "com/channel_object.h"
#include "com/driver_object.h"
#include "com/object_forms.h"

namespace kd {

// The channels of the drivers in these tests are of the test class.
CRepCap* NewKeldarionChannelObject() {
  return com::CreateChannelObject<com::ChannelObject<digitizer_test::TestKeldarionChannel>>();
}

}  // namespace kd

namespace digitizer_test {

std::atomic<int> LiveObjects::drivers{0};
std::atomic<int> LiveObjects::channels{0};

HRESULT TestKeldarion::Create(ComPtr<TestKeldarion>* driver) {
  ComPtr<kd::com::DriverObject<TestKeldarion, kd::com::KeldarionInterfaces>> made;
  const HRESULT hr = kd::com::CreatePlainDriver(&made);
  if (SUCCEEDED(hr)) *driver = ComPtr<TestKeldarion>(made.Get());
  return hr;
}

}  // namespace digitizer_test
