// The store created through COM from the registered server, in a temporary
// registry, with helpers to read its objects.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "iviconfig.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/kernel.h"
#include "platform/text.h"
#include "tests/support/temp_registry.h"

namespace configserver_test {

// Calls one of the server's exports by name.
template <class... Args>
HRESULT CallServerExport(const char* name, Args... args) {
  const std::u16string path = kd::AnsiToWide(KD_IVICONFIG_SERVER_PATH);
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  const auto entry = reinterpret_cast<HRESULT (*)(Args...)>(GetProcAddress(module, name));
  const HRESULT hr = entry ? entry(args...) : CO_E_ERRORINDLL;
  FreeLibrary(module);
  return hr;
}

// An item index: a 1-based number (VT_I4) or a name (VT_BSTR).
class Index {
 public:
  Index(LONG number) {
    VariantInit(&variant_);
    variant_.vt = VT_I4;
    variant_.lVal = number;
  }
  Index(std::u16string_view name) : name_(name) {
    VariantInit(&variant_);
    variant_.vt = VT_BSTR;
    variant_.bstrVal = name_.Get();
  }
  Index(const char16_t* name) : Index(std::u16string_view(name)) {}
  operator VARIANT() const { return variant_; }

 private:
  BStr name_;
  VARIANT variant_;
};

// The text a BSTR getter answers; "<failed 0x...>" when it fails.
template <class Object, class Owner>
std::u16string Text(Object* object, HRESULT (STDMETHODCALLTYPE Owner::*getter)(BSTR*)) {
  BStr text;
  const HRESULT hr = (object->*getter)(text.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return u"<failed " + kd::AnsiToWide(std::to_string(static_cast<std::uint32_t>(hr))) + u">";
  return std::u16string(text.View());
}

template <class Object>
std::u16string Name(Object* object) {
  return Text(object, &Object::get_Name);
}

template <class Collection, class Item>
Item* ItemPointerOf(HRESULT (STDMETHODCALLTYPE Collection::*)(VARIANT, Item**));
template <class Collection>
using ItemOfCollection = std::remove_pointer_t<decltype(ItemPointerOf(&Collection::get_Item))>;

// An item of a collection; null when get_Item fails, which fails the test.
template <class Collection>
ComPtr<ItemOfCollection<Collection>> ItemOf(Collection* collection, const Index& index) {
  ComPtr<ItemOfCollection<Collection>> item;
  EXPECT_EQ(collection->get_Item(index, item.ReleaseAndGetAddressOf()), S_OK);
  return item;
}

// The HRESULT of get_Item; a failure must leave the out-pointer null.
template <class Collection>
HRESULT ItemResult(Collection* collection, const Index& index) {
  ItemOfCollection<Collection>* item = reinterpret_cast<ItemOfCollection<Collection>*>(0x1);
  const HRESULT hr = collection->get_Item(index, &item);
  if (FAILED(hr)) {
    EXPECT_EQ(item, nullptr);
  }
  if (item && SUCCEEDED(hr)) item->Release();
  return hr;
}

template <class Collection>
LONG CountOf(Collection* collection) {
  LONG count = -1;
  EXPECT_EQ(collection->get_Count(&count), S_OK);
  return count;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "configserver-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::string Write(const std::string& name, std::string_view content) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// The store that a driver's Initialize reads: a store file of the test's
// own, named by IVI_CONFIG_STORE, and a data folder of its own so that no
// user's store takes part. The variables go with it. The server is
// registered into the registry the test uses at the time.
class DriverStore {
 public:
  DriverStore() { setenv("XDG_DATA_HOME", folder_.path().c_str(), 1); }
  ~DriverStore() {
    unsetenv("IVI_CONFIG_STORE");
    unsetenv("XDG_DATA_HOME");
  }
  DriverStore(const DriverStore&) = delete;
  DriverStore& operator=(const DriverStore&) = delete;

  static HRESULT RegisterServer() { return CallServerExport("DllRegisterServer"); }
  // Writes `content` as the store file and makes it the process's store.
  void Use(std::string_view content) {
    path_ = folder_.Write("store.xml", content);
    setenv("IVI_CONFIG_STORE", path_.c_str(), 1);
  }
  const std::string& path() const { return path_; }
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::string path_;
};

// Registers the server in a registry of the test's own and creates a store.
class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_.emplace("configserver");
    apartment_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(apartment_, S_OK);
    ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_IviConfigStore, nullptr, CLSCTX_INPROC_SERVER, IID_IIviConfigStore,
                               store_.ReleaseAndGetVoidAddressOf()),
              S_OK);
  }
  void TearDown() override {
    store_.Reset();
    if (SUCCEEDED(apartment_)) CoUninitialize();
    registry_.reset();
  }

  HRESULT Load(std::string_view content, const std::string& fileName = "store.xml") {
    return Deserialize(folder_.Write(fileName, content));
  }
  HRESULT Deserialize(const std::string& path) {
    const BStr location(kd::AnsiToWide(path));
    return store_->Deserialize(location.Get());
  }

  ComPtr<IIviDriverSession> Session(std::u16string_view name) {
    ComPtr<IIviDriverSession> session;
    const BStr text(name);
    EXPECT_EQ(store_->GetDriverSession(text.Get(), session.ReleaseAndGetAddressOf()), S_OK);
    return session;
  }

  std::optional<kd_test::TempRegistry> registry_;
  TempFolder folder_;
  HRESULT apartment_ = E_FAIL;
  ComPtr<IIviConfigStore> store_;
};

// The description of the thread's error information, or "" when there is none.
inline std::u16string ErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return u"";
  BStr description;
  info->GetDescription(description.ReleaseAndGetAddressOf());
  return std::u16string(description.View());
}

}  // namespace configserver_test
