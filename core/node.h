// CNode: the common base of the driver object and its channel objects. It
// holds the links of the object tree, the node interface through which any
// node answers the driver-wide questions, the tree walks, the command-prefix
// and -suffix stacks, the attribute cache and the report operations.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/call_context.h"
#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "platform/windows.h"

namespace kd {

class CDriver;
class CRepCap;
class CTraceWriter;
class CoercionRecordQueue;
struct CRepCapInfo;
struct IIoSession;

// The process-wide empty command; the current prefix and suffix of a node
// whose stacks are empty.
const std::u16string& EmptyCommandString();

// What a report of message `id` returns when there is no reporter to publish
// it (a node that has none, such as a detached channel whose reporter was its
// driver's): the message's HRESULT, never success.
HRESULT UnpublishedReportStatus(DWORD id);

// One cached attribute value of a node.
class CAttributeCacheEntry {
 public:
  virtual ~CAttributeCacheEntry() = default;
  virtual void Invalidate() = 0;
};

// The node interface. The driver and channel classes add their own virtual
// operations behind it, so the order of the virtual operations below is part
// of the interface. Every operation runs under the instrument's lock (taken
// by the COM entry points), except the link accessors that say otherwise.
class CNode : public IUnknown, public IInstrErrorPoller, public ICallContextProvider {
 public:
  // The children of one repeated capability, in building order; each entry
  // holds one reference on its child.
  using ChildArray = std::vector<ComPtr<CRepCap>>;
  using ChildMap = std::map<std::u16string, ChildArray, std::less<>>;

  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;

  virtual ~CNode();

  virtual HRESULT FinalConstruct();
  // Gives up the links of a child that is still attached when its last
  // reference goes; the root, which has no parent, gives up nothing.
  virtual void FinalRelease();

  virtual HRESULT OnInitialize() = 0;
  virtual HRESULT OnClose() = 0;

  virtual CDriver* GetDriver() = 0;
  virtual CNode* GetRootNode() = 0;
  virtual void ResetNodeState();

  // A node that is its own root holds no reference on it; every other root,
  // and every parent, is held with one reference.
  virtual void SetRoot(CNode* node);
  virtual void SetParent(CNode* node);
  virtual bool IsRoot() const;

  virtual CTraceWriter* GetTraceWriter() = 0;
  virtual IIoSession* GetIoSession() = 0;
  virtual IErrorReporter* GetErrorReporter() = 0;
  // The node's class name.
  virtual std::u16string GetNodeName() = 0;
  virtual std::u16string GetInstrumentModel() = 0;
  virtual std::u16string GetResourceDescriptor() = 0;
  virtual std::u16string GetInitOption(std::u16string_view name) = 0;
  virtual std::u16string GetDriverSetupOption(std::u16string_view key) = 0;
  // Each answers false, leaving `value` untouched, when the setting is
  // absent or does not convert.
  virtual bool GetInitialSettingBool(std::u16string_view name, bool* value) = 0;
  virtual bool GetInitialSettingReal(std::u16string_view name, double* value) = 0;
  virtual bool GetInitialSettingInt(std::u16string_view name, LONG* value) = 0;
  virtual bool GetInitialSettingString(std::u16string_view name, std::u16string* value) = 0;
  virtual bool GetInitialSetting(std::u16string_view name, VARIANT* value) = 0;
  virtual std::u16string VirtualToPhysical(std::u16string_view name) = 0;
  virtual std::u16string PhysicalToVirtual(std::u16string_view name) = 0;
  virtual std::u16string QualifyPhysicalName(std::u16string_view repCapName,
                                             std::u16string_view physicalName) = 0;
  virtual bool IsInitialized() = 0;
  virtual bool IsAvailable() = 0;
  virtual HRESULT CheckInitialized() = 0;
  virtual bool IsCacheEnabled() = 0;
  virtual bool IsInterchangeCheckEnabled() = 0;
  virtual bool IsQueryInstrStatusEnabled() = 0;
  virtual bool IsRangeCheckEnabled() = 0;
  virtual bool IsRecordCoercionsEnabled() = 0;
  virtual bool IsSimulating() = 0;

  // Each public check calls its Impl, which a driver class may replace.
  virtual bool IsModelKnown();
  virtual bool IsModelKnownImpl();
  virtual bool IsModelOfFamily(std::u16string_view family);
  virtual bool IsModelOfFamilyImpl(std::u16string_view family);
  virtual bool IsModel(std::u16string_view name);
  virtual bool IsModelImpl(std::u16string_view name);
  virtual bool IsModelInFamily(std::u16string_view model, std::u16string_view family);
  virtual bool IsModelInFamilyImpl(std::u16string_view model, std::u16string_view family);

