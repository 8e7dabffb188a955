// Fixtures and small COM objects for the COM runtime's tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/kernel.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "test_server.h"
#include "tests/support/temp_registry.h"

namespace comrt_test {

// Each test gets a registry file of its own in a fresh temporary folder.
using kd_test::TempRegistry;

// Joins the calling thread to an apartment for the scope's life.
class ApartmentScope {
 public:
  explicit ApartmentScope(DWORD model = COINIT_MULTITHREADED) : hr_(CoInitializeEx(nullptr, model)) {}
  ~ApartmentScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

// The threads the multi-threaded tests start.
inline constexpr int kThreads = 8;

inline std::u16string Widen(std::string_view text) { return kd::AnsiToWide(text); }

inline std::u16string GuidText(REFGUID guid) {
  char16_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

// Writes the default value of HKEY_CLASSES_ROOT\<path>, creating the key.
inline void SetClassesRootDefault(const std::u16string& path, const std::u16string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

inline void CreateClassesRootKey(const std::u16string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Calls one of the test server's self-registration exports.
inline HRESULT CallTestServer(const char* exportName) {
  const std::u16string path = Widen(KD_COMRT_TEST_SERVER_PATH);
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  const auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, exportName));
  return entry ? entry() : CO_E_ERRORINDLL;
}

// One way of finding the test server's class in the registry, with what it
// answers when the class is not registered. The activations need the calling
// thread in an apartment.
struct ClassLookup {
  const char* name;
  HRESULT notRegistered;
  std::function<HRESULT()> call;
};

inline std::vector<ClassLookup> ClassLookups() {
  return {
      {"CLSIDFromProgID of the version-independent ProgID", CO_E_CLASSSTRING,
       [] {
         CLSID clsid{};
         return CLSIDFromProgID(kKdTestServerIndependentProgId, &clsid);
       }},
      {"CLSIDFromProgID", CO_E_CLASSSTRING,
       [] {
         CLSID clsid{};
         return CLSIDFromProgID(kKdTestServerProgId, &clsid);
       }},
      {"ProgIDFromCLSID", REGDB_E_CLASSNOTREG,
       [] {
         LPOLESTR progId = nullptr;
         const HRESULT hr = ProgIDFromCLSID(CLSID_KdTestServer, &progId);
         CoTaskMemFree(progId);
         return hr;
       }},
      {"CoGetClassObject", REGDB_E_CLASSNOTREG,
       [] {
         ComPtr<IClassFactory> factory;
         return CoGetClassObject(CLSID_KdTestServer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                 factory.ReleaseAndGetVoidAddressOf());
       }},
      {"CoCreateInstance", REGDB_E_CLASSNOTREG,
       [] {
         ComPtr<IKdTestCounter> object;
         return CoCreateInstance(CLSID_KdTestServer, nullptr, CLSCTX_ALL, IID_IKdTestCounter,
                                 object.ReleaseAndGetVoidAddressOf());
       }},
  };
}

inline LONG LiveObjects(IKdTestCounter* counter) {
  LONG count = -1;
  EXPECT_EQ(counter->LiveObjects(&count), S_OK);
  return count;
}

// An object whose lifetime the test owns: Release never deletes it, so the
// test can read the count of references that others hold.
class CountedObject final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 1 && onLastForeignRelease) onLastForeignRelease();
    return left;
  }

  // References beyond the test's own.
  ULONG ForeignReferences() const { return references_ - 1; }

  // Runs when the references others held are all given back.
  std::function<void()> onLastForeignRelease;

 private:
  std::atomic<ULONG> references_{1};
};

// A class object that records what CreateInstance was given and answers with
// its one product object, or with a chosen failure.
class RecordingFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    ++calls;
    {
      std::lock_guard lock(mutex_);
      lastOuter_ = outer;
      lastIid_ = riid;
    }
    if (FAILED(failure)) {
      // A careless server may leave garbage behind; the runtime clears it.
      *ppv = reinterpret_cast<void*>(0x1);
      return failure;
    }
    return product.QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  ULONG ForeignReferences() const { return references_ - 1; }

  IUnknown* LastOuter() const {
    std::lock_guard lock(mutex_);
    return lastOuter_;
  }
  IID LastIid() const {
    std::lock_guard lock(mutex_);
    return lastIid_;
  }

  CountedObject product;
  HRESULT failure = S_OK;
  std::atomic<int> calls{0};

 private:
  std::atomic<ULONG> references_{1};
  mutable std::mutex mutex_;
  IUnknown* lastOuter_ = nullptr;
  IID lastIid_ = GUID_NULL;
};

}  // namespace comrt_test
