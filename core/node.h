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
#include "core/node_io_forwarders.h"
#include "fmtio/io_args.h"
#include "fmtio/io_status.h"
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
  // ---- Prefixed-command writers: the node's current command prefix sent as
  // a command (with END, at the session's own time-out), or used as a
  // format. Nothing in this driver pushes a prefix, so it is empty.

  // The prefix as a write format over `args`, the message sent with END.
  template <class... Args>
  HRESULT PrintfPrefixAndFlush(Args&&... args) {
    return WithIoArgs([&](IoArgCursor& list) { return PrintfPrefixWith(list, true); }, std::forward<Args>(args)...);
  }
  virtual HRESULT WritePrefixChecked();
  template <class... Args>
  HRESULT PrintfPrefix(Args&&... args) {
    return WithIoArgs([&](IoArgCursor& list) { return PrintfPrefixWith(list, false); }, std::forward<Args>(args)...);
  }
  virtual HRESULT WritePrefix();
  // The prefix as a write format sent with END, then the suffix as a read
  // format over the arguments the write left, and the rest of the response
  // dropped; all at `timeout`.
  template <class... Args>
  HRESULT QueryPrefixSuffix(LONG timeout, Args&&... args) {
    return WithIoArgs([&](IoArgCursor& list) { return QueryPrefixSuffixWith(timeout, list); },
                      std::forward<Args>(args)...);
  }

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

  // ---- I/O forwarders. Each gets the node's I/O session (E_POINTER when
  // there is none) and calls the session operations named, each only when
  // the one before succeeded, and returns the last status. Where the node
  // form has no time-out the session keeps its own; where it has no END or
  // flush-read flag, the flag is set. Arguments that the session forms do
  // not use (maximum lengths of wide strings, counts of arrays) are left
  // out. Output pointers are checked before any instrument traffic.
#define KD_NODE_DECLARE_FORWARDER(Name, params, args) virtual HRESULT Name params;
  KD_NODE_IO_FORWARDERS(KD_NODE_DECLARE_FORWARDER)
#undef KD_NODE_DECLARE_FORWARDER

  // The session's status byte, sign-extended.
  virtual HRESULT ReadStatusByte(LONG* statusByte);
  // The prefix as a command, then the reply with the status check.
  virtual HRESULT QueryPrefixedStringBstr(BSTR* result, LONG timeout);
  virtual HRESULT QueryPrefixedStringCstr(std::u16string& result, LONG timeout);
#define KD_NODE_DECLARE_PREFIXED_QUERY(Type, CType) \
  virtual HRESULT QueryPrefixedNumber##Type(CType& value, LONG timeout);
  KD_NODE_IO_NUMBER_TYPES(KD_NODE_DECLARE_PREFIXED_QUERY)
#undef KD_NODE_DECLARE_PREFIXED_QUERY
  // The prefix as a command, then the reply as a command word of the
  // current member's enum converter; a word it does not know is reported
  // (message 0x17).
  virtual HRESULT ReadEnumResponse(SHORT* value, LONG timeout);

  // The format's items over `args`, the message sent with END.
  template <class... Args>
  HRESULT PrintfAndFlush(const char* format, Args&&... args) {
    return WithIoArgs([&](IoArgCursor& list) { return SendFormatted(format, list, true); },
                      std::forward<Args>(args)...);
  }
  template <class... Args>
  HRESULT Printf(const char* format, Args&&... args) {
    return WithIoArgs([&](IoArgCursor& list) { return SendFormatted(format, list, false); },
                      std::forward<Args>(args)...);
  }
  // `command` as a write format, then one word of at most `maxLength` less
  // one characters, checked.
  virtual HRESULT QueryString(const char* command, std::u16string& result, LONG maxLength, LONG timeout);
  // The format's items sent with END, then the reply, checked.
  template <class... Args>
  HRESULT PrintfQueryString(const char* format, std::u16string& result, Args&&... args) {
    const HRESULT status =
        WithIoArgs([&](IoArgCursor& list) { return SendFormatted(format, list, false); }, std::forward<Args>(args)...);
    return FAILED(status) ? status : ReadStringCstrChecked(result, kKeepSessionTimeout);
  }
