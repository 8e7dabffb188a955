/*
 * CNode is the shared base of the driver and its channel objects: tree links, model checks, report
 * helpers and tree walks. Root and parent links are counted references changed under `linkLock_`
 * and released after the lock is dropped. Children are kept per repeated-capability name. Each
 * walk runs over a referenced snapshot, so a hook that changes the tree cannot free the next node.
 * Report helpers send an error to the node's reporter or, without one, return the message's
 * HRESULT. AttachNode links the node and builds its repeated capabilities; DetachNode undoes both.
 */
#include "core/node.h"

#include "core/driver.h"
#include "core/model_checks.h"
#include "core/repcap.h"
#include "platform/library_static.h"

namespace kd {

namespace {

// Every report here passes no extra text.
constexpr std::u16string_view kNoExtra;
constexpr std::u16string_view kIntegerFormat = u"%d";
// Fifteen significant digits, so 0.1 shows as "0.1" rather than its longer binary expansion.
constexpr std::u16string_view kRealFormat = u"%.15g";

// Every child of the node, in walk order, each with its own reference, so
// that a hook that changes the tree cannot free what the walk visits next.
CNode::ChildArray SnapshotChildren(const CNode::ChildMap& children) {
  CNode::ChildArray all;
  for (const auto& [name, array] : children) all.insert(all.end(), array.begin(), array.end());
  return all;
}

}  // namespace

// One empty string for the whole process, so CurrentPrefix and CurrentSuffix can return a
// reference even when their stacks are empty.
const std::u16string& EmptyCommandString() {
  static const LibraryStatic<std::u16string> empty;
  return empty.get();
}

CNode::CNode() = default;
CNode::~CNode() = default;

HRESULT CNode::FinalConstruct() { return S_OK; }

void CNode::FinalRelease() {
  bool attachedChild;
  {
    std::lock_guard guard(linkLock_);
    // A root has a null parent, so only a child still linked gives up its root reference here.
    attachedChild = root_ && parent_;
  }
  if (attachedChild) SetRoot(nullptr);
  // Returns at once when the parent is already null.
  SetParent(nullptr);
}

void CNode::ResetNodeState() {}

void CNode::SetRoot(CNode* node) {
  CNode* released = nullptr;
  {
    std::lock_guard guard(linkLock_);
    // Setting the same root again would add a second reference; the early return keeps one per
    // link.
    if (node == root_) return;
    // A node that is its own root holds no reference on itself, so nothing is released in that
    // case.
    if (root_ && root_ != this) released = root_;
    root_ = node;
    // Taking no reference on itself avoids a cycle that would keep the root alive forever.
    if (node && node != this) node->AddRef();
  }
  // Outside the link lock: the release may destroy the old root.
  if (released) released->Release();
}

void CNode::SetParent(CNode* node) {
  CNode* released = nullptr;
  {
    std::lock_guard guard(linkLock_);
    if (node == parent_) return;
    // Unlike the root, a parent is always held with a reference, so the old one is always
    // released.
    released = parent_;
    parent_ = node;
    if (node) node->AddRef();
  }
  if (released) released->Release();
}

bool CNode::IsRoot() const {
  std::lock_guard guard(linkLock_);
  return root_ == this;
}

bool CNode::IsModelKnown() { return IsModelKnownImpl(); }

bool CNode::IsModelKnownImpl() {
  return ModelChecks::IsModelKnown(GetModelTable(), IsInitialized(), GetInstrumentModel());
}

bool CNode::IsModelOfFamily(std::u16string_view family) { return IsModelOfFamilyImpl(family); }

bool CNode::IsModelOfFamilyImpl(std::u16string_view family) {
  return ModelChecks::IsModelOfFamily(GetModelTable(), IsInitialized(), GetInstrumentModel(), family);
}

bool CNode::IsModel(std::u16string_view name) { return IsModelImpl(name); }

// Unlike the other checks, this one does not consult the model table.
bool CNode::IsModelImpl(std::u16string_view name) {
  return ModelChecks::IsModel(IsInitialized(), GetInstrumentModel(), name);
}

bool CNode::IsModelInFamily(std::u16string_view model, std::u16string_view family) {
  return IsModelInFamilyImpl(model, family);
}

bool CNode::IsModelInFamilyImpl(std::u16string_view model, std::u16string_view family) {
  return ModelChecks::IsModelInFamily(GetModelTable(), model, family);
}

HRESULT CNode::GetPhysicalNames(std::u16string_view /*repCapName*/, std::vector<std::u16string>* /*names*/) {
  return S_OK;
}

std::u16string CNode::GetQualifiedName() { return {}; }

// ---- Report operations ------------------------------------------------------

HRESULT UnpublishedReportStatus(DWORD id) {
  // The message's own status, read from the error reporter's code list.
  const HRESULT status = CKeldarionErrorReporter::CodeOf(id).status;
  // A message whose listed status is S_OK still yields DISP_E_EXCEPTION, so a report without a
  // reporter never returns success.
  return status == S_OK ? DISP_E_EXCEPTION : status;
}

HRESULT CNode::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, BYTE value) {
  // BYTE and SHORT widen to LONG without loss, so all integers share the `%d` path.
  return ReportInvalidValue(method, parameter, static_cast<LONG>(value));
}

