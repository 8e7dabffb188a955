// Shared pieces of the type-library tests: a private folder (with a private
// registry file, named through KELDARION_REGISTRY) per test, the paths of
// the modules under test, and holders for what type information hands out.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/oaidl.h"
#include "tests/support/temp_registry.h"

namespace kd::test {

// The module that publishes the test library, and one that publishes none.
std::u16string TestModulePath();
std::u16string PlainModulePath();

std::u16string Wide(std::string_view text);

class TypeLibTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& dir() const { return registry_->dir(); }
  // Writes a file into the test's folder and returns its path.
  std::u16string WriteFile(std::string_view name, std::string_view text) const;

 private:
  std::optional<kd_test::TempRegistry> registry_;
};

// The default (or named) value of HKEY_CLASSES_ROOT\<path>.
std::optional<std::u16string> RegistryText(std::u16string_view path, std::u16string_view name = {});
bool RegistryKeyExists(std::u16string_view path);
void WriteRegistryText(std::u16string_view path, std::u16string_view text);

std::u16string GuidText(REFGUID guid);

template <class T, void (STDMETHODCALLTYPE ITypeInfo::*Release)(T*)>
class Handed {
 public:
  Handed(ITypeInfo* owner, T* value) : owner_(owner), value_(value) {}
  Handed(const Handed&) = delete;
  Handed& operator=(const Handed&) = delete;
  ~Handed() {
    if (value_) (owner_->*Release)(value_);
  }
  const T* operator->() const { return value_; }
  const T& operator*() const { return *value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  ITypeInfo* owner_;
  T* value_;
};

using HandedTypeAttr = Handed<TYPEATTR, &ITypeInfo::ReleaseTypeAttr>;
using HandedFuncDesc = Handed<FUNCDESC, &ITypeInfo::ReleaseFuncDesc>;
using HandedVarDesc = Handed<VARDESC, &ITypeInfo::ReleaseVarDesc>;

HandedTypeAttr TypeAttrOf(ITypeInfo* info);
HandedFuncDesc FuncDescOf(ITypeInfo* info, UINT index);

// The library's own documentation of one of its types (or itself, -1).
struct Documentation {
  std::u16string name;
  std::u16string doc;
  DWORD context = 0;
  std::u16string helpFile;
};
Documentation DocumentationOf(ITypeLib* library, INT index);
Documentation DocumentationOf(ITypeInfo* info, MEMBERID memid);

}  // namespace kd::test
