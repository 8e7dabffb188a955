// Activation from many threads at once: one copy of each server module, and
// class registrations that come and go while others create.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comrt_test_support.h"

namespace {

using namespace comrt_test;

TEST(ComActivationThreads, ServerModuleIsSharedByConcurrentCreations) {
  TempRegistry registry;
  ASSERT_EQ(CallTestServer("DllRegisterServer"), S_OK);
  // Sized before the threads start, so each thread writes only its own slot and needs no lock.
  std::vector<ComPtr<IKdTestCounter>> objects(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ApartmentScope apartment;
      EXPECT_EQ(CoCreateInstance(CLSID_KdTestServer, nullptr, CLSCTX_ALL, IID_IKdTestCounter,
                                 objects[t].ReleaseAndGetVoidAddressOf()),
                S_OK);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& object : objects) ASSERT_TRUE(object);
  // Every object sees all the others: they live in one copy of the module.
  EXPECT_GE(LiveObjects(objects[0].Get()), kThreads);
}

TEST(ComActivationThreads, RegistrationsComeAndGoWhileOthersCreate) {
  // One class shared by every thread stays registered throughout. Each thread also registers a
  // class of its own that differs in the first field, so thread 3 uses 0x0CA11003.
  const CLSID stable{0x57AB1E00, 0x1, 0x1, {1, 1, 1, 1, 1, 1, 1, 1}};
  RecordingFactory stableFactory;
  DWORD stableCookie = 0;
  ASSERT_EQ(CoRegisterClassObject(stable, &stableFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &stableCookie),
            S_OK);
  // Sized up front, so each factory's address stays fixed while the runtime holds it.
  std::vector<RecordingFactory> factories(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ApartmentScope apartment;
      const CLSID own{0x0CA11000u + static_cast<std::uint32_t>(t), 0x2, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};
      for (int round = 0; round < 100; ++round) {
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(own, &factories[t], CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        // Each round creates one object from the thread's own class and one from the shared class.
        for (const CLSID& clsid : {own, stable}) {
          ComPtr<IUnknown> object;
          EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                     object.ReleaseAndGetVoidAddressOf()),
                    S_OK);
        }
        ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const RecordingFactory& factory : factories) {
    // Each own factory serves one creation per round, 100 in all; the shared factory serves
    // kThreads times 100.
    EXPECT_EQ(factory.calls, 100);
    // Every revoke gave back the reference its registration took.
    EXPECT_EQ(factory.ForeignReferences(), 0u);
  }
  EXPECT_EQ(stableFactory.calls, kThreads * 100);
  EXPECT_EQ(CoRevokeClassObject(stableCookie), S_OK);
}

// Lookups racing a registration and unregistration of the class, over and
// over: each finds the class or says it is not registered, never that a key
// was deleted under it.
TEST(ComActivationThreads, LookupsRacingAnUnregistrationFindTheClassOrNotRegistered) {
  TempRegistry registry;
  ASSERT_EQ(CallTestServer("DllRegisterServer"), S_OK);
  std::atomic<bool> stop{false};
  // Unregisters and registers again in a loop until stop is set, so lookups keep racing the key's
  // removal.
  std::thread churn([&] {
    while (!stop) {
      EXPECT_EQ(CallTestServer("DllUnregisterServer"), S_OK);
      EXPECT_EQ(CallTestServer("DllRegisterServer"), S_OK);
    }
  });
  std::mutex mutex;
  // Only unexpected results are kept, counted per lookup and HRESULT; the mutex guards the map
  // across threads.
  std::map<std::string, std::map<HRESULT, int>> others;  // lookup, result, times
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  std::vector<std::thread> threads;
  // kThreads minus one lookup threads plus the churn thread make kThreads threads in all.
  for (int t = 0; t < kThreads - 1; ++t) {
    threads.emplace_back([&] {
      ApartmentScope apartment;
      const std::vector<ClassLookup> lookups = ClassLookups();
      while (std::chrono::steady_clock::now() < end) {
        for (const ClassLookup& lookup : lookups) {
          const HRESULT hr = lookup.call();
          // Both finding the class and that lookup's own not-registered code are accepted.
          if (hr == S_OK || hr == lookup.notRegistered) continue;
          const std::lock_guard lock(mutex);
          ++others[lookup.name][hr];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Stop is set only after the lookups end, so the churn lasts the whole timed window.
  stop = true;
  churn.join();
  for (const auto& [name, results] : others) {
    for (const auto& [hr, times] : results) {
      // Each unexpected result becomes one failure that shows its code in hex and how often it
      // came.
      ADD_FAILURE() << name << " gave 0x" << std::hex << static_cast<std::uint32_t>(hr) << std::dec << " " << times
                    << " times";
    }
  }
}

}  // namespace
