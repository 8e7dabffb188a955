/*
 * Keeps the registration scripts as constant tables, fills in their %NAME% placeholders and
 * applies them under HKEY_CLASSES_ROOT. UpdateRegistryFromScript expands every key path, and when
 * registering every value, before it touches the registry. It then writes keys in table order or
 * deletes the non-Kept ones in reverse order. AddScriptReplacements appends a class's identifiers
 * and names, chosen by script id.
 */
#include "com/module/registration_script.h"

#include <algorithm>
#include <iterator>

#include "keldarion_ids.h"
#include "platform/registry.h"

namespace kd::com {

namespace {

// ---- The scripts ---------------------------------------------------------------------------

constexpr ScriptValue kAppIdName[] = {{u"", u"KeldarionLib"}};
constexpr ScriptValue kAppIdOfModule[] = {{u"AppID", u"%APPID%"}};

// Script 101 needs only %APPID%, so it runs with the module's common replacements and no class
// names.
constexpr ScriptKey kApplicationScript[] = {
    {u"AppID", KeyRole::Kept, {}},
    {u"AppID\\%APPID%", KeyRole::Removed, kAppIdName},
    {u"AppID\\Keldarion.dll", KeyRole::Removed, kAppIdOfModule},
};

constexpr ScriptValue kDescription[] = {{u"", u"%DESCRIPTION%"}};
constexpr ScriptValue kClsid[] = {{u"", u"%CLSID%"}};
constexpr ScriptValue kProgId[] = {{u"", u"%PROGID%"}};
constexpr ScriptValue kIndependentProgId[] = {{u"", u"%VIPROGID%"}};
constexpr ScriptValue kClassKey[] = {{u"", u"%DESCRIPTION%"}, {u"AppID", u"%APPID%"}};
constexpr ScriptValue kInprocServer[] = {{u"", u"%MODULE%"}, {u"ThreadingModel", u"Both"}};
constexpr ScriptValue kTypeLib[] = {{u"", u"%LIBID%"}};

// Scripts 102 and 103: one class each, with its ProgIDs.
constexpr ScriptKey kClassScript[] = {
    {u"%PROGID%", KeyRole::Removed, kDescription},
    {u"%PROGID%\\CLSID", KeyRole::Removed, kClsid},
    {u"%VIPROGID%", KeyRole::Removed, kDescription},
    {u"%VIPROGID%\\CLSID", KeyRole::Removed, kClsid},
    {u"%VIPROGID%\\CurVer", KeyRole::Removed, kProgId},
    {u"CLSID", KeyRole::Kept, {}},
    {u"CLSID\\%CLSID%", KeyRole::Replaced, kClassKey},
    {u"CLSID\\%CLSID%\\ProgID", KeyRole::Removed, kProgId},
    {u"CLSID\\%CLSID%\\VersionIndependentProgID", KeyRole::Removed, kIndependentProgId},
    {u"CLSID\\%CLSID%\\InprocServer32", KeyRole::Removed, kInprocServer},
    {u"CLSID\\%CLSID%\\TypeLib", KeyRole::Removed, kTypeLib},
};

// Scripts 102 and 103 share one table; only the replacements AddScriptReplacements picks for each
// id make their keys differ.
constexpr RegistrationScript kScripts[] = {
    {101, kApplicationScript},
    {102, kClassScript},
    {103, kClassScript},
};

struct ClassNames {
  int scriptId;
  const CLSID* clsid;
  std::u16string_view description;
  std::u16string_view progId;
  std::u16string_view independentProgId;
};

constexpr ClassNames kClasses[] = {
    {102, &CLSID_Keldarion, u"Keldarion Class", u"Keldarion.Keldarion.1", u"Keldarion.Keldarion"},
    {103, &CLSID_KeldarionChannel, u"KeldarionChannel Class", u"Keldarion.Channel.1", u"Keldarion.Channel"},
};

// ---- Running a script ----------------------------------------------------------------------

std::u16string BracedGuid(REFGUID guid) {
  // Thirty-nine characters fit the 38 of a braced GUID plus the terminating null.
  char16_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

// `text` with each %NAME% replaced; false for a name without a replacement.
bool Expand(std::u16string_view text, const Replacements& replacements, std::u16string& out) {
  out.clear();
  // Example: for CLSID\%CLSID%\ProgID the loop appends CLSID\, takes the name CLSID between the
  // percent signs and appends its value, then continues with \ProgID; text without a percent sign
  // is copied whole by the first append.
  while (!text.empty()) {
    const std::size_t open = text.find(u'%');
    out.append(text.substr(0, open));
    if (open == std::u16string_view::npos) break;
    const std::size_t close = text.find(u'%', open + 1);
    // A percent sign without a closing one fails the same way as an unknown name.
    if (close == std::u16string_view::npos) return false;
    const std::u16string_view name = text.substr(open + 1, close - open - 1);
    // The first replacement with the name wins, so names the caller put in earlier take precedence
    // over ones appended later.
    const auto found = std::find_if(replacements.begin(), replacements.end(),
                                    [&](const Replacement& r) { return r.name == name; });
    if (found == replacements.end()) return false;
    out.append(found->value);
    text.remove_prefix(close + 1);
  }
  return true;
}

struct ExpandedKey {
  std::u16string path;
  KeyRole role;
  std::vector<std::pair<std::u16string, std::u16string>> values;
};

HRESULT FromWin32(LONG rc) { return HRESULT_FROM_WIN32(static_cast<DWORD>(rc)); }

HRESULT DeleteTree(const std::u16string& path) {
  const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  // A key that is already gone counts as removed, so repeating an unregistration, or a subtree
  // already taken with its parent, still succeeds.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(rc);
}

HRESULT WriteKey(const ExpandedKey& key) {
  if (key.role == KeyRole::Replaced) {
    if (const HRESULT hr = DeleteTree(key.path); FAILED(hr)) return hr;
  }
  HKEY handle = nullptr;
  // Opens the key when it exists and creates it otherwise, so an existing Kept key is only opened.
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &handle, nullptr);
  if (rc != ERROR_SUCCESS) return FromWin32(rc);
  for (const auto& [name, text] : key.values) {
    // An empty name sets the key's default value; the byte count includes the terminating null.
    rc = RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    if (rc != ERROR_SUCCESS) break;
  }
  RegCloseKey(handle);
  // A failed value stops the loop and the handle is still closed; once every write succeeds rc
  // holds ERROR_SUCCESS, which converts to S_OK.
  return FromWin32(rc);
}

}  // namespace

const RegistrationScript* FindRegistrationScript(int id) {
  for (const RegistrationScript& script : kScripts) {
    if (script.id == id) return &script;
  }
  return nullptr;
}

void AddScriptReplacements(int id, Replacements& replacements) {
  for (const ClassNames& names : kClasses) {
    // Appends to the caller's list rather than replacing it, so earlier module-wide entries stay
    // first for Expand's first-match lookup.
    if (names.scriptId != id) continue;
    replacements.push_back({u"CLSID", BracedGuid(*names.clsid)});
    replacements.push_back({u"DESCRIPTION", std::u16string(names.description)});
    replacements.push_back({u"PROGID", std::u16string(names.progId)});
    replacements.push_back({u"VIPROGID", std::u16string(names.independentProgId)});
    replacements.push_back({u"LIBID", BracedGuid(LIBID_KeldarionLib)});
  }
}

HRESULT UpdateRegistryFromScript(const RegistrationScript& script, bool doRegister,
                                 const Replacements& replacements) {
  std::vector<ExpandedKey> keys;
  keys.reserve(script.keys.size());
  for (const ScriptKey& key : script.keys) {
    // A failed expansion returns here with only the local list built, so nothing has reached the
    // registry.
    ExpandedKey& expanded = keys.emplace_back(ExpandedKey{{}, key.role, {}});
    if (!Expand(key.path, replacements, expanded.path)) return E_UNEXPECTED;
    // Unregistration deletes subtrees and reads no values, so value texts such as %MODULE% are
    // left unexpanded and need no replacement.
    if (!doRegister) continue;
    for (const ScriptValue& value : key.values) {
      auto& [name, text] = expanded.values.emplace_back(std::u16string(value.name), std::u16string());
      if (!Expand(value.text, replacements, text)) return E_UNEXPECTED;
    }
  }
  // Writes in table order so each parent exists before its children; the first failure returns at
  // once, leaving earlier keys written.
  if (doRegister) {
    for (const ExpandedKey& key : keys) {
      if (const HRESULT hr = WriteKey(key); FAILED(hr)) return hr;
    }
    return S_OK;
  }
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    if (key->role == KeyRole::Kept) continue;
    if (const HRESULT hr = DeleteTree(key->path); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace kd::com
