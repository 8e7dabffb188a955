// Plain test-only COM classes for the driver object and its channels:
// IUnknown only, reference counted, counted while alive. The COM server
// supplies the real ones; tests and benchmarks make these.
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

class TestKeldarion final : public kd::Keldarion {
 public:
  // Made as the COM creator makes a driver object: constructed, then the
  // post-construction step. The result holds one reference.
  static HRESULT Create(ComPtr<TestKeldarion>* driver);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override;

 private:
  TestKeldarion() { ++LiveObjects::drivers; }
  ~TestKeldarion() override { --LiveObjects::drivers; }
};

class TestKeldarionChannel final : public kd::KeldarionChannel {
 public:
  TestKeldarionChannel() { ++LiveObjects::channels; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override;

 private:
  ~TestKeldarionChannel() override { --LiveObjects::channels; }
};

}  // namespace digitizer_test
