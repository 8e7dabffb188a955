// The IVI configuration store as COM interfaces: what a driver reads at
// Initialize. The store is read-only here; every member is a getter, except
// Deserialize, which loads the content from a store file.
//
// Conventions for every interface below:
// - Text is a BSTR the caller frees with SysFreeString. Booleans are
//   VARIANT_BOOL (VARIANT_TRUE or VARIANT_FALSE).
// - An object out-parameter is set with a new reference the caller releases.
//   Where a member says "may be null", S_OK with a null pointer means "none".
// - A null out-pointer gives E_POINTER. A failing member sets its out-parameter
//   to null (or 0) before returning.
// - Names compare exactly (case and white space matter).
//
// The store file format: docs/configuration-store.md.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"

// ---- Identifiers ---------------------------------------------------------------
// {EBC90D48-10D2-4E40-AE35-C993E127B815}
inline constexpr CLSID CLSID_IviConfigStore{0xEBC90D48, 0x10D2, 0x4E40, {0xAE, 0x35, 0xC9, 0x93, 0xE1, 0x27, 0xB8, 0x15}};
// {CB1A5E7B-AEE1-4967-B8B8-F490CACAC91E}
inline constexpr IID IID_IIviConfigStore{0xCB1A5E7B, 0xAEE1, 0x4967, {0xB8, 0xB8, 0xF4, 0x90, 0xCA, 0xCA, 0xC9, 0x1E}};

// {271A65B4-673A-45F5-B35B-6E3E70131463}
inline constexpr IID IID_IIviDriverSession{0x271A65B4, 0x673A, 0x45F5, {0xB3, 0x5B, 0x6E, 0x3E, 0x70, 0x13, 0x14, 0x63}};
// {0FF198ED-B0A6-4907-AAEF-114CA72C2BA3}
inline constexpr IID IID_IIviHardwareAsset{0x0FF198ED, 0xB0A6, 0x4907, {0xAA, 0xEF, 0x11, 0x4C, 0xA7, 0x2C, 0x2B, 0xA3}};
// {5D20288A-BCEF-4925-A34F-9FD661C090A8}
inline constexpr IID IID_IIviLogicalName{0x5D20288A, 0xBCEF, 0x4925, {0xA3, 0x4F, 0x9F, 0xD6, 0x61, 0xC0, 0x90, 0xA8}};
// {1D211721-C319-49CF-9F82-A86D674D7986}
inline constexpr IID IID_IIviVirtualName{0x1D211721, 0xC319, 0x49CF, {0x9F, 0x82, 0xA8, 0x6D, 0x67, 0x4D, 0x79, 0x86}};
// {EA66146E-6A11-4E08-8BEE-E278C45E143C}
inline constexpr IID IID_IIviVirtualRange{0xEA66146E, 0x6A11, 0x4E08, {0x8B, 0xEE, 0xE2, 0x78, 0xC4, 0x5E, 0x14, 0x3C}};
// {C9D99B0E-2F27-45F5-AC7B-B97DA953F02E}
inline constexpr IID IID_IIviDataComponent{0xC9D99B0E, 0x2F27, 0x45F5, {0xAC, 0x7B, 0xB9, 0x7D, 0xA9, 0x53, 0xF0, 0x2E}};
// {CC043209-F49A-4973-84A5-D3CD1FEAB7DF}
inline constexpr IID IID_IIviBoolean{0xCC043209, 0xF49A, 0x4973, {0x84, 0xA5, 0xD3, 0xCD, 0x1F, 0xEA, 0xB7, 0xDF}};
// {91E4426E-0816-4B6C-B3A6-8085C06A87E0}
inline constexpr IID IID_IIviInteger{0x91E4426E, 0x0816, 0x4B6C, {0xB3, 0xA6, 0x80, 0x85, 0xC0, 0x6A, 0x87, 0xE0}};
// {9004D01D-C61F-45EF-B07B-0B780B3210F9}
inline constexpr IID IID_IIviReal{0x9004D01D, 0xC61F, 0x45EF, {0xB0, 0x7B, 0x0B, 0x78, 0x0B, 0x32, 0x10, 0xF9}};
// {4B356320-147A-4B85-AAD5-842164BF8EDD}
inline constexpr IID IID_IIviString{0x4B356320, 0x147A, 0x4B85, {0xAA, 0xD5, 0x84, 0x21, 0x64, 0xBF, 0x8E, 0xDD}};
// {0598AF1C-981D-4710-B7E4-FC3FEF5F0464}
inline constexpr IID IID_IIviStructure{0x0598AF1C, 0x981D, 0x4710, {0xB7, 0xE4, 0xFC, 0x3F, 0xEF, 0x5F, 0x04, 0x64}};
// {37D2BC58-15B3-4FE9-AF3F-A7C803CCD452}
inline constexpr IID IID_IIviSoftwareModule{0x37D2BC58, 0x15B3, 0x4FE9, {0xAF, 0x3F, 0xA7, 0xC8, 0x03, 0xCC, 0xD4, 0x52}};
// {972CEFE5-C9E3-4F4E-957F-4778DFA14C75}
inline constexpr IID IID_IIviPhysicalName{0x972CEFE5, 0xC9E3, 0x4F4E, {0x95, 0x7F, 0x47, 0x78, 0xDF, 0xA1, 0x4C, 0x75}};

