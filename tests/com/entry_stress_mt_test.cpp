// Eight clients hammer one simulated instrument with mixed members of the
// driver and of its channel while another client closes and initializes it
// again and again.
// Every call must give one of its own results, with its own error
// information on its own thread; nothing may race, deadlock or touch a
// channel's driver after Close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/keldarion_objects.h"
#include "support/com_fixture.h"

namespace {

using com_test::ComTest;
using com_test::Query;

// Eight clients making 10000 calls each keep Close and Initialize cycling for as long as any
// client is still running.
constexpr int kClients = 8;
constexpr int kCallsPerClient = 10000;

// Shared by all client threads. It counts every mismatch and keeps the text of only the first,
// which the test prints when the count is not zero.
class Mismatches {
 public:
  void Add(std::string what) {
    // fetch_add returns the count before the increment, so only the call that moves it from 0 to 1
    // stores its text and takes the lock. Later calls are only counted.
    if (count_.fetch_add(1) == 0) {
      std::lock_guard guard(lock_);
      first_ = std::move(what);
    }
  }
  int Count() const { return count_.load(); }
  std::string First() const {
    std::lock_guard guard(lock_);
    return first_;
  }

 private:
  std::atomic<int> count_{0};
  mutable std::mutex lock_;
  std::string first_;
};

// One client: its own interface pointers, its own channel (fetched again
// whenever Close has detached the one it held).
class Client {
 public:
  // Each client queries its own four interfaces from the one driver object. channel_ starts out
  // null, so the first channel case either skips its call or fetches a channel through Refetch.
  Client(IUnknown* driver, Mismatches& mismatches) : mismatches_(mismatches) {
    operation_ = Query<IIviDriverOperation>(driver);
    utility_ = Query<IIviDriverUtility>(driver);
    acquisition_ = Query<IIviScopeAcquisition>(driver);
    channels_ = Query<IKeldarionChannels>(driver);
  }

  // Mostly members that succeed, and one in four that fails in its own way.
  void Call(int step) {
    // Kinds 0 to 11 fold onto cases 0 to 5, twice each. Kinds 12 to 15 become cases 6 to 9, and 9
    // falls to default, so four steps in sixteen expect a failure. For example, step 20 is kind 4,
    // which reads the range, and step 13 becomes case 7, which passes a null pointer.
    const int kind = step % 16;
    switch (kind < 12 ? kind % 6 : kind - 6) {
      case 0: {
        VARIANT_BOOL cache = VARIANT_FALSE;
        Expect("get_Cache", operation_->get_Cache(&cache), S_OK, u"", IID_IIviDriverOperation);
        break;
      }
      case 1:
        Expect("put_RangeCheck", operation_->put_RangeCheck(VARIANT_TRUE), S_OK, u"", IID_IIviDriverOperation);
        break;
      case 2: {
        double time = 0;
        Expect("get_TimePerRecord", acquisition_->get_TimePerRecord(&time), S_OK, u"", IID_IIviScopeAcquisition);
        break;
      }
      case 3: {
        LONG count = 0;
        Expect("get_Count", channels_->get_Count(&count), S_OK, u"", IID_IKeldarionChannels);
        break;
      }
      case 4: {
        double range = 0;
        // With no channel held, no call is made and the result counts as not initialized so that
        // Refetch runs. A held channel that Close has detached also answers not initialized and is
        // replaced the same way.
        const HRESULT hr = channel_ ? channel_->get_Range(&range) : com_test::kNotInitialized;
        Expect("get_Range", hr, S_OK, u"", IID_IIviScopeChannel, !channel_);
        if (hr == com_test::kNotInitialized) Refetch();
        break;
      }
      case 5:
        // Without a channel no call is made; the noCall flag makes Expect return at once.
        Expect("put_Range", channel_ ? channel_->put_Range(1.0) : S_OK, S_OK, u"", IID_IIviScopeChannel, !channel_);
        break;
      case 6:
        Expect("LockObject", utility_->LockObject(), com_test::kMethodNotSupported,
               u"Keldarion: Does not support this class-compliant feature: method LockObject.",
               IID_IIviDriverUtility);
        break;
      case 7:
        Expect("get_LogicalName", operation_->get_LogicalName(nullptr), com_test::kNullPointer,
               u"Keldarion: Null pointer passed for method get_LogicalName, parameter val.", IID_IIviDriverOperation);
        break;
      case 8: {
        LONG value = 0;
        Expect("get_Interpolation", acquisition_->get_Interpolation(&value), com_test::kMethodNotSupported,
               u"Keldarion: Does not support this class-compliant feature: method "
               u"IIviScopeAcquisition.Interpolation.",
               IID_IIviScopeAcquisition);
        break;
      }
      default: {
        double measurement = 0;
        // The measurement interface is queried from the held channel each time, so it always
        // belongs to the current channel.
        const HRESULT hr = channel_ ? Query<IIviScopeMeasurement>(channel_.Get())->FetchWaveformMeasurement(
                                          1, &measurement)
                                    : com_test::kNotInitialized;
        Expect("FetchWaveformMeasurement", hr, com_test::kMethodNotSupported,
               u"Keldarion: Does not support this class-compliant feature: method "
               u"IIviScopeMeasurement.FetchWaveformMeasurement.",
               IID_IIviScopeMeasurement, !channel_);
        break;
      }
    }
  }

