// The configuration that Initialize gathers, each source overriding the one
// before: built-in defaults, the IVI configuration store (a driver session
// named by the resource name, else the driver's own software module), then
// the option string. The store is read through COM and never written; it is
// held only while LoadConfiguration runs.
#pragma once

#include <string_view>

#include "core/driver.h"
#include "iviconfig.h"
#include "platform/windows.h"

namespace kd {

// Limits on what a store may make the driver expand: a virtual range stands
// for one name per number, and nothing but these limits stops a store from
// asking for billions of them.
inline constexpr LONG kMaxVirtualRangeCount = 65536;
inline constexpr LONG kMaxVirtualNamesPerSession = 65536;

class CConfigLoader {
 public:
  explicit CConfigLoader(CDriver& driver) : driver_(driver) {}
  CConfigLoader(const CConfigLoader&) = delete;
  CConfigLoader& operator=(const CConfigLoader&) = delete;

  // Starts from empty configuration maps, no model and no identity, then
  // applies the three sources. Without a store (none registered, or no
  // store file) only the defaults and the option string apply; a store file
  // that cannot be read fails with the store's error. The saved flags are
  // taken from the result whatever the outcome.
  HRESULT LoadConfiguration(std::u16string_view resourceName, std::u16string_view optionString);

  // ---- The steps, each usable on its own against a store that is open.
  // Creates and loads the store. S_FALSE when there is none: the server
  // cannot be created, or names no store file that exists. A store file
  // that exists but cannot be read gives the store's failure, with its
  // error information left for the caller.
  HRESULT OpenConfigStore();
  // Null (and S_OK) when the store has no session of that name.
  HRESULT FindDriverSession(std::u16string_view name, ComPtr<IIviDriverSession>& session);
  // Null (and S_OK) when the store has no module of that name.
  HRESULT FindSoftwareModule(std::u16string_view name, ComPtr<IIviSoftwareModule>& module);
  // Virtual names, IO resource descriptor, the six flags, DriverSetup text.
  HRESULT LoadDriverConfiguration(IIviDriverSession* session);
  HRESULT LoadVirtualNames(IIviDriverSession* session);
  // The "Configurable Initial Settings" structure of a session or module;
  // a missing one is no error. Its "model" sets the instrument model.
  HRESULT LoadConfigurableInitialSettings(IIviDriverSession* session);
  HRESULT LoadConfigurableInitialSettings(IIviSoftwareModule* module);
  HRESULT LoadModuleNames(IIviSoftwareModule* module);

 private:
  HRESULT LoadInitialSettings(IIviDataComponentCollection* components);
  HRESULT LoadInitialSetting(IIviDataComponent* component);
  HRESULT LoadVirtualRanges(IIviVirtualName* name, std::u16string_view virtualName,
                            std::u16string_view target, LONG& namesLeft);
  // The configured session's or module's steps after the store was opened.
  HRESULT LoadFromStore(std::u16string_view resourceName, std::u16string_view optionString);

  CDriver& driver_;
  ComPtr<IIviConfigStore> store_;
};

}  // namespace kd