  // The physical names of a repeated capability beyond its default names;
  // none by default.
  virtual HRESULT GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names);
  // Ended by a null pointer.
  virtual const CRepCapInfo* const* GetRepCapInfos() = 0;
  virtual CoercionRecordQueue* GetCoercionQueue() = 0;
  virtual std::u16string GetQualifiedName();

  // ---- Report operations: each hands the error to the node's reporter and
  // returns the reporter's HRESULT. A node without a reporter returns the
  // message's HRESULT without publishing anything.
  template <std::size_t N, detail::InsertText... Inserts>
    requires(sizeof...(Inserts) == N)
  HRESULT ReportError(MessageId<N> id, const Inserts&... inserts) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->Report(id, inserts...) : UnpublishedReportStatus(id.value);
  }
  template <std::size_t N, detail::InsertText... Inserts>
    requires(sizeof...(Inserts) == N)
  HRESULT ReportErrorWithText(MessageId<N> id, std::u16string_view extra, const Inserts&... inserts) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->ReportWithText(id, extra, inserts...)
                    : UnpublishedReportStatus(id.value);
  }
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, BYTE value);
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, SHORT value);
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, LONG value);
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, float value);
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, double value);
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                             const WCHAR* value);
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                             const std::u16string& value);
  // The description of the thread's current COM error information becomes
  // the message's insert.
  HRESULT ReportIoError();
  HRESULT ReportIoTimeoutError();

  // ---- Tree operations. All stop at the first failing step and return it;
  // steps already done are not undone.

  // Links the node into a tree and builds its repeated capabilities.
  HRESULT AttachNode(CNode* root, CNode* parent);
  // Destroys the node's children and unlinks it. Root and parent are cleared
  // and every child is detached even when a step failed.
  HRESULT DetachNode();
  // Each child's hook, then at once its own subtree.
  HRESULT InitializeChildren();
  // Each child's subtree, then the child's hook.
  HRESULT CloseChildren();
  void ResetTreeState();
  void InvalidateAttributeCache();

  // ---- Links, safe to read from any thread: they take a reference under
  // the node's link lock, so a concurrent detach cannot free what they hand
  // out. Null while detached.
  ComPtr<CNode> AcquireRoot() const;
  ComPtr<CNode> AcquireParent() const;
  // The root's driver; what a channel's caller holds while it takes the
  // instrument's lock.
  ComPtr<CDriver> AcquireDriver() const;

  // ---- Children, by repeated-capability name. Null when the name has none.
  const ChildArray* FindChildren(std::u16string_view repCapName) const;
  const ChildMap& Children() const { return children_; }
  // Stores `children` under the name and hands back the array it replaced.
  ChildArray ReplaceChildren(std::u16string_view repCapName, ChildArray children);
  // Removes the name's entry and hands back its array.
  ChildArray TakeChildren(std::u16string_view repCapName);

  // ---- Command prefix and suffix: the top of each stack, or the empty
  // command.
  const std::u16string& CurrentPrefix() const;
  const std::u16string& CurrentSuffix() const;
  void PushCommandPrefix(std::u16string prefix) { prefixes_.push_back(std::move(prefix)); }
  void PopCommandPrefix() {
    if (!prefixes_.empty()) prefixes_.pop_back();
  }
  void PushCommandSuffix(std::u16string suffix) { suffixes_.push_back(std::move(suffix)); }
  void PopCommandSuffix() {
    if (!suffixes_.empty()) suffixes_.pop_back();
  }

  // ---- Attribute cache.
  void SetCacheEntry(std::u16string name, std::unique_ptr<CAttributeCacheEntry> entry);

 protected:
  CNode();

 private:
  // Guards root_ and parent_, so that a thread outside the instrument's lock
  // can take a reference on them while another thread detaches the node.
  mutable std::mutex linkLock_;
  CNode* root_ = nullptr;
  CNode* parent_ = nullptr;
  ChildMap children_;
  std::vector<std::u16string> prefixes_;
  std::vector<std::u16string> suffixes_;
  std::map<std::u16string, std::unique_ptr<CAttributeCacheEntry>, std::less<>> attributeCache_;
};

}  // namespace kd
