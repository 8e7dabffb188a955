// Repeated capabilities: like child objects of a node (the driver's
// channels), their registration, their building and destruction with the
// tree, and the collection operations behind the driver's channel
// collections.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/child_node.h"
#include "core/class_info.h"
#include "core/ref_count.h"
#include "platform/windows.h"

namespace kd {

// The static registration of one repeated capability. A node lists its
// records, ended by a null pointer, in GetRepCapInfos.
struct CRepCapInfo {
  // Also the key under which the parent keeps the children.
  std::u16string_view name;
  // A new child with reference count 0, or null.
  CRepCap* (*create)();
  // The names every instance set starts with; an empty name ends the list.
  std::span<const std::u16string_view> (*defaultNames)();
};

// A child of a repeated capability. While attached (it has a root) it
// answers the driver-wide questions by asking its root; detached, it answers
// with neutral values and never touches the driver it belonged to.
class CRepCap : public CChildNode {
 public:
  // The physical name, e.g. "Channel1".
  const std::u16string& Name() const { return name_; }
  // The 0-based position within the repeated capability.
  LONG Index() const { return index_; }
  void SetIdentity(std::u16string name, LONG index) {
    name_ = std::move(name);
    index_ = index;
  }

  ~CRepCap() override;
  CDriver* GetDriver() override;
  CNode* GetRootNode() override;
  CTraceWriter* GetTraceWriter() override;
  std::u16string GetInstrumentModel() override;
  std::u16string GetResourceDescriptor() override;
  std::u16string GetInitOption(std::u16string_view name) override;
  std::u16string GetDriverSetupOption(std::u16string_view key) override;
  bool GetInitialSettingBool(std::u16string_view name, bool* value) override;
  bool GetInitialSettingReal(std::u16string_view name, double* value) override;
  bool GetInitialSettingInt(std::u16string_view name, LONG* value) override;
  bool GetInitialSettingString(std::u16string_view name, std::u16string* value) override;
  bool GetInitialSetting(std::u16string_view name, VARIANT* value) override;
  std::u16string VirtualToPhysical(std::u16string_view name) override;
  std::u16string PhysicalToVirtual(std::u16string_view name) override;
  std::u16string QualifyPhysicalName(std::u16string_view repCapName,
                                     std::u16string_view physicalName) override;
  // Whether the child is attached, not whether the driver is initialized.
  bool IsInitialized() override;
  bool IsAvailable() override;
  // Detached: 0x8004701D, reported through the child's own reporter.
  HRESULT CheckInitialized() override;
  bool IsCacheEnabled() override;
  bool IsInterchangeCheckEnabled() override;
  bool IsQueryInstrStatusEnabled() override;
  bool IsRangeCheckEnabled() override;
  bool IsRecordCoercionsEnabled() override;
  bool IsSimulating() override;
  CoercionRecordQueue* GetCoercionQueue() override;
  // "Parent.Node[virtual name]", e.g. "KeldarionChannel[Channel1]".
  std::u16string GetQualifiedName() override;

  // Detached: S_OK, there is no instrument to poll.
  HRESULT PollInstrumentStatus() override;
  // Detached: E_FAIL and null, as with no call running.
  HRESULT GetCallContext(const CCallContext** context) override;

 protected:
  CRepCap() = default;

 private:
  std::u16string name_;
  LONG index_ = 0;
  // Filled at the first request made while attached.
  std::u16string qualifiedName_;
};

// The COM object root of a concrete child class T: its reference count and
// its ISupportErrorInfo face. T (or the COM class around it) supplies
// QueryInterface, AddRef and Release over the count, and lists the
// interfaces that publish error information.
template <class T>
class _RepCap : public CRepCap, public ISupportErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override = 0;
  ULONG STDMETHODCALLTYPE AddRef() override = 0;
  ULONG STDMETHODCALLTYPE Release() override = 0;

  // Reads only constant data: it takes no lock and answers on a detached
  // child too.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return SupportsErrorInfo(ErrorInfoInterfaces(), iid);
  }
  // None without a COM class to list them.
  virtual std::span<const IID* const> ErrorInfoInterfaces() { return {}; }

 protected:
  _RepCap() = default;

  ULONG InternalAddRef() { return refCount_.AddRef(); }
  ULONG InternalRelease() { return refCount_.Release(); }

 private:
  ObjectRefCount refCount_;
};

// Builds the children of `info` under `node` (default names, then the node's
// physical names), attaches each to the node's root with the node as parent,
// and stores them under info's name. A failure part way detaches and
// releases the children made so far and stores nothing. Children that the
// new ones replace are detached and released.
HRESULT CreateRepCapInstances(CNode& node, const CRepCapInfo& info);

// Detaches and releases the children of `info` and removes their entry.
// Every child is detached even after a failure; the first failure is
// returned.
HRESULT DestroyRepCapInstances(CNode& node, const CRepCapInfo& info);

// The child at `index` (0-based) without a new reference, or null.
CRepCap* GetRepCapInstance(const CNode& node, std::u16string_view repCapName, LONG index);

// ---- Collection operations of the driver object over one repeated
// capability. Each answers E_UNEXPECTED when the driver has no children of
// that name (before Initialize and after Close).

HRESULT GetRepCapCount(const CNode& driver, std::u16string_view repCapName, LONG* count);

// The child named `name` (trimmed; case ignored for A to Z; a virtual name
// of the configuration is resolved first; an empty name selects the only
// child), asked for `iid`. No match reports 0x80047067.
HRESULT GetRepCapItem(CNode& driver, std::u16string_view repCapName, std::u16string_view name,
                      REFIID iid, void** item);

// The qualified physical name of the child at the 1-based `index`, as the
// configuration store qualifies names of `storeRepCapName` (e.g. "Channel").
// An index out of range reports 0x80047010 for parameter "Index".
HRESULT GetRepCapName(CNode& driver, std::u16string_view repCapName,
                      std::u16string_view storeRepCapName, LONG index, BSTR* name);

}  // namespace kd