// {858A066D-E7A8-4479-A576-C2CB6BB4BFD6}
inline constexpr IID IID_IIviDriverSessionCollection{0x858A066D, 0xE7A8, 0x4479, {0xA5, 0x76, 0xC2, 0xCB, 0x6B, 0xB4, 0xBF, 0xD6}};
// {67335186-F183-4398-868C-1F30020C047F}
inline constexpr IID IID_IIviHardwareAssetCollection{0x67335186, 0xF183, 0x4398, {0x86, 0x8C, 0x1F, 0x30, 0x02, 0x0C, 0x04, 0x7F}};
// {20DFADC6-5F96-45AA-9AE8-589B72E6CA97}
inline constexpr IID IID_IIviLogicalNameCollection{0x20DFADC6, 0x5F96, 0x45AA, {0x9A, 0xE8, 0x58, 0x9B, 0x72, 0xE6, 0xCA, 0x97}};
// {69168F8B-B375-4DA2-86AD-21805A366B5F}
inline constexpr IID IID_IIviSoftwareModuleCollection{0x69168F8B, 0xB375, 0x4DA2, {0x86, 0xAD, 0x21, 0x80, 0x5A, 0x36, 0x6B, 0x5F}};
// {22208803-08E3-4378-8006-98EE14A61968}
inline constexpr IID IID_IIviVirtualNameCollection{0x22208803, 0x08E3, 0x4378, {0x80, 0x06, 0x98, 0xEE, 0x14, 0xA6, 0x19, 0x68}};
// {CDD5DB89-731E-4E81-ACE0-52134CD0CA28}
inline constexpr IID IID_IIviVirtualRangeCollection{0xCDD5DB89, 0x731E, 0x4E81, {0xAC, 0xE0, 0x52, 0x13, 0x4C, 0xD0, 0xCA, 0x28}};
// {7E84A12B-D538-40AF-A4C7-4FFF25772CD8}
inline constexpr IID IID_IIviDataComponentCollection{0x7E84A12B, 0xD538, 0x40AF, {0xA4, 0xC7, 0x4F, 0xFF, 0x25, 0x77, 0x2C, 0xD8}};
// {1FBF974C-7BEC-4C39-A835-F270DDD43F6A}
inline constexpr IID IID_IIviPhysicalNameCollection{0x1FBF974C, 0x7BEC, 0x4C39, {0xA8, 0x35, 0xF2, 0x70, 0xDD, 0xD4, 0x3F, 0x6A}};

