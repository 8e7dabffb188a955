/*
 * Repeated-capability children of a node and the operations over them. While attached, each
 * CRepCap forwards driver-wide questions to its root, taken by AcquireRoot. Detached, it answers
 * with empty strings, false, null or S_OK. CreateRepCapInstances builds the children of one
 * CRepCapInfo, with PendingChildren detaching them if building stops part way. The node then
 * stores them under the info's name, and DestroyRepCapInstances takes them back out. The
 * collection functions find that array with FindChildren, reading indexes as 0-based internally
 * and 1-based in GetRepCapName.
 */
#include "core/repcap.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "core/ascii_text.h"
#include "core/driver.h"
#include "platform/bstr.h"

namespace kd {

namespace {

// The empty extra text passed to the error reporters, so their messages carry nothing after the
// standard text.
constexpr std::u16string_view kNoExtra;

// Detaches every child, also after one failed, so that none keeps its
// references on the tree; then drops the array's references.
HRESULT DetachChildren(CNode::ChildArray children) {
  HRESULT first = S_OK;
  for (const ComPtr<CRepCap>& child : children) {
    const HRESULT hr = child->DetachNode();
    // Only the first failure is kept; later children are still detached, and the array's
    // references go when the by-value parameter does.
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

// Children being built: whatever is not handed over by Commit, on a failure
// or an exception, is detached and released.
class PendingChildren {
 public:
  PendingChildren() = default;
  PendingChildren(const PendingChildren&) = delete;
  PendingChildren& operator=(const PendingChildren&) = delete;
  // Runs on every early return of CreateRepCapInstances; after Commit the array is empty and
  // nothing is detached. The detach result is dropped, since the caller already returns its own
  // failure.
  ~PendingChildren() { DetachChildren(std::exchange(children_, {})); }

  void Add(ComPtr<CRepCap> child) { children_.push_back(std::move(child)); }
  // Exchanged with an empty array so the destructor no longer sees the handed-over children.
  CNode::ChildArray Commit() { return std::exchange(children_, {}); }

 private:
  CNode::ChildArray children_;
};

std::vector<std::u16string> InstanceNames(const CRepCapInfo& info) {
  std::vector<std::u16string> names;
  if (info.defaultNames) {
    for (const std::u16string_view name : info.defaultNames()) {
      // The list ends at its first empty name: {"A", "B", "", "C"} gives only A and B.
      if (name.empty()) break;
      names.emplace_back(name);
    }
  }
  return names;
}

}  // namespace

// ---- CRepCap ------------------------------------------------------------------

CRepCap::~CRepCap() = default;

CDriver* CRepCap::GetDriver() {
  // Each forwarder takes its own reference to the root for the call, so the root stays alive while
  // it answers, and checks it for null first.
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->GetDriver() : nullptr;
}

CNode* CRepCap::GetRootNode() {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->GetRootNode() : nullptr;
}

CTraceWriter* CRepCap::GetTraceWriter() {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->GetTraceWriter() : nullptr;
}

std::u16string CRepCap::GetInstrumentModel() {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->GetInstrumentModel() : std::u16string();
}

std::u16string CRepCap::GetResourceDescriptor() {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->GetResourceDescriptor() : std::u16string();
}

std::u16string CRepCap::GetInitOption(std::u16string_view name) {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->GetInitOption(name) : std::u16string();
}

std::u16string CRepCap::GetDriverSetupOption(std::u16string_view key) {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->GetDriverSetupOption(key) : std::u16string();
}

bool CRepCap::GetInitialSettingBool(std::u16string_view name, bool* value) {
  const ComPtr<CNode> root = AcquireRoot();
  // Detached, `value` is left untouched, because && skips the root call.
  return root && root->GetInitialSettingBool(name, value);
}

bool CRepCap::GetInitialSettingReal(std::u16string_view name, double* value) {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->GetInitialSettingReal(name, value);
}

bool CRepCap::GetInitialSettingInt(std::u16string_view name, LONG* value) {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->GetInitialSettingInt(name, value);
}

bool CRepCap::GetInitialSettingString(std::u16string_view name, std::u16string* value) {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->GetInitialSettingString(name, value);
}

bool CRepCap::GetInitialSetting(std::u16string_view name, VARIANT* value) {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->GetInitialSetting(name, value);
}

std::u16string CRepCap::VirtualToPhysical(std::u16string_view name) {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->VirtualToPhysical(name) : std::u16string();
}

std::u16string CRepCap::PhysicalToVirtual(std::u16string_view name) {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->PhysicalToVirtual(name) : std::u16string();
}

std::u16string CRepCap::QualifyPhysicalName(std::u16string_view repCapName,
                                            std::u16string_view physicalName) {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->QualifyPhysicalName(repCapName, physicalName) : std::u16string();
}

bool CRepCap::IsInitialized() { return static_cast<bool>(AcquireRoot()); }

bool CRepCap::IsAvailable() {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->IsAvailable();
}

HRESULT CRepCap::CheckInitialized() {
  if (const ComPtr<CNode> root = AcquireRoot()) return root->CheckInitialized();
  IErrorReporter* reporter = GetErrorReporter();
  // Detached, the error goes through the child's own reporter, since there is no root to ask.
  return reporter ? reporter->ReportNotInitialized(kNoExtra) : UnpublishedReportStatus(msg::kNotInitialized.value);
}

bool CRepCap::IsCacheEnabled() {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->IsCacheEnabled();
}

bool CRepCap::IsInterchangeCheckEnabled() {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->IsInterchangeCheckEnabled();
}

bool CRepCap::IsQueryInstrStatusEnabled() {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->IsQueryInstrStatusEnabled();
}

bool CRepCap::IsRangeCheckEnabled() {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->IsRangeCheckEnabled();
}

bool CRepCap::IsRecordCoercionsEnabled() {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->IsRecordCoercionsEnabled();
}

bool CRepCap::IsSimulating() {
  const ComPtr<CNode> root = AcquireRoot();
  return root && root->IsSimulating();
}

CoercionRecordQueue* CRepCap::GetCoercionQueue() {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->GetCoercionQueue() : nullptr;
}

std::u16string CRepCap::GetQualifiedName() {
  // Only an attached child ever fills the cache, so it holds no name worked out while detached.
  if (!qualifiedName_.empty()) return qualifiedName_;
  std::u16string prefix;
  if (const ComPtr<CNode> parent = AcquireParent()) prefix = parent->GetQualifiedName();
  // A dot only when there is a prefix: parent "Drv", node "Channel", virtual name "Ch1" give
  // "Drv.Channel[Ch1]"; with no parent, "Channel[Ch1]".
  if (!prefix.empty()) prefix += u'.';
  std::u16string qualified = prefix + GetNodeName() + u'[' + PhysicalToVirtual(name_) + u']';
  // A detached child cannot see the configuration's virtual names; what it
  // answers then must not stick.
  if (IsInitialized()) qualifiedName_ = qualified;
  return qualified;
}

HRESULT CRepCap::PollInstrumentStatus() {
  const ComPtr<CNode> root = AcquireRoot();
  return root ? root->PollInstrumentStatus() : S_OK;
}

HRESULT CRepCap::GetCallContext(const CCallContext** context) {
  if (const ComPtr<CNode> root = AcquireRoot()) return root->GetCallContext(context);
  // With no call context and no root, the out pointer is cleared when one was given.
  if (context) *context = nullptr;
  return E_FAIL;
}

// ---- Building and destruction -------------------------------------------------

HRESULT CreateRepCapInstances(CNode& node, const CRepCapInfo& info) {
  std::vector<std::u16string> names = InstanceNames(info);
  std::vector<std::u16string> physicalNames;
  // A failure here returns before any child is made, so the node's children are unchanged.
  HRESULT hr = node.GetPhysicalNames(info.name, &physicalNames);
  if (FAILED(hr)) return hr;
  // Default names come first, so they take the low indexes: defaults {"A"} and physical {"X", "Y"}
  // give A 0, X 1, Y 2.
  for (std::u16string& name : physicalNames) names.push_back(std::move(name));

  const ComPtr<CNode> root = node.AcquireRoot();
  PendingChildren pending;
  for (std::size_t j = 0; j < names.size(); ++j) {
    CRepCap* made = info.create ? info.create() : nullptr;
    // A missing factory or a null result ends building; the guard detaches and releases the
    // children made so far.
    if (!made) return E_OUTOFMEMORY;
    ComPtr<CRepCap> child(made);
    // The index is the name's position j in the combined list.
    child->SetIdentity(std::move(names[j]), static_cast<LONG>(j));
    // Added to the guard before AttachNode, so a child whose attach fails is still detached.
    pending.Add(child);
    hr = child->AttachNode(root.Get(), &node);
    if (FAILED(hr)) return hr;
  }
  // The old children of this name come back from ReplaceChildren and are detached; their detach
  // result is not reported.
  DetachChildren(node.ReplaceChildren(info.name, pending.Commit()));
  return S_OK;
}

HRESULT DestroyRepCapInstances(CNode& node, const CRepCapInfo& info) {
  // The entry goes first, so that nothing reached from a child's detach can
  // find the children being destroyed.
  return DetachChildren(node.TakeChildren(info.name));
}

CRepCap* GetRepCapInstance(const CNode& node, std::u16string_view repCapName, LONG index) {
  const CNode::ChildArray* children = node.FindChildren(repCapName);
  // A negative index or one at or past the size gives null, with no error reported.
  if (!children || index < 0 || static_cast<std::size_t>(index) >= children->size()) return nullptr;
  return (*children)[static_cast<std::size_t>(index)].Get();
}

// ---- Collections ------------------------------------------------------------

HRESULT GetRepCapCount(const CNode& driver, std::u16string_view repCapName, LONG* count) {
  if (!count) return E_POINTER;
  const CNode::ChildArray* children = driver.FindChildren(repCapName);
  if (!children) return E_UNEXPECTED;
  *count = static_cast<LONG>(children->size());
  return S_OK;
}

HRESULT GetRepCapItem(CNode& driver, std::u16string_view repCapName, std::u16string_view name,
                      REFIID iid, void** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  const std::u16string_view trimmed = TrimSpace(name);
  const CNode::ChildArray* children = driver.FindChildren(repCapName);
  if (!children) return E_UNEXPECTED;
  // An empty name picks the child only when it is the sole one; with several children it goes on
  // to the name lookup.
  if (children->size() == 1 && trimmed.empty()) return children->front()->QueryInterface(iid, item);

  // The name is first mapped from virtual to physical, then matched ignoring ASCII case; the first
  // matching child wins.
  const std::u16string physical = driver.VirtualToPhysical(trimmed);
  for (const ComPtr<CRepCap>& child : *children) {
    if (EqualsIgnoringAsciiCase(child->Name(), physical)) return child->QueryInterface(iid, item);
  }
  IErrorReporter* reporter = driver.GetErrorReporter();
  return reporter ? reporter->ReportUnknownPhysicalIdentifier(kNoExtra)
                  : UnpublishedReportStatus(msg::kUnknownPhysicalIdentifier.value);
}

HRESULT GetRepCapName(CNode& driver, std::u16string_view repCapName,
                      std::u16string_view storeRepCapName, LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  const CNode::ChildArray* children = driver.FindChildren(repCapName);
  if (!children) return E_UNEXPECTED;
  // 1-based: with 2 children only 1 and 2 are valid, and index 1 reads element 0.
  if (index < 1 || static_cast<std::size_t>(index) > children->size()) {
    IErrorReporter* reporter = driver.GetErrorReporter();
    return reporter ? reporter->ReportInvalidValue(u"Index", index, u"%d", kNoExtra)
                    : UnpublishedReportStatus(msg::kInvalidValue.value);
  }
  const CRepCap& child = *(*children)[static_cast<std::size_t>(index) - 1].Get();
  BStr qualified(driver.QualifyPhysicalName(storeRepCapName, child.Name()));
  // A null string after copying is taken as a failed allocation.
  if (qualified.IsNull()) return E_OUTOFMEMORY;
  *name = qualified.Detach();
  return S_OK;
}

}  // namespace kd
