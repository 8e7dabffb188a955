// The IVI inherent interfaces that every IVI-COM driver implements. Their
// identifiers and vtable orders are fixed by the IVI Foundation's IviDriver
// type library: clients compiled against that library call these members by
// slot number, so the order of the declarations below is binary contract.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"

struct IIviDriverOperation;
struct IIviDriverIdentity;
struct IIviDriverUtility;

inline constexpr IID IID_IIviDriver{
    0x47ED5184, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviComponentIdentity{
    0x47ED5185, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviDriverIdentity{
    0x47ED5186, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviDriverOperation{
    0x47ED5188, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};
inline constexpr IID IID_IIviDriverUtility{
    0x47ED5189, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}};

// The root of every IVI-COM driver; class interfaces such as IIviScope extend it.
struct IIviDriver : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_DriverOperation(IIviDriverOperation** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Identity(IIviDriverIdentity** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Utility(IIviDriverUtility** val) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(BSTR ResourceName, VARIANT_BOOL IdQuery, VARIANT_BOOL Reset,
                                               BSTR OptionString) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Initialized(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// The inherent settings and the interchange and coercion records.
struct IIviDriverOperation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_LogicalName(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IoResourceDescriptor(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cache(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cache(VARIANT_BOOL val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InterchangeCheck(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_InterchangeCheck(VARIANT_BOOL val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_QueryInstrumentStatus(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_QueryInstrumentStatus(VARIANT_BOOL val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RangeCheck(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RangeCheck(VARIANT_BOOL val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RecordCoercions(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RecordCoercions(VARIANT_BOOL val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Simulate(VARIANT_BOOL* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Simulate(VARIANT_BOOL val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DriverSetup(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE InvalidateAllAttributes() = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearInterchangeWarnings() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextInterchangeWarning(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetInterchangeCheck() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextCoercionRecord(BSTR* val) = 0;
};

// What any IVI software component says about itself.
struct IIviComponentIdentity : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Revision(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Vendor(BSTR* val) = 0;
};

// The driver's identity and that of the instrument behind it.
struct IIviDriverIdentity : IIviComponentIdentity {
  virtual HRESULT STDMETHODCALLTYPE get_InstrumentManufacturer(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InstrumentModel(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InstrumentFirmwareRevision(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Identifier(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SupportedInstrumentModels(BSTR* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SpecificationMajorVersion(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SpecificationMinorVersion(LONG* val) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_GroupCapabilities(BSTR* val) = 0;
};

// Reset, self-test, error query and locking of the instrument.
struct IIviDriverUtility : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetWithDefaults() = 0;
  virtual HRESULT STDMETHODCALLTYPE Disable() = 0;
  virtual HRESULT STDMETHODCALLTYPE SelfTest(LONG* TestResult, BSTR* TestMessage) = 0;
  virtual HRESULT STDMETHODCALLTYPE ErrorQuery(LONG* ErrorCode, BSTR* ErrorMessage) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockObject() = 0;
};

KD_DECLARE_IID(IIviDriver, IID_IIviDriver);
KD_DECLARE_IID(IIviDriverOperation, IID_IIviDriverOperation);
KD_DECLARE_IID(IIviComponentIdentity, IID_IIviComponentIdentity);
KD_DECLARE_IID(IIviDriverIdentity, IID_IIviDriverIdentity);
KD_DECLARE_IID(IIviDriverUtility, IID_IIviDriverUtility);