// ---- Errors ----------------------------------------------------------------------
// A collection has no item of that name, or the store has no logical name or
// driver session of that name.
inline constexpr HRESULT E_IVICONFIG_NOT_FOUND = KD_HR(0x80040A01);
// A numeric collection index outside 1..Count.
inline constexpr HRESULT E_IVICONFIG_BAD_INDEX = KD_HR(0x80040A02);
// Deserialize: no file at the location (or an empty location).
inline constexpr HRESULT E_IVICONFIG_FILE_NOT_FOUND = KD_HR(0x80040A03);
// Deserialize: the file exists but cannot be read (permissions, not a regular
// file, an I/O error).
inline constexpr HRESULT E_IVICONFIG_CANNOT_READ_FILE = KD_HR(0x80040A04);
// Deserialize: the file is not a valid store file (not well-formed XML, an
// element or attribute the format does not have, a bad value or reference, a
// limit exceeded). The error information names the file and the line.
inline constexpr HRESULT E_IVICONFIG_INVALID_FILE = KD_HR(0x80040A05);
// A collection index VARIANT that is neither an integer (VT_I2, VT_I4) nor a
// name (VT_BSTR) gives DISP_E_TYPEMISMATCH.

// ---- Interfaces ------------------------------------------------------------------
struct IIviDriverSession;
struct IIviHardwareAsset;
struct IIviLogicalName;
struct IIviVirtualName;
struct IIviVirtualRange;
struct IIviDataComponent;
struct IIviSoftwareModule;
struct IIviPhysicalName;

// Every collection: Count, and Item by a 1-based index (VT_I2 or VT_I4) or by
// name (VT_BSTR). A bad index gives E_IVICONFIG_BAD_INDEX, an unknown name
// E_IVICONFIG_NOT_FOUND. Items keep the order of the store file.
struct IIviDriverSessionCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IIviDriverSession** item) = 0;
};

struct IIviHardwareAssetCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IIviHardwareAsset** item) = 0;
};

struct IIviLogicalNameCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IIviLogicalName** item) = 0;
};

struct IIviSoftwareModuleCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IIviSoftwareModule** item) = 0;
};

struct IIviVirtualNameCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IIviVirtualName** item) = 0;
};

// Virtual ranges have no names: Item by name always gives E_IVICONFIG_NOT_FOUND.
struct IIviVirtualRangeCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IIviVirtualRange** item) = 0;
};

struct IIviDataComponentCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IIviDataComponent** item) = 0;
};

struct IIviPhysicalNameCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IIviPhysicalName** item) = 0;
};

// The store. Created empty; Deserialize loads it.
struct IIviConfigStore : IUnknown {
  // The store file for this process: $IVI_CONFIG_STORE, or empty when unset.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessDefaultLocation(BSTR* location) = 0;
  // The user's store file: $XDG_DATA_HOME/keldarion/IviConfigurationStore.xml
  // (an absolute XDG_DATA_HOME only), else
  // $HOME/.local/share/keldarion/IviConfigurationStore.xml; empty when
  // neither variable is usable.
  virtual HRESULT STDMETHODCALLTYPE get_MasterLocation(BSTR* location) = 0;
  // Replaces the content with that of the store file at `location`. On failure
  // the content is unchanged and the thread's error information describes the
  // fault (file, and line where there is one). Objects handed out earlier keep
  // showing the content they came from.
  virtual HRESULT STDMETHODCALLTYPE Deserialize(BSTR location) = 0;
  // The driver session of a logical name, else the driver session of that
  // name (logical names are looked at first); E_IVICONFIG_NOT_FOUND otherwise.
  virtual HRESULT STDMETHODCALLTYPE GetDriverSession(BSTR name, IIviDriverSession** session) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SoftwareModules(IIviSoftwareModuleCollection** modules) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DriverSessions(IIviDriverSessionCollection** sessions) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HardwareAssets(IIviHardwareAssetCollection** assets) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LogicalNames(IIviLogicalNameCollection** names) = 0;
};

