// Trace listeners that a test process serves itself: an IDispatch whose
// OnTraceEvent hands its arguments to the test, and a class served through
// the COM runtime and listed in the trace-listener category of the test's
// registry for the scope's life.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "keldarion_ids.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/oaidl.h"
#include "platform/registry.h"

namespace kd_test {

// One OnTraceEvent call as the listener received it.
struct TraceEvent {
  std::vector<VARTYPE> types;  // of the four arguments, in declared order
  DWORD processId = 0;
  std::u16string identifier;
  LONG kind = 0;
  std::u16string text;
};

// What a listener does with an event; its result is the call's.
using TraceEventHandler = std::function<HRESULT(const TraceEvent&)>;

class TraceListenerObject final : public IDispatch {
 public:
  static constexpr DISPID kOnTraceEvent = 7;

  explicit TraceListenerObject(TraceEventHandler handler) : handler_(std::move(handler)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --refs_;
    if (count == 0) delete this;
    return count;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || std::u16string_view(names[0]) != u"OnTraceEvent") return DISP_E_UNKNOWNNAME;
    ids[0] = kOnTraceEvent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (id != kOnTraceEvent || flags != DISPATCH_METHOD || params->cArgs != 4) return DISP_E_MEMBERNOTFOUND;
    // The arguments arrive last to first.
    const VARIANT* args = params->rgvarg;
    const TraceEvent event{{args[3].vt, args[2].vt, args[1].vt, args[0].vt},
                           args[3].ulVal,
                           std::u16string(args[2].bstrVal, SysStringLen(args[2].bstrVal)),
                           args[1].lVal,
                           std::u16string(args[0].bstrVal, SysStringLen(args[0].bstrVal))};
    return handler_(event);
  }

 private:
  ~TraceListenerObject() = default;

  std::atomic<ULONG> refs_{0};
  TraceEventHandler handler_;
};

// Serves `clsid` from this process, each instance made by `make`, and lists
// it in the trace-listener category; revoked at the end of the scope.
class ServedTraceListener {
 public:
  using Maker = std::function<ComPtr<IUnknown>()>;

  ServedTraceListener(REFCLSID clsid, Maker make) : factory_(std::move(make)) {
    EXPECT_EQ(CoRegisterClassObject(clsid, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_), S_OK);
    ListInCategory(clsid);
  }
  ServedTraceListener(REFCLSID clsid, TraceEventHandler handler)
      : ServedTraceListener(clsid, [handler = std::move(handler)] {
          return ComPtr<IUnknown>(static_cast<IDispatch*>(new TraceListenerObject(handler)));
        }) {}
  ~ServedTraceListener() { CoRevokeClassObject(cookie_); }
  ServedTraceListener(const ServedTraceListener&) = delete;
  ServedTraceListener& operator=(const ServedTraceListener&) = delete;

  // Lists a class in the category without serving it.
  static void ListInCategory(REFCLSID clsid) {
    const std::u16string path =
        u"CLSID\\" + GuidText(clsid) + u"\\Implemented Categories\\" + GuidText(CATID_IviTraceListener);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

 private:
  class Factory final : public IClassFactory {
   public:
    explicit Factory(Maker make) : make_(std::move(make)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      *object = nullptr;
      if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    // Lives as long as its registration.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
      if (outer) return CLASS_E_NOAGGREGATION;
      const ComPtr<IUnknown> made = make_();
      return made->QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

   private:
    Maker make_;
  };

  static std::u16string GuidText(REFGUID guid) {
    char16_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
  }

  Factory factory_;
  DWORD cookie_ = 0;
};

}  // namespace kd_test
