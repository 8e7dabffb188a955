// A driver class and a channel class built on the framework whose IviScope
// implementation operations are stubs generated from the member table: each
// records that it ran (with the call on top of the instrument's stack and
// what it was given), writes a known value into its outputs and returns what
// the test asked for. The inherent members are the framework's own. Put
// into the COM classes of com/, they give a driver object that answers every
// member of the table, so that the entry sequence can be driven through the
// COM interfaces alone.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "com/channel_object.h"
#include "com/driver_object.h"
#include "com/member_table.h"
#include "core/driver.h"
#include "core/error_reporter.h"
#include "core/repcap.h"
#include "digitizer/keldarion_driver.h"
#include "digitizer/not_supported_members.h"
#include "platform/windows.h"

namespace com_test {

// One run of a stub operation.
struct StubCall {
  std::u16string operation;
  // The display name of the call on top of the instrument's stack.
  std::u16string call;
  // Inputs as their value; outputs as "*" and the value found on entry.
  std::vector<std::string> arguments;
};

// What an operation does besides recording itself.
enum class StubAction { Succeed, Fail, ThrowBadAlloc, ThrowOther };

// The values a succeeding stub writes into its outputs.
inline constexpr LONG kStubLong = 42;
inline constexpr double kStubDouble = 0.5;
inline constexpr std::u16string_view kStubText = u"stub";
inline constexpr HRESULT kStubFailure = KD_HR(0x80040ABC);

class StubLog {
 public:
  static StubLog& Get();

  void Clear();
  std::vector<StubCall> Calls() const;
  // The action of one operation (by its name) until the next Clear.
  void Act(std::u16string operation, StubAction action);
  StubAction ActionOf(const std::u16string& operation) const;
  void Add(StubCall call);

  // Objects alive, to show that nothing leaks.
  std::atomic<int> driversAlive{0};
  std::atomic<int> channelsAlive{0};
  // The channels the next trees build after the default "Channel1".
  std::vector<std::u16string> channelNames;

 private:
  mutable std::mutex lock_;
  std::vector<StubCall> calls_;
  std::map<std::u16string, StubAction> actions_;
};

// Records a run of `operation` on `node` with `args` and does what the log
// says for it.
template <class... Args>
HRESULT Stub(kd::CNode& node, std::u16string_view operation, Args... args);

// The stub operation of one Op row; the NotSupported rows share the driver
// class's not-supported operations (KD_STUB_NOT_SUPPORTED) and the Com rows
// are the COM object's.
#define KD_STUB_OPERATION_Op(Operation, ...)                                                      \
  HRESULT Operation(KD_PP_FOR_EACH(KD_COM_PARAM_DECL, __VA_ARGS__)) {                              \
    return Stub(*this, u"" #Operation __VA_OPT__(, ) KD_PP_FOR_EACH(KD_COM_PARAM_NAME, __VA_ARGS__)); \
  }
#define KD_STUB_OPERATION_Com(Operation, ...)
#define KD_STUB_OPERATION_NotSupported(Operation, ...)
#define KD_STUB_ROW(Interface, Member, Check, Kind, Operation, ...) \
  KD_STUB_OPERATION_##Kind(Operation __VA_OPT__(, ) __VA_ARGS__)
#define KD_STUB_NOT_SUPPORTED(operation, parameters) \
  HRESULT operation parameters { return kd::ReportNotSupportedMember(*this); }

class StubChannel : public kd::_RepCap<StubChannel> {
 public:
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  kd::IIoSession* GetIoSession() override { return nullptr; }
  // The driver's, as the channel class's is; none once detached.
  kd::IErrorReporter* GetErrorReporter() override;
  std::u16string GetNodeName() override { return u"KeldarionChannel"; }
  const kd::CRepCapInfo* const* GetRepCapInfos() override;

  KD_COM_MEMBERS_IIviScopeMeasurement(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeChannel(KD_STUB_ROW)
  KD_KELDARION_CHANNEL_NOT_SUPPORTED(KD_STUB_NOT_SUPPORTED)

 protected:
  StubChannel();
  ~StubChannel() override;
};

// Besides the stub operations, the log's actions for "FinalConstruct" and
// "Reset" make the post-construction step and the driver class's reset fail.
class StubDriver : public kd::_Driver<StubDriver> {
 public:
  HRESULT FinalConstruct() override;
  HRESULT Reset() override;
  void FinalRelease() override;
  HRESULT OnFinalConstruct() override { return S_OK; }
  HRESULT OnFinalRelease() override { return S_OK; }
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  kd::IIoSession* GetIoSession() override { return nullptr; }
  kd::IErrorReporter* GetErrorReporter() override { return reporter_.get(); }
  std::u16string GetNodeName() override { return u"Keldarion"; }
  HRESULT GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names) override;
  const kd::CRepCapInfo* const* GetRepCapInfos() override;

  KD_COM_MEMBERS_IIviScopeAcquisition(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeMeasurements(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeReferenceLevel(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeTrigger(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeTriggerAcLine(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeTriggerEdge(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeTriggerGlitch(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeTriggerRunt(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeTriggerTv(KD_STUB_ROW)
  KD_COM_MEMBERS_IIviScopeTriggerWidth(KD_STUB_ROW)
  KD_KELDARION_NOT_SUPPORTED(KD_STUB_NOT_SUPPORTED)

 protected:
  StubDriver();
  ~StubDriver() override;

 private:
  std::unique_ptr<kd::CKeldarionErrorReporter> reporter_;
};

using StubDriverObject = kd::com::DriverObject<StubDriver, kd::com::KeldarionInterfaces>;
using StubChannelObject = kd::com::ChannelObject<StubChannel>;

// ---- Stub ----------------------------------------------------------------------------

namespace stub_detail {
std::string Describe(VARIANT_BOOL value);
std::string Describe(LONG value);
std::string Describe(double value);
std::string Describe(BSTR value);
std::string Describe(SAFEARRAY* value);

template <class T>
std::string Note(T value) {
  return Describe(value);
}
template <class T>
std::string Note(T* output) {
  return "*" + Describe(*output);
}
// An input string, not an output.
inline std::string Note(BSTR value) { return Describe(value); }
void Fill(VARIANT_BOOL* output);
void Fill(LONG* output);
void Fill(double* output);
void Fill(BSTR* output);
void Fill(SAFEARRAY** output);
template <class T>
void Fill(T) {}
std::u16string CurrentCall(kd::CNode& node);
HRESULT Act(StubAction action);
}  // namespace stub_detail

template <class... Args>
HRESULT Stub(kd::CNode& node, std::u16string_view operation, Args... args) {
  StubCall call{std::u16string(operation), stub_detail::CurrentCall(node), {stub_detail::Note(args)...}};
  const StubAction action = StubLog::Get().ActionOf(call.operation);
  StubLog::Get().Add(std::move(call));
  if (action != StubAction::Succeed) return stub_detail::Act(action);
  (stub_detail::Fill(args), ...);
  return S_OK;
}

}  // namespace com_test