  // Drops every interface pointer inside the thread's block, before that thread's CoUninitialize
  // runs.
  void Release() {
    operation_ = nullptr;
    utility_ = nullptr;
    acquisition_ = nullptr;
    channels_ = nullptr;
    channel_ = nullptr;
  }

 private:
  // Looks the channel up by name. If get_Item fails because the driver is closed, channel_ keeps
  // its previous value and the next get_Range tries again.
  void Refetch() {
    ComPtr<IKeldarionChannel> channel;
    const BStr name(u"Channel1");
    if (channels_->get_Item(name.Get(), channel.ReleaseAndGetAddressOf()) == S_OK) {
      channel_ = Query<IIviScopeChannel>(channel.Get());
    }
    // Clears any error information a failed get_Item published, so the next Expect does not read
    // it as its own call's.
    SetErrorInfo(0, nullptr);
  }

  // A call gives its own result or, between a Close and the next
  // Initialize, the not-initialized error; the thread's error information
  // is that of this very call. `noCall`: no call was made.
  void Expect(const char* member, HRESULT hr, HRESULT own, std::u16string_view ownText, REFIID iid,
              bool noCall = false) {
    // Nothing was called, so there is no result or error information to check.
    if (noCall) return;
    // The error information is read right after the call, before another call on this thread can
    // replace it.
    const com_test::PublishedError error = com_test::TakePublishedError();
    std::u16string_view text = ownText;
    // Any member may meet the closed instrument, and then it must carry the not-initialized text.
    // Any other HRESULT that is not `own` is a mismatch.
    if (hr == com_test::kNotInitialized) {
      text = com_test::kNotInitializedText;
    } else if (hr != own) {
      mismatches_.Add(std::string(member) + " returned an HRESULT of someone else's");
      return;
    }
    if (SUCCEEDED(hr)) {
      if (error.present) mismatches_.Add(std::string(member) + " succeeded with error information behind it");
      return;
    }
    // A failure must carry exactly this call's text and the IID of its declaring interface; for
    // example, LockObject must report IID_IIviDriverUtility.
    if (!error.present || error.description != text || error.guid != iid) {
      mismatches_.Add(std::string(member) + " has error information not its own: " +
                      com_test::Narrow(error.description));
    }
  }

  Mismatches& mismatches_;
  ComPtr<IIviDriverOperation> operation_;
  ComPtr<IIviDriverUtility> utility_;
  ComPtr<IIviScopeAcquisition> acquisition_;
  ComPtr<IKeldarionChannels> channels_;
  ComPtr<IIviScopeChannel> channel_;
};

TEST_F(ComTest, ManyClientsAndACloserShareOneInstrumentSafely) {
  // The Keldarion driver itself, simulated.
  ASSERT_EQ(kd::com::CreateKeldarion(nullptr, IID_IUnknown, driver_.ReleaseAndGetVoidAddressOf()), S_OK);
  ASSERT_EQ(Initialize(), S_OK);
  Mismatches mismatches;
  // Counts the clients still running; the closer loops until it drops to zero.
  std::atomic<int> running{kClients};
  // Must end above zero, so that at least one Close and Initialize cycle ran while the clients
  // were calling.
  std::atomic<int> reopened{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      // Each thread joins the multithreaded apartment and uninitializes only if that succeeded,
      // S_FALSE included.
      const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      {
        Client client(driver_.Get(), mismatches);
        // Offsetting the step by t puts each client at a different point of the 16-step mix at any
        // moment.
        for (int i = 0; i < kCallsPerClient; ++i) client.Call(i + t);
        client.Release();
      }
      if (SUCCEEDED(apartment)) CoUninitialize();
      // Decremented only after the client released its pointers, so the closer keeps cycling until
      // every client is done.
      --running;
    });
  }
  threads.emplace_back([&] {
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      const auto root = Query<IIviDriver>(driver_.Get());
      const BStr resource(u"PXI0::5::INSTR");
      const BStr options(u"Simulate=true");
      // The yield between Close and Initialize gives clients a chance to call into the closed
      // instrument.
      while (running.load() > 0) {
        if (root->Close() != S_OK) mismatches.Add("Close failed");
        std::this_thread::yield();
        if (root->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()) != S_OK) {
          mismatches.Add("Initialize failed");
        }
        ++reopened;
        // The clients mostly meet an open instrument.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    if (SUCCEEDED(apartment)) CoUninitialize();
  });
  // This joins the closer too; it ends once running reaches zero.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(mismatches.Count(), 0) << mismatches.First();
  EXPECT_GT(reopened.load(), 0);
}

}  // namespace
