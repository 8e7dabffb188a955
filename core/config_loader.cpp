/*
 * Fills a driver's configuration for Initialize from the IVI Configuration Store and the option
 * string. LoadConfiguration first clears what an earlier Initialize left and sets default flags,
 * then opens the store. With no usable store the resource name is taken as the I/O resource
 * descriptor; otherwise it is looked up as a driver session, and when no session has that name it
 * is used as a descriptor with the driver's own software module. Virtual names, session flags,
 * initial settings, the option string and physical names are applied in a fixed order, and the
 * store handle lives only for one LoadConfiguration call.
 */
#include "core/config_loader.h"

#include <string>

#include "core/ascii_text.h"
#include "core/message_ids.h"
#include "core/option_string.h"
#include "core/resource_descriptor.h"
#include "platform/bstr.h"
#include "platform/combase.h"

namespace kd {

namespace {

// The structure component, under a session or a software module, whose members are the initial
// settings.
constexpr std::u16string_view kInitialSettingsName = u"Configurable Initial Settings";

// A failed look-up in the store is an answer ("not there"), not an error of
// the call that made it: it must not leave error information behind.
void ForgetStoreError() { SetErrorInfo(0, nullptr); }

// A collection index: a 1-based number or a name. The name must outlive it.
// Loops count from 0 and ask for i + 1, so that a count of LONG's maximum
// cannot overflow the counter.
VARIANT NumberIndex(LONG number) {
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I4;
  index.lVal = number;
  return index;
}

VARIANT NameIndex(const BStr& name) {
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_BSTR;
  // The VARIANT borrows the BStr's string without a copy, so it is never passed to VariantClear,
  // which would free a string the BStr still owns.
  index.bstrVal = name.Get();
  return index;
}

// What "%s%d" gives for the text and the number.
std::u16string WithNumber(std::u16string_view text, LONGLONG number) {
  std::u16string result(text);
  // std::to_string gives ASCII digits and a leading '-' for negatives, each widened one to one:
  // ("CH", 3) gives "CH3", ("", -2) gives "-2".
  for (const char digit : std::to_string(number)) result.push_back(static_cast<char16_t>(digit));
  return result;
}

std::u16string InvalidRangeText(std::u16string_view virtualName, LONG min, LONG max, LONG start) {
  std::u16string text = u"Virtual name ";
  text.append(virtualName).append(u" has an invalid range in the IVI Configuration Store: ");
  text.append(WithNumber(u"", min)).append(u" to ").append(WithNumber(u"", max));
  text.append(u" from physical index ").append(WithNumber(u"", start)).append(u".");
  return text;
}

// The six flags of a driver session, in the order they are applied.
struct SessionFlag {
  // A pointer to a store getter paired with the driver field it fills, so LoadDriverConfiguration
  // reads all six in one loop; a new flag needs a field and a row here.
  HRESULT (STDMETHODCALLTYPE IIviDriverSession::*get)(VARIANT_BOOL*);
  bool CDriver::InherentFlags::*flag;
};

constexpr SessionFlag kSessionFlags[] = {
    {&IIviDriverSession::get_Cache, &CDriver::InherentFlags::cache},
    {&IIviDriverSession::get_InterchangeCheck, &CDriver::InherentFlags::interchangeCheck},
    {&IIviDriverSession::get_QueryInstrStatus, &CDriver::InherentFlags::queryInstrStatus},
    {&IIviDriverSession::get_RangeCheck, &CDriver::InherentFlags::rangeCheck},
    {&IIviDriverSession::get_RecordCoercions, &CDriver::InherentFlags::recordCoercions},
    {&IIviDriverSession::get_Simulate, &CDriver::InherentFlags::simulate},
};

// The "Configurable Initial Settings" structure's components; null when the
// object has none (or the look-up fails).
template <class Owner>
ComPtr<IIviDataComponentCollection> InitialSettingsOf(Owner* owner) {
  ComPtr<IIviDataComponentCollection> components;
  // Every step that fails or yields null gives null; callers treat null as no settings and clear
  // the error information the failed look-up left.
  if (FAILED(owner->get_DataComponents(components.ReleaseAndGetAddressOf())) || !components) return nullptr;
  const BStr name(kInitialSettingsName);
  // A null BStr from this non-empty name means it could not be allocated; that too counts as no
  // settings.
  if (name.IsNull()) return nullptr;
  ComPtr<IIviDataComponent> item;
  if (FAILED(components->get_Item(NameIndex(name), item.ReleaseAndGetAddressOf())) || !item) return nullptr;
  ComPtr<IIviStructure> structure;
  if (FAILED(item.As(&structure)) || !structure) return nullptr;
  ComPtr<IIviDataComponentCollection> settings;
  if (FAILED(structure->get_DataComponents(settings.ReleaseAndGetAddressOf()))) return nullptr;
  return settings;
}

// The name of a store object.
template <class Object>
HRESULT NameOf(Object* object, BStr& name) {
  return object->get_Name(name.ReleaseAndGetAddressOf());
}

// The typed value of a component as the initial-settings map keeps it.
template <class Typed, class Value>
HRESULT ReadTypedValue(IIviDataComponent* component, Value& value) {
  ComPtr<Typed> typed;
  // The temporary ComPtr takes its own reference for As; the caller's reference to the component
  // is untouched.
  HRESULT hr = ComPtr<IIviDataComponent>(component).As(&typed);
  if (FAILED(hr)) return hr;
  // A QueryInterface that succeeds but yields null is treated as no such interface.
  if (!typed) return E_NOINTERFACE;
  return typed->get_Value(&value);
}

}  // namespace

HRESULT CConfigLoader::LoadConfiguration(std::u16string_view resourceName, std::u16string_view optionString) {
  // Everything is reset before anything can fail, so a failure below never leaves values of an
  // earlier Initialize behind.
  driver_.SetOptionString(std::u16string(optionString));
  driver_.SetIoResourceDescriptor(u"");
  driver_.SetLogicalName(u"");
  driver_.ClearInitOptions();
  driver_.ClearDriverSetupOptions();
  driver_.ClearInitialSettings();
  driver_.ClearVirtualNames();
  // An Initialize traces only as its own configuration asks.
  driver_.traceWriter_->ResetSettings();
  // Nothing of an earlier Initialize or identity reply may stand in for
  // what this configuration (or this instrument) says.
  driver_.StoreIdentity(u"", u"", u"", u"", u"");

  // Only cache and range checking are set here; the other flags keep InherentFlags' own defaults
  // until the store or option string changes them.
  CDriver::InherentFlags defaults;
  defaults.cache = true;
  defaults.rangeCheck = true;
  driver_.SetInherentFlags(defaults);

  // A store that exists but cannot be read fails the configuration with the
  // store's own error: reading a logical name as a resource descriptor
  // would open whatever instrument that text names.
  HRESULT hr = OpenConfigStore();
  // S_FALSE means there is no usable store: the resource name is the descriptor and the option
  // string is the only other source.
  if (hr == S_FALSE) {
    ForgetStoreError();
    driver_.SetIoResourceDescriptor(std::u16string(resourceName));
    hr = ProcessOptionString(driver_, optionString);
  } else if (SUCCEEDED(hr)) {
    hr = LoadFromStore(resourceName, optionString);
  }
  // Checked after every source that can set the descriptor, and skipped when an earlier step
  // failed.
  if (SUCCEEDED(hr)) hr = CheckResourceDescriptor();

  // Runs on failure too: a simulated driver that got no model from initial settings or the option
  // string takes the driver's default model.
  if (driver_.flags_.simulate && driver_.instrumentModel_.empty()) {
    driver_.SetInstrumentModel(driver_.DriverInfo().defaultModel);
  }
  // Every path reaches these two steps, so the flags saved are whatever the last step that ran
  // left, and the store is released even on failure.
  driver_.SaveInherentFlags();
  store_.Reset();
  return hr;
}

HRESULT CConfigLoader::LoadFromStore(std::u16string_view resourceName, std::u16string_view optionString) {
  ComPtr<IIviDriverSession> session;
  HRESULT hr = FindDriverSession(resourceName, session);
  if (FAILED(hr)) return hr;
  // A session by that name makes the resource name a logical name; without one the name is a
  // descriptor, handled after this block.
  if (session) {
    ComPtr<IIviSoftwareModule> module;
    hr = session->get_SoftwareModule(module.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    // A session of another driver configures another instrument.
    if (module) hr = CheckSessionModule(session.Get(), module.Get(), resourceName);
    if (FAILED(hr)) return hr;

    // Set only after the session is known to belong to this driver's software module.
    driver_.SetLogicalName(std::u16string(resourceName));
    // Store values first, then initial settings, then the option string; the two checks run last
    // so they see the descriptor and flags the option string leaves.
    hr = LoadDriverConfiguration(session.Get());
    if (SUCCEEDED(hr)) hr = LoadConfigurableInitialSettings(session.Get());
    if (SUCCEEDED(hr)) hr = ProcessOptionString(driver_, optionString);
    if (SUCCEEDED(hr)) hr = CheckSessionNamesResource(session.Get(), resourceName);
    if (SUCCEEDED(hr)) hr = CheckStoreInterchangeCheck(session.Get());
    if (FAILED(hr)) return hr;
    // Physical names come from the session's module; a session without a module loads none and
    // returns the last success code.
    return module ? LoadModuleNames(module.Get()) : hr;
  }

  driver_.SetIoResourceDescriptor(std::u16string(resourceName));
  ComPtr<IIviSoftwareModule> module;
  hr = FindSoftwareModule(driver_.DriverInfo().softwareModuleName, module);
  if (FAILED(hr)) return hr;
  // The store exists but holds no module under this driver's name, which fails the configuration.
  if (!module) {
    return driver_.ReportErrorWithText(msg::kCannotRecover,
                                       u"Software module could not be loaded from the IVI Configuration Store.");
  }
  hr = LoadConfigurableInitialSettings(module.Get());
  if (SUCCEEDED(hr)) hr = ProcessOptionString(driver_, optionString);
  if (SUCCEEDED(hr)) hr = LoadModuleNames(module.Get());
  return hr;
}

HRESULT CConfigLoader::OpenConfigStore() {
  store_.Reset();
  ComPtr<IUnknown> unknown;
  // Failure to create, run or query the store, or a null result, all count as no store;
  // LoadConfiguration then clears the error information.
  if (FAILED(CoCreateInstance(CLSID_IviConfigStore, nullptr, CLSCTX_ALL, IID_IUnknown,
                              unknown.ReleaseAndGetVoidAddressOf())) ||
      !unknown || FAILED(OleRun(unknown.Get())) || FAILED(unknown.As(&store_)) || !store_) {
    store_.Reset();
    return S_FALSE;
  }

  BStr location;
  HRESULT hr = store_->get_ProcessDefaultLocation(location.ReleaseAndGetAddressOf());
  // An empty process-default location falls back to the master location; failing that too also
  // counts as no store.
  if (FAILED(hr) || location.Length() == 0) {
    hr = store_->get_MasterLocation(location.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return S_FALSE;
  }
  hr = store_->Deserialize(location.Get());
  // Only a missing file counts as no store; any other Deserialize failure is returned and fails
  // the configuration.
  return hr == E_IVICONFIG_FILE_NOT_FOUND ? S_FALSE : hr;
}

// A missing session is not an error: S_OK with a null session; only a store that is not open or an
// allocation failure fail.
HRESULT CConfigLoader::FindDriverSession(std::u16string_view name, ComPtr<IIviDriverSession>& session) {
  session.Reset();
  if (!store_) return E_POINTER;
  const BStr text(name);
  if (text.IsNull()) return E_OUTOFMEMORY;
  if (FAILED(store_->GetDriverSession(text.Get(), session.ReleaseAndGetAddressOf()))) {
    session.Reset();
    ForgetStoreError();
  }
  return S_OK;
}

HRESULT CConfigLoader::FindSoftwareModule(std::u16string_view name, ComPtr<IIviSoftwareModule>& module) {
  module.Reset();
  if (!store_) return E_POINTER;
  const BStr text(name);
  if (text.IsNull()) return E_OUTOFMEMORY;
  ComPtr<IIviSoftwareModuleCollection> modules;
  if (FAILED(store_->get_SoftwareModules(modules.ReleaseAndGetAddressOf())) || !modules ||
      FAILED(modules->get_Item(NameIndex(text), module.ReleaseAndGetAddressOf()))) {
    module.Reset();
    ForgetStoreError();
  }
  return S_OK;
}

HRESULT CConfigLoader::LoadDriverConfiguration(IIviDriverSession* session) {
  HRESULT hr = LoadVirtualNames(session);
  if (FAILED(hr)) return hr;

  // Cleared after the virtual names so a session whose asset has no descriptor leaves it empty,
  // which CheckSessionNamesResource then reports.
  driver_.SetIoResourceDescriptor(u"");
  ComPtr<IIviHardwareAsset> asset;
  hr = session->get_HardwareAsset(asset.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  if (asset) {
    BStr descriptor;
    hr = asset->get_IOResourceDescriptor(descriptor.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    driver_.SetIoResourceDescriptor(std::u16string(descriptor.View()));
  }

  // Each flag is written back into the driver's flags at once, so a getter that fails returns with
  // the earlier flags already applied.
  for (const SessionFlag& entry : kSessionFlags) {
    VARIANT_BOOL value = VARIANT_FALSE;
    hr = (session->*entry.get)(&value);
    if (FAILED(hr)) return hr;
    CDriver::InherentFlags flags = driver_.Flags();
    flags.*entry.flag = value != VARIANT_FALSE;
    driver_.SetInherentFlags(flags);
  }

  BStr setup;
  BStr sessionName;
  hr = session->get_DriverSetup(setup.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = NameOf(session, sessionName);
  if (FAILED(hr)) return hr;
  return ProcessDriverSetup(driver_, setup.View(), sessionName.View());
}

HRESULT CConfigLoader::CheckSessionModule(IIviDriverSession* session, IIviSoftwareModule* module,
                                          std::u16string_view logicalName) {
  BStr moduleName;
  HRESULT hr = NameOf(module, moduleName);
  // A failed name read, or a module that is this driver's, returns hr as it stands, S_OK in the
  // second case.
  if (FAILED(hr) || moduleName.View() == driver_.DriverInfo().softwareModuleName) return hr;
  BStr sessionName;
  hr = NameOf(session, sessionName);
  if (FAILED(hr)) return hr;
  std::u16string text = u"Logical name = ";
  text.append(logicalName).append(u". Driver session ").append(sessionName.View());
  text.append(u" belongs to software module ").append(moduleName.View()).append(u".");
  return driver_.ReportErrorWithText(msg::kResourceUnknown, text);
}

HRESULT CConfigLoader::CheckSessionNamesResource(IIviDriverSession* session, std::u16string_view logicalName) {
  // Simulation opens nothing; a descriptor that is there is checked with
  // every other one.
  if (driver_.flags_.simulate || !driver_.ioResourceDescriptor_.empty()) return S_OK;
  BStr sessionName;
  ComPtr<IIviHardwareAsset> asset;
  HRESULT hr = NameOf(session, sessionName);
  if (SUCCEEDED(hr)) hr = session->get_HardwareAsset(asset.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  std::u16string text = u"Logical name = ";
  text.append(logicalName).append(u". ");
  // The text names the missing link: no hardware asset at all, or an asset with no descriptor.
  if (!asset) {
    text.append(u"Driver session ").append(sessionName.View()).append(u" has no hardware asset.");
  } else {
    BStr assetName;
    hr = NameOf(asset.Get(), assetName);
    if (FAILED(hr)) return hr;
    text.append(u"Hardware asset ").append(assetName.View()).append(u" of driver session ");
    text.append(sessionName.View()).append(u" has no IO resource descriptor.");
  }
  return driver_.ReportErrorWithText(msg::kResourceUnknown, text);
}

HRESULT CConfigLoader::CheckStoreInterchangeCheck(IIviDriverSession* session) {
  // Asked for by the option string, it is Initialize's own check that
  // refuses it, naming the option string.
  if (!driver_.flags_.interchangeCheck || driver_.DriverInfo().interchangeCheckSupported ||
      !driver_.GetInitOption(u"interchangecheck").empty()) {
    return S_OK;
  }
  BStr sessionName;
  const HRESULT hr = NameOf(session, sessionName);
  if (FAILED(hr)) return hr;
  return ReportBadOptionValue(driver_, u"True", ValueOrigin{sessionName.View(), u"InterchangeCheck"},
                              u"Interchange checking is not supported by the driver.");
}

HRESULT CConfigLoader::CheckResourceDescriptor() {
  // Simulation opens nothing, so any name will do there.
  const std::u16string& descriptor = driver_.ioResourceDescriptor_;
  if (driver_.flags_.simulate || IsWellFormedResourceDescriptor(descriptor)) return S_OK;
  std::u16string text = u"Resource descriptor = " + descriptor + u".";
  if (!driver_.logicalName_.empty()) text.append(u" Logical name = ").append(driver_.logicalName_).append(u".");
  return driver_.ReportErrorWithText(msg::kResourceUnknown, text);
}

HRESULT CConfigLoader::LoadVirtualNames(IIviDriverSession* session) {
  driver_.ClearVirtualNames();
  ComPtr<IIviVirtualNameCollection> names;
  HRESULT hr = session->get_VirtualNames(names.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  if (!names) return S_OK;
  LONG count = 0;
  hr = names->get_Count(&count);
  if (FAILED(hr)) return hr;

  // The budget is shared by every name and range of the session: a plain name costs one, a range
  // its number of entries.
  LONG namesLeft = kMaxVirtualNamesPerSession;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IIviVirtualName> name;
    hr = names->get_Item(NumberIndex(i + 1), name.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (!name) return E_POINTER;
    BStr virtualName;
    BStr target;
    hr = name->get_Name(virtualName.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = name->get_MapTo(target.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = LoadVirtualRanges(name.Get(), virtualName.View(), target.View(), namesLeft);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CConfigLoader::LoadVirtualRanges(IIviVirtualName* name, std::u16string_view virtualName,
                                         std::u16string_view target, LONG& namesLeft) {
  ComPtr<IIviVirtualRangeCollection> ranges;
  HRESULT hr = name->get_VirtualRanges(ranges.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (ranges) {
    hr = ranges->get_Count(&count);
    if (FAILED(hr)) return hr;
  }
  // A name with no range collection, or a zero or negative count, maps one to one without
  // numbering.
  if (count <= 0) {
    if (namesLeft == 0) {
      return driver_.ReportErrorWithText(
          msg::kCannotRecover, u"The IVI Configuration Store defines too many virtual names for the session.");
    }
    --namesLeft;
    driver_.AddVirtualName(virtualName, target);
    return S_OK;
  }

  for (LONG i = 0; i < count; ++i) {
    ComPtr<IIviVirtualRange> range;
    hr = ranges->get_Item(NumberIndex(i + 1), range.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (!range) return E_POINTER;
    LONG min = 0;
    LONG max = 0;
    LONG start = 0;
    hr = range->get_Min(&min);
    if (SUCCEEDED(hr)) hr = range->get_Max(&max);
    if (SUCCEEDED(hr)) hr = range->get_StartingPhysicalIndex(&start);
    if (FAILED(hr)) return hr;

    // Checked before anything is expanded: the numbers come from a file.
    const LONGLONG numbers = LONGLONG{max} - min + 1;
    const LONGLONG lastPhysical = LONGLONG{start} + (LONGLONG{max} - min);
    // min > max is refused here, so numbers is at least 1 below; lastPhysical above LONG's maximum
    // is refused because the last target index would not fit.
    if (min > max || numbers > kMaxVirtualRangeCount || lastPhysical > 0x7FFFFFFFLL) {
      return driver_.ReportErrorWithText(msg::kCannotRecover, InvalidRangeText(virtualName, min, max, start));
    }
    if (numbers > namesLeft) {
      return driver_.ReportErrorWithText(
          msg::kCannotRecover, u"The IVI Configuration Store defines too many virtual names for the session.");
    }
    // The cast keeps the value, since numbers is at most namesLeft, itself a LONG.
    namesLeft -= static_cast<LONG>(numbers);
    // k is 64-bit so the loop ends even when max is LONG's maximum, where a LONG counter would
    // overflow on the last increment.
    for (LONGLONG k = min; k <= max; ++k) {
      driver_.AddVirtualName(WithNumber(virtualName, k), WithNumber(target, start + (k - min)));
    }
  }
  return S_OK;
}

// A session without the initial-settings structure is not an error; the failed look-up's error
// information is dropped.
HRESULT CConfigLoader::LoadConfigurableInitialSettings(IIviDriverSession* session) {
  const ComPtr<IIviDataComponentCollection> settings = InitialSettingsOf(session);
  if (!settings) {
    ForgetStoreError();
    return S_OK;
  }
  return LoadInitialSettings(settings.Get());
}

// The same as the session overload, for a module reached when the resource name is a descriptor.
HRESULT CConfigLoader::LoadConfigurableInitialSettings(IIviSoftwareModule* module) {
  const ComPtr<IIviDataComponentCollection> settings = InitialSettingsOf(module);
  if (!settings) {
    ForgetStoreError();
    return S_OK;
  }
  return LoadInitialSettings(settings.Get());
}

HRESULT CConfigLoader::LoadInitialSettings(IIviDataComponentCollection* components) {
  LONG count = 0;
  HRESULT hr = components->get_Count(&count);
  if (FAILED(hr)) return hr;
  // Components are read in order; the first failure stops the loop, with the settings read before
  // it already stored.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IIviDataComponent> component;
    hr = components->get_Item(NumberIndex(i + 1), component.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (!component) return E_POINTER;
    hr = LoadInitialSetting(component.Get());
    if (FAILED(hr)) return hr;
  }

  std::u16string model;
  // A "model" setting, looked up by its lower-cased key, sets the instrument model for the
  // simulate default in LoadConfiguration to see.
  if (driver_.GetInitialSettingString(u"model", &model)) driver_.SetInstrumentModel(std::move(model));
  return S_OK;
}

HRESULT CConfigLoader::LoadInitialSetting(IIviDataComponent* component) {
  BStr name;
  BStr type;
  HRESULT hr = component->get_Name(name.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = component->get_Type(type.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;

  // The VARIANT borrows the string text owns and is not cleared here; text frees the string when
  // this function returns.
  VARIANT value;
  VariantInit(&value);
  BStr text;
  const std::u16string_view typeName = type.View();
  if (EqualsIgnoringAsciiCase(typeName, u"String")) {
    // The getter writes straight into text's slot, so text owns the returned BSTR.
    hr = ReadTypedValue<IIviString>(component, *text.ReleaseAndGetAddressOf());
    value.vt = VT_BSTR;
    value.bstrVal = text.Get();
  } else if (EqualsIgnoringAsciiCase(typeName, u"Integer")) {
    value.vt = VT_I4;
    hr = ReadTypedValue<IIviInteger>(component, value.lVal);
  } else if (EqualsIgnoringAsciiCase(typeName, u"Real")) {
    value.vt = VT_R8;
    hr = ReadTypedValue<IIviReal>(component, value.dblVal);
  } else if (EqualsIgnoringAsciiCase(typeName, u"Boolean")) {
    // Kept as the store's VARIANT_BOOL in a 16-bit integer.
    VARIANT_BOOL flag = VARIANT_FALSE;
    hr = ReadTypedValue<IIviBoolean>(component, flag);
    value.vt = VT_I2;
    value.iVal = flag;
  } else {
    // Names and types of skipped components are not checked, so an unknown type is passed over
    // quietly.
    return S_OK;  // structures, API references and other types carry no setting
  }
  if (FAILED(hr)) return hr;
  // Keys are trimmed and lower-cased in ASCII, so " Model " and "model" give the same key "model".
  return driver_.SetInitialSetting(ToLowerAscii(TrimSpace(name.View())), value);
}

HRESULT CConfigLoader::LoadModuleNames(IIviSoftwareModule* module) {
  ComPtr<IIviPhysicalNameCollection> names;
  HRESULT hr = module->get_PhysicalNames(names.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  if (!names) return S_OK;
  LONG count = 0;
  hr = names->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IIviPhysicalName> entry;
    hr = names->get_Item(NumberIndex(i + 1), entry.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    if (!entry) return E_POINTER;
    BStr name;
    BStr repCapName;
    hr = entry->get_Name(name.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = entry->get_RCName(repCapName.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    // Each physical name is stored with the repeated capability name it belongs to.
    driver_.AddModuleName(std::u16string(name.View()), std::u16string(repCapName.View()));
  }
  return S_OK;
}

}  // namespace kd
