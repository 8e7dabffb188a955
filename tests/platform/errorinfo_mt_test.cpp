/*
 * Tests that the error-info slot is per thread. Each thread reads back only what it set, a
 * thread's exit releases the reference its slot holds, and one error object shared by several
 * threads keeps a correct reference count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/oleauto.h"

namespace {

ComPtr<IErrorInfo> MakeError(const std::u16string& description) {
  ComPtr<ICreateErrorInfo> create;
  // Returns null if the object cannot be created; the results of SetDescription and As are not
  // checked.
  if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) return nullptr;
  create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
  ComPtr<IErrorInfo> info;
  create.As(&info);
  return info;
}

TEST(ThreadErrorInfo, EachThreadSeesOnlyItsOwn) {
  constexpr int kThreads = 2;
  // Both threads must reach the barrier, so each reads only after both have stored into their
  // slots.
  std::barrier all_set(kThreads);
  std::u16string seen[kThreads];
  HRESULT second_get[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SetErrorInfo(0, MakeError(u"thread " + std::u16string(1, char16_t(u'0' + t))).Get());
      all_set.arrive_and_wait();  // both slots are full before either reads
      ComPtr<IErrorInfo> info;
      if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK) {
        BStr text;
        info->GetDescription(text.ReleaseAndGetAddressOf());
        seen[t] = std::u16string(text.View());
      }
      IErrorInfo* again = nullptr;
      // GetErrorInfo empties the slot, so an immediate second get finds nothing and returns
      // S_FALSE.
      second_get[t] = GetErrorInfo(0, &again);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(seen[0], u"thread 0");
  EXPECT_EQ(seen[1], u"thread 1");
  EXPECT_EQ(second_get[0], S_FALSE);
  EXPECT_EQ(second_get[1], S_FALSE);

  // The main thread never set a slot, so it sees none of the threads' objects.
  IErrorInfo* main_slot = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &main_slot), S_FALSE);
}

// Counts references atomically, to see the slot let go at thread exit.
struct CountedErrorInfo : IErrorInfo {
  // Starts at 1 for the test's own reference; Release never deletes, because the object lives on
  // the test's stack.
  std::atomic<ULONG> refs{1};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD*) override { return E_NOTIMPL; }
};

TEST(ThreadErrorInfo, ThreadExitReleasesItsSlot) {
  CountedErrorInfo info;
  // After join the count is back to 1: the slot's reference was released when the thread exited.
  std::thread([&] { SetErrorInfo(0, &info); }).join();
  EXPECT_EQ(info.refs.load(), 1u);
}

TEST(ThreadErrorInfo, SharedObjectCountsReferencesAcrossThreads) {
  // ThreadSanitizer checks the count; the object must survive until the
  // last thread lets go, then free itself (LeakSanitizer checks that).
  ComPtr<IErrorInfo> shared = MakeError(u"shared");
  ASSERT_TRUE(shared);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread captures its own ComPtr copy, adding one reference that goes away when the
    // thread's lambda is destroyed.
    threads.emplace_back([info = shared] {
      for (int i = 0; i < 1000; ++i) {
        SetErrorInfo(0, info.Get());
        SetErrorInfo(0, nullptr);
      }
      SetErrorInfo(0, info.Get());  // left for thread exit to release
    });
  }
  for (std::thread& th : threads) th.join();
  BStr text;
  ASSERT_EQ(shared->GetDescription(text.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(text.View(), u"shared");
  // AddRef returning 2 means only shared's reference plus this new one exist, so every slot and
  // capture reference has been released.
  EXPECT_EQ(shared->AddRef(), 2u);  // only this test's reference is left
  shared->Release();
}

}  // namespace
