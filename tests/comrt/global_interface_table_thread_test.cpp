// The standard global interface table used from many threads at once, in
// both apartment models.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "comrt_test_support.h"

namespace {

using namespace comrt_test;

// Each thread registers, reads back and revokes its own entry this many times, so many cookies
// pile up for the duplicate check after the threads finish.
constexpr int kRounds = 200;

// Activates the process-wide table by its class; on failure the EXPECT records the result and an
// empty pointer comes back, which only the thread body checks before use.
ComPtr<IGlobalInterfaceTable> OpenTable() {
  ComPtr<IGlobalInterfaceTable> table;
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL,
                             IID_IGlobalInterfaceTable, table.ReleaseAndGetVoidAddressOf()),
            S_OK);
  return table;
}

// One entry is registered up front and read by every thread, while each thread also registers,
// reads and revokes entries of its own; afterwards no cookie may repeat, none may equal the shared
// one, and every reference must have been given back.
TEST(ComGlobalTableThreads, ConcurrentUseKeepsEntriesApart) {
  CountedObject shared;
  // Filled by the registration below and read by all threads afterwards without a lock, which is
  // fine because it is written before any thread starts.
  DWORD sharedCookie = 0;
  {
    ApartmentScope apartment;
    // Registered inside a short apartment that ends at the closing brace; the table's reference
    // outlives it, and the check near the end expects exactly that one reference still held.
    ASSERT_EQ(OpenTable()->RegisterInterfaceInGlobal(&shared, IID_IUnknown, &sharedCookie), S_OK);
  }

  // One cookie list and one object per thread, indexed by t, so threads push and register without
  // sharing anything but the table and the shared entry.
  std::vector<std::vector<DWORD>> cookies(kThreads);
  std::vector<CountedObject> objects(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads join single-threaded apartments and even threads the multithreaded one, so
      // both models use the table at the same time.
      ApartmentScope apartment(t % 2 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
      const ComPtr<IGlobalInterfaceTable> table = OpenTable();
      ASSERT_TRUE(table);
      for (int round = 0; round < kRounds; ++round) {
        DWORD cookie = 0;
        ASSERT_EQ(table->RegisterInterfaceInGlobal(&objects[t], IID_IUnknown, &cookie), S_OK);
        // Kept even after the revoke below, so the later check demands that no cookie value is
        // handed out twice during the test, revoked or not.
        cookies[t].push_back(cookie);
        void* mine = nullptr;
        // A successful get hands back a reference of its own, which the Release after the
        // comparison gives back so the object's count returns to the table's one.
        ASSERT_EQ(table->GetInterfaceFromGlobal(cookie, IID_IUnknown, &mine), S_OK);
        EXPECT_EQ(mine, static_cast<IUnknown*>(&objects[t]));
        static_cast<IUnknown*>(mine)->Release();
        void* common = nullptr;
        // Every thread reads this entry in every round while other threads register and revoke
        // theirs, so it must stay valid throughout.
        ASSERT_EQ(table->GetInterfaceFromGlobal(sharedCookie, IID_IUnknown, &common), S_OK);
        EXPECT_EQ(common, static_cast<IUnknown*>(&shared));
        static_cast<IUnknown*>(common)->Release();
        // Revoking drops the table's reference, so after the last round objects[t] is held only by
        // its owner.
        ASSERT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
      }
    });
  }
  // All threads must finish before the cookie lists and objects are read, since the threads write
  // them.
  for (std::thread& thread : threads) thread.join();

  std::vector<DWORD> all;
  for (const auto& list : cookies) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  // After sorting, equal cookies sit side by side, so adjacent_find finds any repeat: for {3, 5,
  // 5, 9} it stops at the first 5 instead of returning the end.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a cookie was handed out twice";
  // The shared entry was still registered throughout, so no thread's registration may have
  // received its cookie.
  EXPECT_EQ(std::count(all.begin(), all.end(), sharedCookie), 0);
  // Each get was released and each entry revoked, so nothing but the owner may still hold these
  // objects.
  for (const CountedObject& object : objects) EXPECT_EQ(object.ForeignReferences(), 0u);

  // Lives to the end of the test, covering the final revoke on this thread.
  ApartmentScope apartment;
  // The one foreign reference left is the table's, taken when the shared entry was registered.
  EXPECT_EQ(shared.ForeignReferences(), 1u);
  EXPECT_EQ(OpenTable()->RevokeInterfaceFromGlobal(sharedCookie), S_OK);
  EXPECT_EQ(shared.ForeignReferences(), 0u);
}