HRESULT CNode::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, SHORT value) {
  return ReportInvalidValue(method, parameter, static_cast<LONG>(value));
}

HRESULT CNode::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, LONG value) {
  IErrorReporter* reporter = GetErrorReporter();
  if (!reporter) return UnpublishedReportStatus(msg::kInvalidValue.value);
  return reporter->ReportInvalidValue(method, parameter, value, kIntegerFormat, kNoExtra);
}

HRESULT CNode::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, float value) {
  // The float is widened to double and printed with the `%.15g` format.
  return ReportInvalidValue(method, parameter, static_cast<double>(value));
}

HRESULT CNode::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, double value) {
  IErrorReporter* reporter = GetErrorReporter();
  if (!reporter) return UnpublishedReportStatus(msg::kInvalidValue.value);
  return reporter->ReportInvalidValue(method, parameter, value, kRealFormat, kNoExtra);
}

HRESULT CNode::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                  const WCHAR* value) {
  IErrorReporter* reporter = GetErrorReporter();
  if (!reporter) return UnpublishedReportStatus(msg::kInvalidValue.value);
  // Text values take no number format.
  return reporter->ReportInvalidValue(method, parameter, value, kNoExtra);
}

HRESULT CNode::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                  const std::u16string& value) {
  IErrorReporter* reporter = GetErrorReporter();
  if (!reporter) return UnpublishedReportStatus(msg::kInvalidValue.value);
  return reporter->ReportInvalidValue(method, parameter, std::u16string_view(value), kNoExtra);
}

HRESULT CNode::ReportIoError() {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ReportIoGeneral(kNoExtra) : UnpublishedReportStatus(msg::kIoGeneral.value);
}

HRESULT CNode::ReportIoTimeoutError() {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ReportIoTimeout(kNoExtra) : UnpublishedReportStatus(msg::kIoTimeout.value);
}

// ---- Tree operations --------------------------------------------------------

HRESULT CNode::AttachNode(CNode* root, CNode* parent) {
  // The root is set before the parent, and both are set before any repeated capability is built,
  // so the capabilities can reach their root.
  SetRoot(root);
  SetParent(parent);
  ResetNodeState();
  HRESULT hr = S_OK;
  // A null array or an immediate null entry builds nothing and returns S_OK; the loop stops at the
  // first failed build, leaving earlier ones in place.
  for (const CRepCapInfo* const* info = GetRepCapInfos(); info && *info && SUCCEEDED(hr); ++info)
    hr = CreateRepCapInstances(*this, **info);
  return hr;
}

