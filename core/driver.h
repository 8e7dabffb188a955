// CDriver: the root node of the object model and the framework half of the
// driver object. It keeps the instrument-wide state (inherent flags, the
// arguments and result of Initialize, the instrument's identity, the
// configuration maps, the driver's fixed description, the coercion records,
// the trace writer and the call-context stack) and answers the driver-wide
// questions of the node interface from it. _Driver adds the COM object root
// that holds the instrument's lock.
#pragma once

#include <map>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/class_info.h"
#include "core/coercion_queue.h"
#include "core/driver_info.h"
#include "core/enum_formatter.h"
#include "core/instrument_gate.h"
#include "core/node.h"
#include "core/personality_host.h"
#include "core/ref_count.h"
#include "core/trace_writer.h"
#include "platform/critical_section.h"
#include "platform/windows.h"

namespace kd {

class CDriver : public CNode, public IPersonalityHost, public IEnumFormatter {
 public:
  struct InherentFlags {
    bool cache = false;
    bool interchangeCheck = false;
    bool queryInstrStatus = false;
    bool rangeCheck = false;
    bool recordCoercions = false;
    bool simulate = false;
  };

  // One IUnknown behind every face of the object, supplied by its COM class.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override = 0;
  ULONG STDMETHODCALLTYPE AddRef() override = 0;
  ULONG STDMETHODCALLTYPE Release() override = 0;

  // ---- The node interface.
  ~CDriver() override;
  // Runs the driver class's hook, then makes the coercion queue whatever the
  // hook returned; returns the hook's status.
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  CDriver* GetDriver() override { return this; }
  CNode* GetRootNode() override { return this; }
  CTraceWriter* GetTraceWriter() override { return traceWriter_.get(); }
  // "" while not initialized, whatever the field holds.
  std::u16string GetInstrumentModel() override;
  std::u16string GetResourceDescriptor() override { return ioResourceDescriptor_; }
  // Names and keys are looked up with A to Z lower-cased.
  std::u16string GetInitOption(std::u16string_view name) override;
  std::u16string GetDriverSetupOption(std::u16string_view key) override;
  bool GetInitialSettingBool(std::u16string_view name, bool* value) override;
  bool GetInitialSettingReal(std::u16string_view name, double* value) override;
  bool GetInitialSettingInt(std::u16string_view name, LONG* value) override;
  // Only a stored text answers; nothing is converted.
  bool GetInitialSettingString(std::u16string_view name, std::u16string* value) override;
  bool GetInitialSetting(std::u16string_view name, VARIANT* value) override;
  // The configured physical name, else the name itself; of a qualified name
  // ("Channel!!Channel1") the part after the first "!!".
  std::u16string VirtualToPhysical(std::u16string_view name) override;
  std::u16string PhysicalToVirtual(std::u16string_view name) override;
  // "repCap!!physical" when the software module lists that name.
  std::u16string QualifyPhysicalName(std::u16string_view repCapName,
                                     std::u16string_view physicalName) override;
  bool IsInitialized() override { return initialized_; }
  bool IsAvailable() override { return true; }
  HRESULT CheckInitialized() override { return S_OK; }
  bool IsCacheEnabled() override { return flags_.cache; }
  bool IsInterchangeCheckEnabled() override { return flags_.interchangeCheck; }
  bool IsQueryInstrStatusEnabled() override { return flags_.queryInstrStatus; }
  bool IsRangeCheckEnabled() override { return flags_.rangeCheck; }
  bool IsRecordCoercionsEnabled() override { return flags_.recordCoercions; }
  bool IsSimulating() override { return flags_.simulate; }
  CoercionRecordQueue* GetCoercionQueue() override { return coercionQueue_.get(); }

  // ---- ICallContextProvider: the innermost member running on this
  // instrument; E_FAIL and null when none runs.
  HRESULT GetCallContext(const CCallContext** context) override;
  // ---- IInstrErrorPoller.
  HRESULT PollInstrumentStatus() override;
  // ---- IPersonalityHost: no personality is installed, whatever the name.
  HRESULT STDMETHODCALLTYPE ActivatePersonality(BSTR name) override;
  // ---- IEnumFormatter.
  HRESULT FormatEnumValue(std::u16string_view typeName, LONG value, std::u16string& text) override;
  HRESULT ParseEnumName(std::u16string_view typeName, std::u16string_view text, LONG& value) override;
  LONG GetMaxEnumNameLength(std::u16string_view typeName) override;

