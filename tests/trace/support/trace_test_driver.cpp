/*
 * Builds the trace test driver the way a COM creator makes one. Create constructs it, runs
 * FinalConstruct and hands back one reference. OnFinalConstruct fills the driver information that
 * trace records and error messages read. QueryInterface answers only IUnknown, and Release runs
 * FinalRelease before the delete once the count reaches zero.
 */
#include "trace_test_driver.h"

#include "keldarion_ids.h"

namespace trace_test {

namespace {
// A one-entry list whose only entry is null, handed out by GetRepCapInfos.
constexpr const kd::CRepCapInfo* kNoRepCaps[] = {nullptr};
}  // namespace

TraceTestDriver::TraceTestDriver() : reporter_(CLSID_Keldarion, this) {}

ComPtr<TraceTestDriver> TraceTestDriver::Create() {
  ComPtr<TraceTestDriver> driver(new TraceTestDriver());
  EXPECT_EQ(driver->FinalConstruct(), S_OK);
  return driver;
}

HRESULT STDMETHODCALLTYPE TraceTestDriver::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown) return E_NOINTERFACE;
  *object = static_cast<IUnknown*>(static_cast<kd::CNode*>(this));
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE TraceTestDriver::Release() {
  const ULONG count = InternalRelease();
  if (count == 0) {
    FinalRelease();
    delete this;
  }
  return count;
}

HRESULT TraceTestDriver::OnFinalConstruct() {
  kd::CDriverInfo& info = MutableDriverInfo();
  info.softwareModuleName = u"Keldarion";
  info.identifier = u"Keldarion";
  info.vendor = u"Volkarn";
  info.coercionRecordLimit = 1000;
  return S_OK;
}

const kd::CRepCapInfo* const* TraceTestDriver::GetRepCapInfos() { return kNoRepCaps; }

}  // namespace trace_test
