// Close and Abort from another thread while a caller waits for an
// acquisition that never completes: the wait gives way at its next poll,
// calls that start afterwards queue behind the Close or Abort, and Close
// returns. Through the COM interfaces and through the C functions.
//
// Each test keeps a watchdog: should the driver fail to end a wait, the
// watchdog completes the run from the card's side and tells the workers to
// stop, so that a regression fails rather than hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IviCShared.h"
#include "Keldarion.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "platform/com_object.h"
#include "platform/combase.h"
#include "platform/safearray_holder.h"
#include "platform/text.h"
#include "support/driver_fixture.h"

namespace digitizer_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a Close or an Abort may take while another thread waits: one poll
// and the call's own work, with room for a slow machine.
constexpr milliseconds kPromptly{2000};
// Longer than any of these tests takes with a driver that gives way.
constexpr milliseconds kWatchdogLimit{15000};
// A worker's wait with a limit: long enough that a Close queued behind it
// would miss kPromptly.
constexpr LONG kWorkerMaxTime = 6000;

constexpr const char* kCard = "/dev/vlkd0";

class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // A run the watchdog completed stays complete for the next test.
    EXPECT_TRUE(vlkd_sim::OverrideStatus(kCard, std::nullopt).ok());
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool Fired() const { return fired_; }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, kWatchdogLimit, [this] { return disarmed_; })) return;
    ADD_FAILURE() << "the driver did not end the wait; the watchdog completed the run";
    fired_ = true;
    EXPECT_TRUE(vlkd_sim::OverrideStatus(kCard, vlkd_sim::status::kComplete).ok());
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// Until the card shows a running acquisition, which only a started wait
// gives it here.
void WaitForTheRun(const Watchdog& watchdog) {
  while (vlkd_sim::Peek(kCard, vlkd_sim::param::kStatus) != vlkd_sim::status::kRunning && !watchdog.Fired()) {
    std::this_thread::yield();
  }
}

// The calling thread's last error through the C functions, taken; "" for
// none.
std::string TakeThreadError() {
  ViStatus code = VI_SUCCESS;
  ViChar text[512] = "";
  EXPECT_EQ(Keldarion_GetError(VI_NULL, &code, sizeof text, text), VI_SUCCESS);
  return text;
}