  // ---- Operations CDriver adds behind the node interface.
  virtual HRESULT OnFinalConstruct() = 0;
  virtual HRESULT OnFinalRelease() = 0;

  // ---- Lifecycle (driver_lifecycle.cpp).
  // Initialize stops at the first failing step and leaves the object as if
  // new: session and trace closed, tree detached, not initialized; the same
  // object may be initialized again. Close detaches the tree and leaves the
  // driver not initialized even when a close hook fails.
  virtual HRESULT Close();
  virtual HRESULT Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset, BSTR OptionString);
  virtual HRESULT get_Initialized(VARIANT_BOOL* val);

  // ---- Inherent members (inherent_operations.cpp). Each refuses a null
  // output pointer itself; strings come back as new BSTRs.
  virtual HRESULT Disable();
  virtual HRESULT ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage);
  virtual HRESULT LockObject();
  // The SCPI defaults; a driver class for other instruments replaces them.
  virtual HRESULT Reset();
  virtual HRESULT ResetWithDefaults();
  virtual HRESULT SelfTest(LONG* TestResult, BSTR* TestMessage);
  virtual HRESULT UnlockObject();
  virtual HRESULT get_Description(BSTR* val);
  virtual HRESULT get_Revision(BSTR* val);
  virtual HRESULT get_Vendor(BSTR* val);
  virtual HRESULT get_GroupCapabilities(BSTR* val);
  virtual HRESULT get_Identifier(BSTR* val);
  virtual HRESULT get_InstrumentFirmwareRevision(BSTR* val);
  virtual HRESULT get_InstrumentManufacturer(BSTR* val);
  virtual HRESULT get_InstrumentModel(BSTR* val);
  virtual HRESULT get_SpecificationMajorVersion(LONG* val);
  virtual HRESULT get_SpecificationMinorVersion(LONG* val);
  virtual HRESULT get_SupportedInstrumentModels(BSTR* val);
  virtual HRESULT get_LogicalName(BSTR* val);
  virtual HRESULT get_IoResourceDescriptor(BSTR* val);
  virtual HRESULT get_Cache(VARIANT_BOOL* val);
  virtual HRESULT put_Cache(VARIANT_BOOL val);
  virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* val);
  virtual HRESULT put_InterchangeCheck(VARIANT_BOOL val);
  virtual HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* val);
  virtual HRESULT put_QueryInstrumentStatus(VARIANT_BOOL val);
  virtual HRESULT get_RangeCheck(VARIANT_BOOL* val);
  virtual HRESULT put_RangeCheck(VARIANT_BOOL val);
  virtual HRESULT get_RecordCoercions(VARIANT_BOOL* val);
  virtual HRESULT put_RecordCoercions(VARIANT_BOOL val);
  virtual HRESULT get_Simulate(VARIANT_BOOL* val);
  virtual HRESULT put_Simulate(VARIANT_BOOL val);
  virtual HRESULT get_DriverSetup(BSTR* val);
  virtual HRESULT InvalidateAllAttributes();
  virtual HRESULT ClearInterchangeWarnings();
  virtual HRESULT GetNextInterchangeWarning(BSTR* pbstrWarning);
  virtual HRESULT ResetInterchangeCheck();
  virtual HRESULT GetNextCoercionRecord(BSTR* val);
  virtual HRESULT AttachToExistingCSession();
  virtual HRESULT get_NativeCHandle(LONG* val);

  // ---- The steps of Initialize and Close that touch the I/O session.
  virtual HRESULT IdentifyInstrument();
  virtual HRESULT OpenIoSession();
  virtual HRESULT CloseIoSession();

  // The six flags as the configuration of the last Initialize left them,
  // set again through the object's own IIviDriverOperation.
  virtual HRESULT ApplyConfiguredFlags();

  virtual std::u16string GetSerialNumber() { return serialNumber_; }
  // Sets the flag only; sends nothing to the instrument.
  virtual void SetQueryInstrStatus(bool enabled) { flags_.queryInstrStatus = enabled; }
  virtual bool IsResetRequested() { return resetRequested_; }
  virtual bool IsIdQueryRequested() { return idQueryRequested_; }
  // The instrument's recursive lock: every COM member of the driver and of
  // its channels holds it for its whole run.
  virtual CriticalSection& InstrumentLock() = 0;
  // The order in which the members take that lock: a Close or an Abort
  // goes ahead, and a wait in progress gives way to it (PendingStop).
  InstrumentGate& Gate() { return gate_; }
  StopRequest PendingStop() const { return gate_.Pending(); }

  // The object's own interface `iid` from its own interface map, never
  // through an outer object that aggregates it: Initialize's reset and
  // ApplyConfiguredFlags call the object's members through it, so that they
  // run their whole entry sequence. Supplied by the COM class.
  virtual HRESULT QueryOwnInterface(REFIID iid, void** object) = 0;

  // Attaches the driver as the root of its own tree (which builds the
  // channels), then runs the initialize hooks: the driver's, then each
  // child's followed by its subtree.
  HRESULT InitializeTree();

  // The call-context stack, pushed and popped by CCallContextScope.
  void PushCallContext(const CCallContext& context);
  // E_FAIL on an empty stack.
  HRESULT PopCallContext();

  // Replaces the five fields of the instrument's identity reply.
  void StoreIdentity(std::u16string reply, std::u16string manufacturer, std::u16string model,
                     std::u16string serialNumber, std::u16string firmwareRevision);

  const CDriverInfo& DriverInfo() const { return driverInfo_; }
  const InherentFlags& Flags() const { return flags_; }
  const InherentFlags& SavedFlags() const { return savedFlags_; }
  // The DriverSetup text last processed, unchanged.
  const std::u16string& DriverSetup() const { return driverSetup_; }

 protected:
  CDriver();

  // Filled by the driver class's FinalConstruct, before anything reads it.
  CDriverInfo& MutableDriverInfo() { return driverInfo_; }

  // ---- What Initialize and the configuration readers write.
  void SetInitialized(bool initialized) { initialized_ = initialized; }
  void SetOptionString(std::u16string text) { optionString_ = std::move(text); }
  void SetLogicalName(std::u16string name) { logicalName_ = std::move(name); }
  void SetIoResourceDescriptor(std::u16string descriptor) { ioResourceDescriptor_ = std::move(descriptor); }
  // The flags that put_Simulate and ResetWithDefaults go back to.
  void SaveInherentFlags() { savedFlags_ = flags_; }
  void ClearInitialSettings() { initialSettings_.clear(); }
  void ClearVirtualNames() {
    virtualToPhysical_.clear();
    physicalToVirtual_.clear();
  }
  void SetInherentFlags(const InherentFlags& flags) { flags_ = flags; }
  void SetInstrumentModel(std::u16string model) { instrumentModel_ = std::move(model); }
  void SetInitOption(std::u16string_view name, std::u16string value);
  void SetDriverSetupOption(std::u16string_view key, std::u16string value);
  void SetDriverSetup(std::u16string text) { driverSetup_ = std::move(text); }
  void ClearInitOptions() { initOptions_.clear(); }
  void ClearDriverSetupOptions() { driverSetupOptions_.clear(); }
  HRESULT SetInitialSetting(std::u16string_view name, const VARIANT& value);
  // A virtual name of the configuration store and the physical name it
  // stands for; both directions are kept.
  void AddVirtualName(std::u16string_view virtualName, std::u16string_view physicalName);
  // A physical-name entry of the software module.
  void AddModuleName(std::u16string name, std::u16string text);

 private:
  // The option-string and DriverSetup readers write the configuration.
  friend HRESULT ProcessOptionString(CDriver& driver, std::u16string_view optionString);
  friend HRESULT ProcessDriverSetup(CDriver& driver, std::u16string_view text, std::u16string_view storeSession);
  friend HRESULT ProcessInitOption(CDriver& driver, std::u16string_view name, std::u16string_view value);
  friend HRESULT ProcessDriverSetupOption(CDriver& driver, std::u16string_view key, std::u16string_view value,
                                          std::u16string_view storeSession);
  // LoadConfiguration and the configuration-store readers.
  friend class CConfigLoader;

  // Initialize after its refusals, from the configuration to the reset.
  // `sessionOpened` tells the rollback whether the I/O session needs closing.
  HRESULT InitializeSteps(std::u16string_view resourceName, std::u16string_view optionString,
                          bool& sessionOpened);
  // The rest of a failed Initialize, thrown or returned: whatever it had set
  // up is given back and the object is left as new.
  void RollBackInitialize(bool closeSession) noexcept;
  // Publishes which trace file could not be created and why; returns
  // `status`, the system's HRESULT.
  HRESULT ReportTraceFileError(HRESULT status, std::u16string_view path);
  // Initialize's reset, through the object's own IIviDriverUtility.
  HRESULT ResetThroughOwnInterface();
  // The "*RST;*OPC?" query of the resets and of Disable.
  HRESULT ResetQuery(LONG timeoutMs);
  // The default Reset's steps; ResetWithDefaults adds the flags.
  HRESULT ResetInstrumentAndState();

  // A VARIANT that owns its content.
  class StoredVariant {
   public:
    StoredVariant() { VariantInit(&value_); }
    ~StoredVariant() { VariantClear(&value_); }
    StoredVariant(const StoredVariant&) = delete;
    StoredVariant& operator=(const StoredVariant&) = delete;

    HRESULT Assign(const VARIANT& value) { return VariantCopy(&value_, &value); }
    HRESULT AssignConverted(const VARIANT& value, VARTYPE type) {
      return VariantChangeType(&value_, &value, 0, type);
    }
    const VARIANT& Get() const { return value_; }

   private:
    VARIANT value_;
  };
  using TextMap = std::map<std::u16string, std::u16string, std::less<>>;

  // The stored setting converted to `type`; false when absent or not
  // convertible.
  bool ConvertInitialSetting(std::u16string_view name, VARTYPE type, StoredVariant& converted);

  InherentFlags flags_;
  // As the configuration of the last Initialize left them.
  InherentFlags savedFlags_;
  bool resetRequested_ = false;
  bool idQueryRequested_ = false;
  bool initialized_ = false;
  std::u16string optionString_;
  std::u16string logicalName_;
  std::u16string ioResourceDescriptor_;
  std::u16string driverSetup_;
  std::u16string manufacturer_;
  std::u16string instrumentModel_;
  std::u16string serialNumber_;
  std::u16string firmwareRevision_;
  std::u16string identityReply_;
  // Keys lower-cased (A to Z).
  TextMap initOptions_;
  TextMap driverSetupOptions_;
  std::map<std::u16string, StoredVariant, std::less<>> initialSettings_;
  TextMap virtualToPhysical_;
  TextMap physicalToVirtual_;
  // Keys compared exactly.
  TextMap moduleNames_;
  CDriverInfo driverInfo_;
  std::unique_ptr<CoercionRecordQueue> coercionQueue_;
  std::unique_ptr<CTraceWriter> traceWriter_;
  // Innermost member last. The descriptors live for the whole process.
  std::vector<const CCallContext*> callContexts_;
  InstrumentGate gate_;
};

