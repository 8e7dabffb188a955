// The driver and channel classes made COM objects by the COM server's
// classes, counted while alive, so that tests see every object go.
#pragma once

#include <atomic>

#include "digitizer/keldarion_channel.h"
#include "digitizer/keldarion_driver.h"
#include "platform/comptr.h"
#include "platform/windows.h"

namespace digitizer_test {

// Objects of the two classes alive in the process.
struct LiveObjects {
  static std::atomic<int> drivers;
  static std::atomic<int> channels;
};

class TestKeldarion : public kd::Keldarion {
 public:
  // Made as the COM creator makes a driver object, with every interface of
  // the driver object: constructed, then the post-construction step. The
  // result holds one reference.
  static HRESULT Create(ComPtr<TestKeldarion>* driver);

 protected:
  TestKeldarion() { ++LiveObjects::drivers; }
  ~TestKeldarion() override { --LiveObjects::drivers; }
};

class TestKeldarionChannel : public kd::KeldarionChannel {
 protected:
  TestKeldarionChannel() { ++LiveObjects::channels; }
  ~TestKeldarionChannel() override { --LiveObjects::channels; }
};

}  // namespace digitizer_test
