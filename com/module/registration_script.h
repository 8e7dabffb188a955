// The module's registration scripts: what registration writes under
// HKEY_CLASSES_ROOT and unregistration removes, as tables. Texts may name a
// replacement as %NAME%, filled in when the script runs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows.h"

namespace kd::com {

struct Replacement {
  std::u16string_view name;
  std::u16string value;
};
using Replacements = std::vector<Replacement>;

// What happens to a key of a script.
enum class KeyRole {
  // Created when missing and never removed (AppID, CLSID).
  Kept,
  // Removed at unregistration with everything under it.
  Removed,
  // Also removed with everything under it before registration writes it
  // anew, so that nothing stale survives a re-registration.
  Replaced,
};

struct ScriptValue {
  std::u16string_view name;  // empty: the key's default value
  std::u16string_view text;
};

struct ScriptKey {
  std::u16string_view path;  // below HKEY_CLASSES_ROOT; parents come first
  KeyRole role;
  std::span<const ScriptValue> values;
};

struct RegistrationScript {
  int id;
  std::span<const ScriptKey> keys;
};

// Script 101, the application; 102 the driver's class; 103 the channel's.
const RegistrationScript* FindRegistrationScript(int id);

// The replacements that a script needs beyond the module's (the class's
// identifiers and names); empty for the application's script.
void AddScriptReplacements(int id, Replacements& replacements);

// Runs a script for registration or unregistration. A missing key is no
// failure of unregistration, which reads no values; a text that names an
// unknown replacement fails with E_UNEXPECTED before anything is written.
HRESULT UpdateRegistryFromScript(const RegistrationScript& script, bool doRegister,
                                 const Replacements& replacements);

}  // namespace kd::com