HRESULT CNode::DetachNode() {
  // Every repeated capability is destroyed even after a failure, so that no
  // child keeps its references on this node and its root.
  HRESULT first = S_OK;
  for (const CRepCapInfo* const* info = GetRepCapInfos(); info && *info; ++info) {
    const HRESULT hr = DestroyRepCapInstances(*this, **info);
    // Only the first failure is kept and returned; later ones are dropped.
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  SetRoot(nullptr);
  SetParent(nullptr);
  return first;
}

HRESULT CNode::InitializeChildren() {
  // Pre-order: a child's own hook runs before its subtree, so a parent channel is ready before its
  // children.
  for (const ComPtr<CRepCap>& child : SnapshotChildren(children_)) {
    HRESULT hr = child->OnInitialize();
    if (FAILED(hr)) return hr;
    hr = child->InitializeChildren();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CNode::CloseChildren() {
  // Post-order, the reverse of initialization: the subtree closes before the child's own hook.
  for (const ComPtr<CRepCap>& child : SnapshotChildren(children_)) {
    HRESULT hr = child->CloseChildren();
    if (FAILED(hr)) return hr;
    hr = child->OnClose();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CNode::ResetTreeState() {
  // This node is reset before its children.
  ResetNodeState();
  for (const ComPtr<CRepCap>& child : SnapshotChildren(children_)) child->ResetTreeState();
}

void CNode::InvalidateAttributeCache() {
  // Entries are invalidated but kept, so their names stay in the cache.
  for (auto& [name, entry] : attributeCache_) entry->Invalidate();
  for (const ComPtr<CRepCap>& child : SnapshotChildren(children_)) child->InvalidateAttributeCache();
}

// ---- Links and children -----------------------------------------------------

ComPtr<CNode> CNode::AcquireRoot() const {
  std::lock_guard guard(linkLock_);
  // The reference is taken while the lock is held, so a concurrent SetRoot cannot release the root
  // between the read and the AddRef.
  return ComPtr<CNode>(root_);
}

ComPtr<CNode> CNode::AcquireParent() const {
  std::lock_guard guard(linkLock_);
  return ComPtr<CNode>(parent_);
}

ComPtr<CDriver> CNode::AcquireDriver() const {
  const ComPtr<CNode> root = AcquireRoot();
  // A detached node has no root and so gets a null driver.
  return root ? ComPtr<CDriver>(root->GetDriver()) : ComPtr<CDriver>();
}

const CNode::ChildArray* CNode::FindChildren(std::u16string_view repCapName) const {
  const auto it = children_.find(repCapName);
  // The pointer stays valid only while this name's map entry is neither replaced nor removed.
  return it == children_.end() ? nullptr : &it->second;
}

CNode::ChildArray CNode::ReplaceChildren(std::u16string_view repCapName, ChildArray children) {
  const auto it = children_.find(repCapName);
  if (it == children_.end()) {
    // For a new name nothing was replaced, so an empty array is returned.
    children_.emplace(std::u16string(repCapName), std::move(children));
    return {};
  }
  // The old children come back to the caller with their references, so they are released wherever
  // the caller drops them.
  ChildArray replaced = std::move(it->second);
  it->second = std::move(children);
  return replaced;
}

CNode::ChildArray CNode::TakeChildren(std::u16string_view repCapName) {
  const auto it = children_.find(repCapName);
  if (it == children_.end()) return {};
  ChildArray taken = std::move(it->second);
  // The entry is erased, not left empty, so FindChildren then returns null for the name.
  children_.erase(it);
  return taken;
}

const std::u16string& CNode::CurrentPrefix() const {
  // The reference stays valid only until the next push or pop.
  return prefixes_.empty() ? EmptyCommandString() : prefixes_.back();
}

const std::u16string& CNode::CurrentSuffix() const {
  return suffixes_.empty() ? EmptyCommandString() : suffixes_.back();
}

void CNode::SetCacheEntry(std::u16string name, std::unique_ptr<CAttributeCacheEntry> entry) {
  // A second entry with the same name destroys the previous one.
  attributeCache_.insert_or_assign(std::move(name), std::move(entry));
}

}  // namespace kd
