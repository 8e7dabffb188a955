// A small driver built on the framework, for tests of the node tree and of
// the lifecycle: a _Driver whose channels (and, when asked, the channels'
// own sub-channels) are made through repeated-capability records, and which
// talks through an I/O session the test hands it. It is made as a COM object
// with the inherent interfaces, so that the members it calls on itself run
// through their entry points. Each test describes the tree it wants in
// TestTree::Setup() and reads what happened (hook order, objects alive) from
// TestTree::Log().
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/driver.h"
#include "core/error_reporter.h"
#include "core/repcap.h"
#include "platform/windows.h"

namespace core_test {

// How the next trees are built.
struct TreeSetup {
  // The driver's channels after the default "Channel1".
  std::vector<std::u16string> channelNames;
  HRESULT channelNamesStatus = S_OK;
  // The sub-channels of every channel ("Sub1", ...); none by default.
  std::vector<std::u16string> subChannelNames;
  HRESULT subChannelNamesStatus = S_OK;
  // The label ("Driver", "Channel2", "Channel2/Sub1") whose hook fails,
  // with `hookFailure`.
  std::u16string failInitializeOf;
  std::u16string failCloseOf;
  HRESULT hookFailure = KD_HR(0x80040ABC);
  // The failing hook throws std::bad_alloc instead of returning hookFailure.
  bool hookThrows = false;
  // The creator gives null after this many channels (-1: never).
  int channelsBeforeCreatorFails = -1;
  // What the driver class's own Reset returns instead of the framework's
  // default; unset: the default runs.
  std::optional<HRESULT> driverReset;
  // The driver's FinalRelease queries the object itself for IUnknown and
  // releases that reference again.
  bool queryItselfInFinalRelease = false;
};

// What the trees did.
class TreeLog {
 public:
  void Add(std::u16string event);
  std::vector<std::u16string> Events() const;
  void Clear();

  std::atomic<int> driversAlive{0};
  std::atomic<int> channelsAlive{0};
  std::atomic<int> channelsMade{0};

 private:
  mutable std::mutex lock_;
  std::vector<std::u16string> events_;
};

struct TestTree {
  static TreeSetup& Setup();
  static TreeLog& Log();
  // A fresh setup, an empty log and no channels made yet; the alive
  // counters are left alone, so that a leak of an earlier test is not
  // hidden.
  static void Reset();
};

inline constexpr std::u16string_view kChannelRepCap = u"TestChannel";
inline constexpr std::u16string_view kSubChannelRepCap = u"TestSubChannel";

// A channel (level 0) or a sub-channel (level 1). Its error reporter is its
// own, with the channel as the call-context provider, so that it can still
// report once it has been detached from its driver.
class TestChannel final : public kd::_RepCap<TestChannel> {
 public:
  static kd::CRepCap* CreateChannel();
  static kd::CRepCap* CreateSubChannel();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT OnInitialize() override;
  HRESULT OnClose() override;
  void ResetNodeState() override;
  kd::IIoSession* GetIoSession() override { return nullptr; }
  kd::IErrorReporter* GetErrorReporter() override { return &reporter_; }
  std::u16string GetNodeName() override;
  HRESULT GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names) override;
  const kd::CRepCapInfo* const* GetRepCapInfos() override;

  // "Channel2", or "Channel2/Sub1" for a sub-channel.
  std::u16string Label() const;

 private:
  explicit TestChannel(bool sub);
  ~TestChannel() override;

  bool sub_;
  kd::CKeldarionErrorReporter reporter_;
};

class TestDriver : public kd::_Driver<TestDriver> {
 public:
  // Made as the COM creator makes a driver object: constructed, then the
  // post-construction step; the result holds one reference.
  static HRESULT Create(ComPtr<TestDriver>* driver);
  // Only constructed: what a creator holds before FinalConstruct.
  static ComPtr<TestDriver> Construct();

  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  HRESULT OnFinalConstruct() override { return S_OK; }
  HRESULT OnFinalRelease() override;
  HRESULT OnInitialize() override;
  HRESULT OnClose() override;
  void ResetNodeState() override;
  kd::IIoSession* GetIoSession() override { return ioSession_; }
  kd::IErrorReporter* GetErrorReporter() override { return reporter_.get(); }
  std::u16string GetNodeName() override { return u"TestDriver"; }
  // Logs "Reset as <display name of the current call>"; see
  // TreeSetup::driverReset.
  HRESULT Reset() override;

  // The session the driver talks through when it does not simulate; none
  // by default. Not owned.
  void UseIoSession(kd::IIoSession* session) { ioSession_ = session; }
  HRESULT GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names) override;
  const kd::CRepCapInfo* const* GetRepCapInfos() override;

  // What Initialize and Close do to the tree, without the rest of them: the
  // tree is built with the driver marked initialized; on failure, or when
  // shut, the driver is not initialized and the tree is detached.
  HRESULT Open();
  HRESULT Shut();

  // The configuration the readers of the configuration store would write.
  using CDriver::AddModuleName;
  using CDriver::AddVirtualName;
  using CDriver::SetDriverSetupOption;
  using CDriver::SetInherentFlags;
  using CDriver::SetInitialized;
  using CDriver::SetInitialSetting;
  using CDriver::SetInitOption;
  using CDriver::SetInstrumentModel;

  // The channel of `name` in the driver's tree, or null.
  TestChannel* Channel(std::u16string_view name);

 protected:
  TestDriver();
  ~TestDriver() override;

 private:
  std::unique_ptr<kd::CKeldarionErrorReporter> reporter_;
  kd::IIoSession* ioSession_ = nullptr;
};

}  // namespace core_test