#define KD_NODE_DEFINE_PRINTF_QUERY(Type, CType)                                                             \
  template <class... Args>                                                                                   \
  HRESULT PrintfQueryNumber##Type(const char* format, CType& value, Args&&... args) {                        \
    const HRESULT status = WithIoArgs([&](IoArgCursor& list) { return SendFormatted(format, list, false); }, \
                                      std::forward<Args>(args)...);                                          \
    return FAILED(status) ? status : ReadNumberReply(value);                                                 \
  }
  KD_NODE_IO_NUMBER_TYPES(KD_NODE_DEFINE_PRINTF_QUERY)
#undef KD_NODE_DEFINE_PRINTF_QUERY
  // The rest of the response as text, checked; without `useTerminator` only
  // END ends it (the read terminator is put back afterwards, also after a
  // failure).
  virtual HRESULT ReadStringChecked(std::u16string& result, LONG timeout, bool useTerminator);
  // By the VARIANT's type: VT_UI1, VT_I2, VT_I4, VT_R4, VT_R8; any other
  // is E_INVALIDARG and calls nothing.
  virtual HRESULT WriteNumberChecked(const VARIANT& value, bool flushEnd, LONG timeout);
  // The VARIANT holds the array, directly or by reference.
  virtual HRESULT WriteListSafeArrayChecked(const VARIANT& array, std::u16string_view separator, bool flushEnd,
                                            LONG timeout);
  virtual HRESULT WriteCmdIEEEBlockSafeArrayChecked(std::u16string_view command, const VARIANT& array,
                                                    bool flushEnd, LONG timeout);
  // One number as a double; the VARIANT is cleared and receives VT_R8.
  virtual HRESULT ReadNumberChecked(VARIANT* value, bool flushRead, LONG timeout);
  // By element VARTYPE: VT_UI1, VT_I2, VT_I4, VT_R4, VT_R8 and (lists only)
  // VT_BSTR; any other is E_INVALIDARG. A VARIANT out is initialised (what
  // it held is not freed) and receives the array, typed VT_ARRAY | its
  // element type.
  virtual HRESULT ReadListSafeArrayChecked(VARTYPE elementType, std::u16string_view separators, SAFEARRAY** result,
                                           LONG timeout);
  virtual HRESULT ReadListSafeArrayChecked(VARTYPE elementType, std::u16string_view separators, VARIANT* result,
                                           LONG timeout);
  virtual HRESULT ReadIEEEBlockSafeArrayChecked(VARTYPE elementType, SAFEARRAY** result, bool seekToBlock,
                                                bool flushRead, LONG timeout);
  virtual HRESULT ReadIEEEBlockSafeArrayChecked(VARTYPE elementType, VARIANT* result, bool seekToBlock,
                                                bool flushRead, LONG timeout);
  // VISA's buffer masks: 16 the input buffer, 32 the output buffer, 48
  // both; any other is E_INVALIDARG.
  virtual HRESULT SetBufferSize(LONG bufferMask, LONG size);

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
  template <class Call, class... Args>
  static HRESULT WithIoArgs(Call call, Args&&... args) {
    const auto list = MakeIoArgs(std::forward<Args>(args)...);
    IoArgCursor cursor(list);
    return call(cursor);
  }
  // The format's items at the session's time-out (with `andFlush`, sent
  // with END and checked), then the message ended with END.
  HRESULT SendFormatted(const char* format, IoArgCursor& args, bool andFlush);
  HRESULT PrintfPrefixWith(IoArgCursor& args, bool andFlush);
  HRESULT QueryPrefixSuffixWith(LONG timeout, IoArgCursor& args);
  // One number of the reply, the rest dropped, checked.
#define KD_NODE_DECLARE_NUMBER_REPLY(Type, CType) HRESULT ReadNumberReply(CType& value);
  KD_NODE_IO_NUMBER_TYPES(KD_NODE_DECLARE_NUMBER_REPLY)
#undef KD_NODE_DECLARE_NUMBER_REPLY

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