// An object that notes each QueryInterface made while only its owner held
// it: the table asks only an object that it still holds itself.
class WatchedObject final : public IUnknown {
 public:
  // Counts a query that arrives while the reference count is below 2, that is while only the
  // owner's starting reference remains and the table no longer holds the object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (references_.load() < 2) ++unheldQueries_;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
  }
  // Release never deletes: the object lives on the test's stack, and the count serves only to
  // measure who holds it.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  // Subtracts the owner's starting reference, so 0 means the table and every reader have given
  // theirs back.
  ULONG ForeignReferences() const { return references_ - 1; }
  int UnheldQueries() const { return unheldQueries_; }

 private:
  std::atomic<ULONG> references_{1};
  std::atomic<int> unheldQueries_{0};
};

// Threads asking for an entry while it is revoked: each finds the object,
// still held by the table, and gives its reference back, or finds the entry
// gone; the table's own reference is given back once.
TEST(ComGlobalTableThreads, AGetRacingTheRevokeOfItsEntryFindsItHeldOrNotAtAll) {
  // Each of the 50 rounds uses a fresh object and cookie, giving the race many chances to land at
  // different points of the revoke.
  for (int round = 0; round < 50; ++round) {
    WatchedObject object;
    DWORD cookie = 0;
    {
      ApartmentScope apartment;
      ASSERT_EQ(OpenTable()->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
    }
    // Set only once the revoke has returned, so a thread that reads true makes its next get
    // strictly after the entry is gone.
    std::atomic<bool> revoked{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        ApartmentScope apartment;
        const ComPtr<IGlobalInterfaceTable> table = OpenTable();
        while (true) {
          // Read before the get: a thread that sees true makes one last call that must fail with
          // E_INVALIDARG, then leaves the loop.
          const bool after = revoked.load();
          void* face = nullptr;
          const HRESULT hr = table->GetInterfaceFromGlobal(cookie, IID_IUnknown, &face);
          if (hr == S_OK) {
            EXPECT_EQ(face, static_cast<IUnknown*>(&object));
            static_cast<IUnknown*>(face)->Release();
          } else {
            // Once revoked, the cookie must be reported as an invalid argument, not any other
            // failure.
            EXPECT_EQ(hr, E_INVALIDARG);
          }
          if (after) break;
        }
      });
    }
    {
      ApartmentScope apartment;
      EXPECT_EQ(OpenTable()->RevokeInterfaceFromGlobal(cookie), S_OK);
    }
    // Set after the revoke call returns; the threads keep calling until they see it, so every
    // thread makes at least one get after the entry is gone.
    revoked = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(object.ForeignReferences(), 0u);
    // A nonzero count would mean the table queried the object after its own reference had already
    // been given back.
    EXPECT_EQ(object.UnheldQueries(), 0);
  }
}

// Threads racing to revoke one entry: exactly one wins, and the reference is
// given back once.
TEST(ComGlobalTableThreads, OneRevokeWinsARace) {
  // Only this thread joins an apartment; the four workers call through the same table pointer
  // without joining one themselves.
  ApartmentScope apartment;
  const ComPtr<IGlobalInterfaceTable> table = OpenTable();
  for (int round = 0; round < 50; ++round) {
    CountedObject object;
    DWORD cookie = 0;
    ASSERT_EQ(table->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
    // Atomic because several threads may increment it at once.
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        if (table->RevokeInterfaceFromGlobal(cookie) == S_OK) ++wins;
      });
    }
    for (std::thread& thread : threads) thread.join();
    // Exactly one revoke of the cookie succeeds; the others see it already gone.
    EXPECT_EQ(wins, 1);
    // The reference taken at registration is given back once, by the winning revoke.
    EXPECT_EQ(object.ForeignReferences(), 0u);
  }
}

}  // namespace
