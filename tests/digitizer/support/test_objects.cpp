#include "support/test_objects.h"

#include <new>
#include <utility>

namespace kd {

// The channels of the drivers in these tests are of the test class.
CRepCap* NewKeldarionChannelObject() { return new (std::nothrow) digitizer_test::TestKeldarionChannel(); }

}  // namespace kd

namespace digitizer_test {

std::atomic<int> LiveObjects::drivers{0};
std::atomic<int> LiveObjects::channels{0};

// ---- Test COM classes ----------------------------------------------------------

HRESULT TestKeldarion::Create(ComPtr<TestKeldarion>* driver) {
  ComPtr<TestKeldarion> made(new TestKeldarion());
  const HRESULT hr = made->FinalConstruct();
  if (FAILED(hr)) return hr;
  *driver = std::move(made);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TestKeldarion::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown) return E_NOINTERFACE;
  *object = static_cast<IUnknown*>(static_cast<kd::CNode*>(this));
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE TestKeldarion::Release() {
  const ULONG count = InternalRelease();
  if (count == 0) {
    FinalRelease();
    delete this;
  }
  return count;
}

HRESULT STDMETHODCALLTYPE TestKeldarionChannel::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown) return E_NOINTERFACE;
  *object = static_cast<IUnknown*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE TestKeldarionChannel::Release() {
  const ULONG count = InternalRelease();
  if (count == 0) {
    FinalRelease();
    delete this;
  }
  return count;
}

}  // namespace digitizer_test