// Runs `call` and gives how long it took.
milliseconds Timed(const std::function<void()>& call) {
  const Clock::time_point start = Clock::now();
  call();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Serves the driver objects of these tests to the C functions.
class TestKeldarionClass final : public kd::ComObject<TestKeldarionClass, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<TestKeldarion> driver;
    const HRESULT hr = TestKeldarion::Create(&driver);
    return FAILED(hr) ? hr : driver->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Each test runs through both faces of the driver.
enum class Face { kCom, kC };
const char* NameOf(Face face) { return face == Face::kCom ? "COM" : "C"; }

class CloseDuringAWait : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(kd::HandOut<TestKeldarionClass>(factory.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_Keldarion, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &classCookie_),
              S_OK);
    UseTopology(LocalCards({Card()}));
    ASSERT_TRUE(vlkd_sim::SetPollsToComplete(kCard, vlkd_sim::kNeverCompletes).ok());
  }
  void TearDown() override {
    CoRevokeClassObject(classCookie_);
    DriverTest::TearDown();
  }

  // ---- The COM face, on the fixture's driver.
  void OpenThroughCom() {
    ASSERT_EQ(Initialize(u""), S_OK);
    ComPtr<IIviScope> scope;
    ASSERT_EQ(driver->QueryInterface(IID_IIviScope, scope.ReleaseAndGetVoidAddressOf()), S_OK);
    ComPtr<IIviScopeChannels> channels;
    ASSERT_EQ(scope->get_Channels(channels.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IIviScopeChannel> channel;
    const BStr name(u"Channel1");
    ASSERT_EQ(channels->get_Item(name.Get(), channel.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(channel->put_Enabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(channel->QueryInterface(IID_IIviScopeMeasurement, measurement_.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(driver->QueryInterface(IID_IIviScopeMeasurements, measurements_.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(driver->QueryInterface(IID_IIviDriver, root_.ReleaseAndGetVoidAddressOf()), S_OK);
  }
  HRESULT ReadThroughCom(LONG maxTime) {
    SafeArrayHolder waveform;
    double initialX = 0.0;
    double xIncrement = 0.0;
    return measurement_->ReadWaveform(maxTime, waveform.ReleaseAndGetAddressOf(), &initialX, &xIncrement);
  }
  void ReleaseComFaces() {
    measurement_ = nullptr;
    measurements_ = nullptr;
    root_ = nullptr;
  }

  // ---- The C face, on a session of its own.
  void OpenThroughC() {
    ASSERT_EQ(Keldarion_InitWithOptions(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, "", &vi_),
              VI_SUCCESS);
    ASSERT_EQ(Keldarion_ConfigureChannel(vi_, "Channel1", 1.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE), VI_SUCCESS);
  }
  ViStatus ReadThroughC(ViInt32 maxTime) {
    std::vector<ViReal64> waveform(32);
    ViInt32 points = 0;
    ViReal64 initialX = 0.0;
    ViReal64 xIncrement = 0.0;
    return Keldarion_ReadWaveform(vi_, "Channel1", static_cast<ViInt32>(waveform.size()), maxTime, waveform.data(),
                                  &points, &initialX, &xIncrement);
  }

  void Open(Face face) {
    if (face == Face::kCom) {
      OpenThroughCom();
    } else {
      OpenThroughC();
    }
  }
  long Read(Face face, LONG maxTime) { return face == Face::kCom ? ReadThroughCom(maxTime) : ReadThroughC(maxTime); }

  // A worker thread's apartment, for the COM face.
  struct Apartment {
    Apartment() { EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    ~Apartment() { CoUninitialize(); }
  };

  ComPtr<IIviScopeMeasurement> measurement_;
  ComPtr<IIviScopeMeasurements> measurements_;
  ComPtr<IIviDriver> root_;
  ViSession vi_ = VI_NULL;

 private:
  DWORD classCookie_ = 0;
};

// A worker reads in a loop, each read waiting up to its limit on a run that
// never completes; Close comes from another thread. The worker's wait gives
// way, its next call queues behind the Close, and Close returns at once,
// also when the worker only stops once Close has returned.
TEST_F(CloseDuringAWait, CloseGoesAheadOfAWorkerThatReadsInALoop) {
  for (const Face face : {Face::kCom, Face::kC}) {
    for (const bool stopsWhenClosed : {false, true}) {
      SCOPED_TRACE(std::string(NameOf(face)) + (stopsWhenClosed ? ", the worker stops once closed" : ""));
      Open(face);
      const Watchdog watchdog;
      std::atomic<bool> closed{false};
      std::vector<long> results;
      std::thread worker([&] {
        const Apartment apartment;
        for (int call = 0; stopsWhenClosed ? !closed && !watchdog.Fired() : call < 3; ++call) {
          results.push_back(Read(face, kWorkerMaxTime));
        }
      });
      WaitForTheRun(watchdog);
      const milliseconds took = Timed([&] {
        if (face == Face::kCom) {
          EXPECT_EQ(root_->Close(), S_OK);
        } else {
          EXPECT_EQ(Keldarion_close(vi_), VI_SUCCESS);
        }
      });
      closed = true;
      worker.join();
      EXPECT_LT(took.count(), kPromptly.count());
      // The read under way ends as an instrument error; every later one
      // finds the instrument closed (through C: or its session gone).
      ASSERT_FALSE(results.empty());
      EXPECT_EQ(results[0], face == Face::kCom ? kInstrumentStatus : IVI_ERROR_INSTRUMENT_STATUS);
      for (std::size_t i = 1; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        if (face == Face::kCom) {
          EXPECT_EQ(results[i], kNotInitialized);
        } else {
          EXPECT_TRUE(results[i] == IVI_ERROR_NOT_INITIALIZED || results[i] == IVICSHARED_ERROR_INVALID_SESSION ||
                      results[i] == IVI_ERROR_CANNOT_RECOVER)
              << std::hex << results[i];
        }
      }
      ReleaseComFaces();
      vi_ = VI_NULL;
    }
  }
}

// A wait without a time limit on a run that never completes holds the
// instrument until Close or Abort comes from another thread: then it ends
// with an instrument error that says why, and the Close or Abort returns.
TEST_F(CloseDuringAWait, AWaitWithoutLimitEndsWhenAnotherThreadClosesOrAborts) {
  for (const Face face : {Face::kCom, Face::kC}) {
    for (const bool abort : {true, false}) {
      SCOPED_TRACE(std::string(NameOf(face)) + (abort ? ", Abort" : ", Close"));
      Open(face);
      const Watchdog watchdog;
      milliseconds took{0};
      std::thread stopper([&] {
        const Apartment apartment;
        WaitForTheRun(watchdog);
        took = Timed([&] {
          if (face == Face::kCom) {
            EXPECT_EQ(abort ? measurements_->Abort() : root_->Close(), S_OK);
          } else {
            EXPECT_EQ(abort ? Keldarion_Abort(vi_) : Keldarion_close(vi_), VI_SUCCESS);
          }
        });
      });
      Keldarion_ClearError(VI_NULL);
      const long result = Read(face, -1);
      // What the waiter's own thread was told.
      const std::string told = face == Face::kCom ? TakeReported().description : TakeThreadError();
      stopper.join();
      EXPECT_LT(took.count(), kPromptly.count());
      EXPECT_EQ(result, face == Face::kCom ? kInstrumentStatus : IVI_ERROR_INSTRUMENT_STATUS);

      if (!abort) {
        // ErrorQuery cannot be asked once the instrument is closed: the
        // waiter's error itself says why. Through C the session has gone
        // with the Close, so the error is the waiter's thread's.
        EXPECT_EQ(told, InstrumentStatusText() + "\r\nThe instrument was closed before the acquisition completed");
      } else if (face == Face::kCom) {
        EXPECT_EQ(told, InstrumentStatusText());
        ComPtr<IIviDriverUtility> utility;
        ASSERT_EQ(driver->QueryInterface(IID_IIviDriverUtility, utility.ReleaseAndGetVoidAddressOf()), S_OK);
        LONG code = 0;
        BStr message;
        EXPECT_EQ(utility->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(message.View(), u"The acquisition was aborted before it completed");
        EXPECT_EQ(root_->Close(), S_OK);
      } else {
        // The session is still there: the error is its own.
        EXPECT_EQ(told, "");
        ViStatus code = 0;
        ViChar text[256] = "";
        EXPECT_EQ(Keldarion_GetError(vi_, &code, sizeof text, text), VI_SUCCESS);
        EXPECT_STREQ(text, "Keldarion: Instrument error detected.  Use ErrorQuery() to determine error(s).");
        ViInt32 errorCode = 0;
        EXPECT_EQ(Keldarion_error_query(vi_, &errorCode, text), VI_SUCCESS);
        EXPECT_STREQ(text, "The acquisition was aborted before it completed");
        EXPECT_EQ(Keldarion_close(vi_), VI_SUCCESS);
      }
      ReleaseComFaces();
      vi_ = VI_NULL;
    }
  }
}

}  // namespace
}  // namespace digitizer_test
