/*
 * Helpers shared by the type library tests: module paths, files in the test directory, registry
 * access under HKEY_CLASSES_ROOT, GUID text, and wrappers for type attributes, function
 * descriptions and documentation. TypeLibTest::SetUp creates registry_ before each test and
 * TearDown resets it. The reading helpers return nullopt or false when a key or value is missing,
 * while WriteRegistryText fails the test if it cannot create its key. The documentation wrappers
 * record a failed call but still return a result.
 */
#include "typelib_fixture.h"

#include <fstream>

#include "platform/registry.h"
#include "platform/text.h"

namespace kd::test {

std::u16string TestModulePath() { return Wide(KD_TYPELIB_TEST_MODULE); }
std::u16string PlainModulePath() { return Wide(KD_TYPELIB_PLAIN_MODULE); }

std::u16string Wide(std::string_view text) { return kd::AnsiToWide(text); }

void TypeLibTest::SetUp() {
  registry_.emplace("kdtypelib");
  // The test directory must already exist, because WriteFile does not create it.
  ASSERT_TRUE(std::filesystem::is_directory(dir()));
}

void TypeLibTest::TearDown() { registry_.reset(); }

// Replaces any earlier file of the same name and returns its full path as wide text.
std::u16string TypeLibTest::WriteFile(std::string_view name, std::string_view text) const {
  const std::filesystem::path path = dir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return Wide(path.string());
}

namespace {

HKEY OpenKey(std::u16string_view path) {
  const std::u16string terminated(path);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, terminated.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

// An empty name reads the key's default value. The value type is not checked, and data that does
// not fit 1024 units, or holds less than one unit, gives nullopt.
std::optional<std::u16string> RegistryText(std::u16string_view path, std::u16string_view name) {
  HKEY key = OpenKey(path);
  if (!key) return std::nullopt;
  const std::u16string valueName(name);
  char16_t buffer[1024];
  DWORD bytes = sizeof buffer;
  DWORD type = REG_NONE;
  const LONG rc = RegQueryValueExW(key, name.empty() ? nullptr : valueName.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || bytes < sizeof(char16_t)) return std::nullopt;
  // Drops the stored terminator: "1.2" is 8 bytes, which is 4 units, giving 3 characters.
  return std::u16string(buffer, bytes / sizeof(char16_t) - 1);
}

bool RegistryKeyExists(std::u16string_view path) {
  HKEY key = OpenKey(path);
  if (key) RegCloseKey(key);
  return key != nullptr;
}

void WriteRegistryText(std::u16string_view path, std::u16string_view text) {
  const std::u16string terminatedPath(path), value(text);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, terminatedPath.c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::u16string GuidText(REFGUID guid) {
  char16_t text[39];
  // 39 units hold the 38-character braced GUID plus its terminator.
  StringFromGUID2(guid, text, 39);
  return text;
}

HandedTypeAttr TypeAttrOf(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
  return HandedTypeAttr(info, attr);
}

HandedFuncDesc FuncDescOf(ITypeInfo* info, UINT index) {
  FUNCDESC* func = nullptr;
  EXPECT_EQ(info->GetFuncDesc(index, &func), S_OK);
  return HandedFuncDesc(info, func);
}

Documentation DocumentationOf(ITypeLib* library, INT index) {
  BStr name, doc, file;
  Documentation result;
  EXPECT_EQ(library->GetDocumentation(index, name.ReleaseAndGetAddressOf(),
                                      doc.ReleaseAndGetAddressOf(), &result.context,
                                      file.ReleaseAndGetAddressOf()),
            S_OK);
  // The text is copied into result before the BStr objects are released on return.
  result.name = name.View();
  result.doc = doc.View();
  result.helpFile = file.View();
  return result;
}

Documentation DocumentationOf(ITypeInfo* info, MEMBERID memid) {
  BStr name, doc, file;
  Documentation result;
  EXPECT_EQ(info->GetDocumentation(memid, name.ReleaseAndGetAddressOf(),
                                   doc.ReleaseAndGetAddressOf(), &result.context,
                                   file.ReleaseAndGetAddressOf()),
            S_OK);
  result.name = name.View();
  result.doc = doc.View();
  result.helpFile = file.View();
  return result;
}

}  // namespace kd::test