struct IIviDriverSession : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualNames(IIviVirtualNameCollection** names) = 0;
  // May be null.
  virtual HRESULT STDMETHODCALLTYPE get_HardwareAsset(IIviHardwareAsset** asset) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cache(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InterchangeCheck(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_QueryInstrStatus(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RangeCheck(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RecordCoercions(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Simulate(VARIANT_BOOL* value) = 0;
  // Empty when the session has none.
  virtual HRESULT STDMETHODCALLTYPE get_DriverSetup(BSTR* setup) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DataComponents(IIviDataComponentCollection** components) = 0;
  // May be null.
  virtual HRESULT STDMETHODCALLTYPE get_SoftwareModule(IIviSoftwareModule** module) = 0;
};

struct IIviHardwareAsset : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IOResourceDescriptor(BSTR* descriptor) = 0;
};

struct IIviLogicalName : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  // Never null: a store file whose logical name refers to no session is refused.
  virtual HRESULT STDMETHODCALLTYPE get_Session(IIviDriverSession** session) = 0;
};

// A name the user gives a repeated capability, mapped to the driver's
// physical name. With ranges, "Name<k>" maps to "MapTo<StartingPhysicalIndex + k - Min>"
// for each k in Min..Max.
struct IIviVirtualName : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MapTo(BSTR* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualRanges(IIviVirtualRangeCollection** ranges) = 0;
};

// Min <= Max, at most 65536 numbers, and StartingPhysicalIndex + (Max - Min)
// fits a LONG: the store file is refused otherwise.
struct IIviVirtualRange : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Min(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Max(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StartingPhysicalIndex(LONG* value) = 0;
};

// A named, typed value. Type is one of "Boolean", "Integer", "Real", "String",
// "Structure" and "APIReference"; QueryInterface gives the typed face of the
// first five (IIviBoolean ... IIviStructure) and E_NOINTERFACE for any other.
struct IIviDataComponent : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Type(BSTR* type) = 0;
};

struct IIviBoolean : IIviDataComponent {
  virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT_BOOL* value) = 0;
};

struct IIviInteger : IIviDataComponent {
  virtual HRESULT STDMETHODCALLTYPE get_Value(LONG* value) = 0;
};

struct IIviReal : IIviDataComponent {
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* value) = 0;
};

struct IIviString : IIviDataComponent {
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) = 0;
};

struct IIviStructure : IIviDataComponent {
  virtual HRESULT STDMETHODCALLTYPE get_DataComponents(IIviDataComponentCollection** components) = 0;
};

struct IIviSoftwareModule : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DataComponents(IIviDataComponentCollection** components) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PhysicalNames(IIviPhysicalNameCollection** names) = 0;
};

// A physical name the software module offers, with the name of the repeated
// capability it belongs to.
struct IIviPhysicalName : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RCName(BSTR* name) = 0;
};

KD_DECLARE_IID(IIviConfigStore, IID_IIviConfigStore);
KD_DECLARE_IID(IIviDriverSession, IID_IIviDriverSession);
KD_DECLARE_IID(IIviHardwareAsset, IID_IIviHardwareAsset);
KD_DECLARE_IID(IIviLogicalName, IID_IIviLogicalName);
KD_DECLARE_IID(IIviVirtualName, IID_IIviVirtualName);
KD_DECLARE_IID(IIviVirtualRange, IID_IIviVirtualRange);
KD_DECLARE_IID(IIviDataComponent, IID_IIviDataComponent);
KD_DECLARE_IID(IIviBoolean, IID_IIviBoolean);
KD_DECLARE_IID(IIviInteger, IID_IIviInteger);
KD_DECLARE_IID(IIviReal, IID_IIviReal);
KD_DECLARE_IID(IIviString, IID_IIviString);
KD_DECLARE_IID(IIviStructure, IID_IIviStructure);
KD_DECLARE_IID(IIviSoftwareModule, IID_IIviSoftwareModule);
KD_DECLARE_IID(IIviPhysicalName, IID_IIviPhysicalName);
KD_DECLARE_IID(IIviDriverSessionCollection, IID_IIviDriverSessionCollection);
KD_DECLARE_IID(IIviHardwareAssetCollection, IID_IIviHardwareAssetCollection);
KD_DECLARE_IID(IIviLogicalNameCollection, IID_IIviLogicalNameCollection);
KD_DECLARE_IID(IIviSoftwareModuleCollection, IID_IIviSoftwareModuleCollection);
KD_DECLARE_IID(IIviVirtualNameCollection, IID_IIviVirtualNameCollection);
KD_DECLARE_IID(IIviVirtualRangeCollection, IID_IIviVirtualRangeCollection);
KD_DECLARE_IID(IIviDataComponentCollection, IID_IIviDataComponentCollection);
KD_DECLARE_IID(IIviPhysicalNameCollection, IID_IIviPhysicalNameCollection);