// The COM object root of the concrete driver class T: its reference count,
// the instrument's lock, and the two faces every driver object answers for,
// ISupportErrorInfo and IProvideClassInfo2. The COM class supplies
// QueryInterface, AddRef and Release over InternalAddRef and
// InternalRelease (whose 0 comes once: it then runs FinalRelease and
// deletes the object), and the list of interfaces that publish error
// information.
template <class T>
class _Driver : public CDriver, public ISupportErrorInfo, public IProvideClassInfo2 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override = 0;
  ULONG STDMETHODCALLTYPE AddRef() override = 0;
  ULONG STDMETHODCALLTYPE Release() override = 0;

  // Usable from construction on, before FinalConstruct.
  CriticalSection& InstrumentLock() override { return instrumentLock_; }

  // ---- ISupportErrorInfo: reads only constant data, so it takes no lock.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return SupportsErrorInfo(ErrorInfoInterfaces(), iid);
  }
  // ---- IProvideClassInfo2: the driver's coclass from the registered type
  // library; the object has no event source.
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override { return DriverClassInfo().Get(info); }
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override { return NoSourceInterfaceGuid(kind, guid); }

  // The interfaces whose members publish COM error information; the COM
  // class lists them. None without one.
  virtual std::span<const IID* const> ErrorInfoInterfaces() { return {}; }

 protected:
  // Throws std::bad_alloc when the lock cannot be set up: there is no object
  // without its lock. The creator runs inside its entry point's boundary.
  _Driver() {
    if (FAILED(instrumentLock_.Init())) throw std::bad_alloc();
  }

  ULONG InternalAddRef() { return refCount_.AddRef(); }
  ULONG InternalRelease() { return refCount_.Release(); }

 private:
  ObjectRefCount refCount_;
  CriticalSection instrumentLock_;
};

}  // namespace kd
