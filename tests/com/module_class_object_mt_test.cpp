// The module's class object and lock count under threads that use a freshly
// loaded module at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keldarion_interfaces.h"
#include "module_fixture.h"
#include "platform/comptr.h"

namespace {

using module_test::ModuleHandle;

TEST(DriverModuleThreads, ThreadsAskingAtOnceShareOneClassObjectAndGiveTheirLocksBack) {
  // A copy of its own, so that no class object exists yet.
  kd_test::TempRegistry scratch("kd-module-mt");
  std::filesystem::copy_file(KD_DRIVER_MODULE_PATH, scratch.dir() / "Keldarion.so");
  const ModuleHandle module(scratch.dir() / "Keldarion.so");
  ASSERT_TRUE(module);

  constexpr int kThreads = 8;
  std::vector<IClassFactory*> seen(kThreads, nullptr);
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      ComPtr<IClassFactory> factory;
      if (module.GetClassObject(CLSID_Keldarion, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()) != S_OK) {
        ++failures;
        return;
      }
      seen[t] = factory.Get();
      for (int round = 0; round < 4; ++round) {
        ComPtr<IKeldarion> driver;
        if (factory->CreateInstance(nullptr, IID_IKeldarion, driver.ReleaseAndGetVoidAddressOf()) != S_OK) ++failures;
        factory->LockServer(TRUE);
        factory->LockServer(FALSE);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (IClassFactory* factory : seen) EXPECT_EQ(factory, seen[0]);
  EXPECT_EQ(module.Call("DllCanUnloadNow"), S_OK);
}

}  // namespace
