/* A trace listener for the Keldarion driver: an in-process COM server whose
 * class is listed in the trace-listener component category. While an
 * instrument traces (DriverSetup=Trace=true), the driver calls OnTraceEvent
 * on it with the record of each finished top-level call; this listener
 * appends the call's arguments and the record to the file that
 * KELDARION_TRACE_LISTENER_FILE names, else to standard error. What a
 * listener implements and when it is called: "Trace listeners" in the
 * driver's settings page, share/doc/keldarion/driver-settings.md of an
 * install (docs/driver-settings.md of the source tree).
 *
 * Against a driver installed under the prefix $prefix:
 *
 *   c++ -std=c++20 -shared -fPIC -o trace_listener.so trace_listener.cpp \
 *      -I"$prefix/include/keldarion" -L"$prefix/lib/keldarion" -lwinplatform \
 *      -Wl,-rpath,"$prefix/lib/keldarion"
 *   "$prefix/bin/kdregsvr" trace_listener.so
 *
 * From then on every Initialize of the driver makes one instance of the
 * class; `kdregsvr /u trace_listener.so` removes it. */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "keldarion_ids.h"
#include "platform/kernel.h"
#include "platform/oaidl.h"
#include "platform/registry.h"
#include "platform/text.h"

// The four exports of an in-process server.
KD_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);
KD_EXPORT HRESULT DllCanUnloadNow();
KD_EXPORT HRESULT DllRegisterServer();
KD_EXPORT HRESULT DllUnregisterServer();

namespace {

// {A8648EAA-A49C-45FF-A920-2ED6159C4C1F}: this listener's class. A listener
// of your own needs an identifier of its own.
constexpr CLSID CLSID_ExampleTraceListener{
    0xA8648EAA, 0xA49C, 0x45FF, {0xA9, 0x20, 0x2E, 0xD6, 0x15, 0x9C, 0x4C, 0x1F}};
constexpr std::u16string_view kOnTraceEvent = u"OnTraceEvent";
constexpr DISPID kOnTraceEventId = 1;

std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_serverLocks{0};

// ---- The event -------------------------------------------------------------------------

std::string ToUtf8(BSTR text) {
  const INT length = static_cast<INT>(SysStringLen(text));
  if (length == 0) return {};
  const INT bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

// The instances of several drivers may be called on several threads at once.
std::mutex g_outputMutex;

void AppendEvent(DWORD processId, BSTR identifier, LONG kind, BSTR record) {
  const std::string heading = "OnTraceEvent: process " + std::to_string(processId) + ", driver " +
                              ToUtf8(identifier) + ", kind " + std::to_string(kind) + "\n";
  // The record is a whole Method element, ending with CR LF.
  const std::string text = ToUtf8(record);
  const std::lock_guard lock(g_outputMutex);
  const char* path = std::getenv("KELDARION_TRACE_LISTENER_FILE");
  std::FILE* out = path && *path ? std::fopen(path, "ab") : stderr;
  if (!out) return;
  std::fwrite(heading.data(), 1, heading.size(), out);
  std::fwrite(text.data(), 1, text.size(), out);
  if (out != stderr) std::fclose(out);
}

// ---- The listener ------------------------------------------------------------------------

class TraceListener final : public IDispatch {
 public:
  TraceListener() { ++g_objects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // No type information: the driver calls by name.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count != 1 || !names[0] || std::u16string_view(names[0]) != kOnTraceEvent) return DISP_E_UNKNOWNNAME;
    ids[0] = kOnTraceEventId;
    return S_OK;
  }

  // OnTraceEvent(processId As VT_UI4, identifier As VT_BSTR, kind As VT_I4,
  // record As VT_BSTR). The driver ignores the result.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT* argError) override {
    if (id != kOnTraceEventId || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params) return E_INVALIDARG;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (params->cArgs != 4 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
    // DISPPARAMS holds the arguments last to first: rgvarg[3] is the first.
    const VARIANT* args = params->rgvarg;
    constexpr VARTYPE kDeclared[] = {VT_UI4, VT_BSTR, VT_I4, VT_BSTR};
    for (UINT i = 0; i < 4; ++i) {
      if (args[3 - i].vt != kDeclared[i]) {
        if (argError) *argError = 3 - i;
        return DISP_E_TYPEMISMATCH;
      }
    }
    if (result) VariantInit(result);
    try {
      AppendEvent(args[3].ulVal, args[2].bstrVal, args[1].lVal, args[0].bstrVal);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  ~TraceListener() { --g_objects; }

  std::atomic<ULONG> references_{1};
};

class TraceListenerFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // One static object for the module's life.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    TraceListener* listener = new (std::nothrow) TraceListener;
    if (!listener) return E_OUTOFMEMORY;
    const HRESULT hr = listener->QueryInterface(iid, object);
    listener->Release();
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

TraceListenerFactory g_factory;

// ---- Registration ------------------------------------------------------------------------

std::u16string GuidText(REFGUID guid) {
  char16_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

std::u16string ClassKey() { return u"CLSID\\" + GuidText(CLSID_ExampleTraceListener); }

// The path this module was loaded from, which the registration names.
std::u16string OwnPath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&DllRegisterServer), &self))
    return {};
  char16_t path[4096];
  const DWORD length = GetModuleFileNameW(self, path, 4096);
  if (length == 0 || length >= 4096) return {};
  return std::u16string(path, length);
}

// Creates HKEY_CLASSES_ROOT\<keyPath> and sets its value `name` (null: the
// default value).
bool SetClassesValue(const std::u16string& keyPath, LPCWSTR name, std::u16string_view value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  const std::u16string text(value);
  const LONG status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_ExampleTraceListener) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

HRESULT DllCanUnloadNow() { return g_objects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE; }

// The class with its server, then its place in the category: a driver that
// looks at the category meanwhile never finds a class it cannot create.
HRESULT DllRegisterServer() {
  try {
    const std::u16string path = OwnPath();
    if (path.empty()) return SELFREG_E_CLASS;
    const std::u16string key = ClassKey();
    const bool registered =
        SetClassesValue(key, nullptr, u"Keldarion example trace listener") &&
        SetClassesValue(key + u"\\InprocServer32", nullptr, path) &&
        SetClassesValue(key + u"\\InprocServer32", u"ThreadingModel", u"Both") &&
        SetClassesValue(key + u"\\Implemented Categories\\" + GuidText(CATID_IviTraceListener), nullptr, u"");
    if (registered) return S_OK;
    DllUnregisterServer();
    return SELFREG_E_CLASS;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DllUnregisterServer() {
  try {
    const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey().c_str());
    // Not registered is fine: unregistering twice is no error.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
