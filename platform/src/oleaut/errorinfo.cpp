// The thread's COM error information: the error object that CreateErrorInfo
// makes, and the one-per-thread slot behind SetErrorInfo/GetErrorInfo.
#include <mutex>

#include "platform/bstr.h"
#include "platform/com_object.h"
#include "platform/comptr.h"
#include "platform/oleauto.h"

namespace {

class ErrorInfo final : public kd::ComObject<ErrorInfo, IErrorInfo, ICreateErrorInfo> {
 public:
  // IErrorInfo
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
    if (!pGUID) return E_INVALIDARG;
    const std::lock_guard lock(mutex_);
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) override { return CopyOut(source_, pBstrSource); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) override {
    return CopyOut(description_, pBstrDescription);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) override { return CopyOut(help_file_, pBstrHelpFile); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) override {
    if (!pdwHelpContext) return E_INVALIDARG;
    const std::lock_guard lock(mutex_);
    *pdwHelpContext = help_context_;
    return S_OK;
  }

  // ICreateErrorInfo
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
    const std::lock_guard lock(mutex_);
    guid_ = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) override { return Store(source_, szSource); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) override {
    return Store(description_, szDescription);
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) override { return Store(help_file_, szHelpFile); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override {
    const std::lock_guard lock(mutex_);
    help_context_ = dwHelpContext;
    return S_OK;
  }

 private:
  // A null text is kept as a null BSTR and handed back as one.
  HRESULT Store(BStr& field, LPCOLESTR text) {
    BStr copy = BStr::Attach(SysAllocString(text));
    if (text && copy.IsNull()) return E_OUTOFMEMORY;
    const std::lock_guard lock(mutex_);
    field = std::move(copy);
    return S_OK;
  }
  HRESULT CopyOut(const BStr& field, BSTR* out) const {
    if (!out) return E_INVALIDARG;
    const std::lock_guard lock(mutex_);
    return field.CopyTo(out);
  }

  // The object may be passed between threads once it is set on one.
  mutable std::mutex mutex_;
  GUID guid_{};
  BStr source_;
  BStr description_;
  BStr help_file_;
  DWORD help_context_ = 0;
};

// Released when its thread ends.
thread_local ComPtr<IErrorInfo> t_error_info;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  return kd::HandOut<ErrorInfo>(pperrinfo);
}

HRESULT SetErrorInfo(ULONG /*dwReserved*/, IErrorInfo* perrinfo) {
  // The previous object goes only after the slot holds the new one, in case
  // its release reaches back into this slot.
  ComPtr<IErrorInfo> previous = std::move(t_error_info);
  t_error_info = ComPtr<IErrorInfo>(perrinfo);
  return S_OK;
}

HRESULT GetErrorInfo(ULONG /*dwReserved*/, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = t_error_info.Detach();
  return *pperrinfo ? S_OK : S_FALSE;
}
