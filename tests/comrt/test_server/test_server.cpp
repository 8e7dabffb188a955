// The test COM server: a shared library with the four exports an in-process
// server has.
#include <atomic>
#include <string>
#include <string_view>

#include "platform/combase.h"
#include "platform/kernel.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "test_server.h"

// Declared before the anonymous namespace so OwnPath can take DllRegisterServer's address and
// DllRegisterServer can call DllUnregisterServer.
KD_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv);
KD_EXPORT HRESULT DllCanUnloadNow();
KD_EXPORT HRESULT DllRegisterServer();
KD_EXPORT HRESULT DllUnregisterServer();

namespace {

// Objects constructed and not yet destroyed; read by LiveObjects and by DllCanUnloadNow.
std::atomic<LONG> g_liveObjects{0};
// LockServer(TRUE) calls minus LockServer(FALSE) calls.
std::atomic<LONG> g_serverLocks{0};

class TestObject final : public IKdTestCounter {
 public:
  // Each construction is counted here; Release takes it back when the last reference goes.
  TestObject() { ++g_liveObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKdTestCounter) {
      *ppv = static_cast<IKdTestCounter*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Uses the result of the atomic decrement instead of a second read, so only the release that
    // reaches zero deletes the object.
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
      --g_liveObjects;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE LiveObjects(LONG* count) override {
    if (!count) return E_POINTER;
    *count = g_liveObjects;
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// A single static factory: AddRef and Release count nothing, so QueryInterface skips AddRef and no
// caller can destroy it.
class TestClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // The new object starts with one reference; a successful QueryInterface adds one and the Release
  // below drops the first, so the caller holds the only one (1, 2, then 1); on E_NOINTERFACE the
  // count goes from 1 to 0 and the object is deleted.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Aggregation is refused before any object is created.
    if (outer) return CLASS_E_NOAGGREGATION;
    TestObject* object = new (std::nothrow) TestObject;
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++g_serverLocks;
    else
      --g_serverLocks;
    return S_OK;
  }
};

// The object DllGetClassObject hands out for every request.
TestClassFactory g_factory;

// 39 characters hold the 38-character braced form plus its terminator.
std::u16string GuidText(REFGUID guid) {
  char16_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

std::u16string ClassKey() { return u"CLSID\\" + GuidText(CLSID_KdTestServer); }

// The path of this module, as the registry entry must name it.
std::u16string OwnPath() {
  // Finds the module that contains DllRegisterServer itself; the unchanged-refcount flag means the
  // handle needs no freeing.
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&DllRegisterServer), &self))
    return {};
  char16_t path[4096];
  const DWORD length = GetModuleFileNameW(self, path, 4096);
  // A length of 4096 means the name was cut short; an empty result makes DllRegisterServer fail
  // with SELFREG_E_CLASS.
  if (length == 0 || length >= 4096) return {};
  return std::u16string(path, length);
}

bool SetDefaultValue(const std::u16string& keyPath, std::u16string_view value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // Copied so the value written has a terminating nul behind it.
  const std::u16string text(value);
  const LONG status =
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only the one class is served; any other identifier is refused before the factory is touched.
  if (clsid != CLSID_KdTestServer) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

// Unloading is allowed only when no object is alive and no lock is held.
HRESULT DllCanUnloadNow() { return g_liveObjects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
  const std::u16string path = OwnPath();
  if (path.empty()) return SELFREG_E_CLASS;
  const std::u16string classKey = ClassKey();
  const std::u16string clsidText = GuidText(CLSID_KdTestServer);
  const std::u16string versioned = kKdTestServerProgId;
  const std::u16string independent = kKdTestServerIndependentProgId;
  // Each pair is written as a key's default value; CurVer links the version-independent ProgID to
  // the versioned one, which is the key that holds the CLSID.
  const struct {
    std::u16string key;
    std::u16string value;
  } entries[] = {
      {classKey, u"Keldarion test server"},
      {classKey + u"\\InprocServer32", path},
      {classKey + u"\\ProgID", versioned},
      {classKey + u"\\VersionIndependentProgID", independent},
      {classKey + u"\\Implemented Categories\\" + GuidText(CATID_KdTestServers), u""},
      {versioned + u"\\CLSID", clsidText},
      {independent + u"\\CLSID", clsidText},
      {independent + u"\\CurVer", versioned},
  };
  for (const auto& entry : entries) {
    // On the first failed write, everything is removed, including entries already written, so no
    // half registration is left behind.
    if (!SetDefaultValue(entry.key, entry.value)) {
      DllUnregisterServer();
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT DllUnregisterServer() {
  // Keys already gone are fine: unregistering twice is not an error.
  for (const std::u16string& key :
       {ClassKey(), std::u16string(kKdTestServerProgId), std::u16string(kKdTestServerIndependentProgId)}) {
    // Removes the key with all of its subkeys; a key that is not there reports
    // ERROR_FILE_NOT_FOUND, which is accepted.
    const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
  }
  return S_OK;
}
