// The trace file's flush to disk runs on the thread of the call that asked
// for it, once that call has given the instrument's lock back: a slow disk
// stalls no other caller, and the driver starts no thread of its own for it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "com/keldarion_objects.h"
#include "ivi/ivi_driver.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "tests/support/flush_probe.h"

namespace {

using namespace std::chrono_literals;

// A traced get on its own thread, in an apartment of its own.
HRESULT GetCacheOnThisThread(IIviDriverOperation& operation) {
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  VARIANT_BOOL cache = VARIANT_FALSE;
  const HRESULT hr = operation.get_Cache(&cache);
  if (SUCCEEDED(apartment)) CoUninitialize();
  return hr;
}

TEST(TraceFlush, RunsOnTheCallersThreadOnceTheCallHasGivenTheLockBack) {
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment));
  std::string pattern = (std::filesystem::temp_directory_path() / "trace-flush-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  {
    ComPtr<IIviDriver> driver;
    ASSERT_EQ(kd::com::CreateKeldarion(nullptr, IID_IIviDriver, driver.ReleaseAndGetVoidAddressOf()), S_OK);
    const BStr resource(u"PXI0::1::INSTR");
    const BStr options(kd::AnsiToWide("Simulate=true, DriverSetup=Trace=true, TraceName=" + (folder / "run").string()));
    ASSERT_EQ(driver->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()), S_OK);
    ComPtr<IIviDriverOperation> operation;
    ASSERT_EQ(driver->QueryInterface(IID_IIviDriverOperation, operation.ReleaseAndGetVoidAddressOf()), S_OK);

    // The first traced call after Initialize comes to the first save check,
    // which asks for a flush.
    kd_test::ResetFlushes();
    kd_test::HoldFlushes(true);
    std::promise<std::thread::id> askerId;
    auto asker = std::async(std::launch::async, [&] {
      askerId.set_value(std::this_thread::get_id());
      return GetCacheOnThisThread(*operation.Get());
    });
    const std::thread::id asking = askerId.get_future().get();
    const bool begun = kd_test::WaitForFlushesBegun(1, 5s);
    EXPECT_TRUE(begun) << "the first save check asked for no flush";
    if (begun) {
      EXPECT_EQ(kd_test::LastFlushThread(), asking) << "the flush ran on a thread of the driver's";
    }

    // While the flush waits for the disk, another caller gets the lock.
    auto other = std::async(std::launch::async, [&] { return GetCacheOnThisThread(*operation.Get()); });
    const bool answered = other.wait_for(3s) == std::future_status::ready;
    EXPECT_TRUE(answered) << "another caller waited for the flush";

    kd_test::HoldFlushes(false);
    EXPECT_EQ(asker.get(), S_OK);
    EXPECT_EQ(other.get(), S_OK);
    EXPECT_EQ(driver->Close(), S_OK);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (SUCCEEDED(apartment)) CoUninitialize();
}

}  // namespace
