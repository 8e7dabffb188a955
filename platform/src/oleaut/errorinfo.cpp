// The thread's COM error information: the error object that CreateErrorInfo
// makes, and the one-per-thread slot behind SetErrorInfo/GetErrorInfo.
#include <mutex>
#include <utility>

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

// The thread's slot, read by every COM call of the driver (each clears it):
// a plain pointer in the thread's block, so that clearing an empty slot is
// one read. This library is loaded with the program, so the initial-exec
// model holds. The slot owns one reference.
[[gnu::tls_model("initial-exec")]] constinit thread_local IErrorInfo* t_errorInfo = nullptr;

// Makes sure that what the slot holds is released when its thread ends;
// called whenever the thread fills the slot.
void ReleaseSlotAtThreadEnd() {
  struct SlotRelease {
    ~SlotRelease() {
      if (IErrorInfo* const info = std::exchange(t_errorInfo, nullptr)) info->Release();
    }
  };
  thread_local const SlotRelease release;
  static_cast<void>(release);
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  return kd::HandOut<ErrorInfo>(pperrinfo);
}

HRESULT SetErrorInfo(ULONG /*dwReserved*/, IErrorInfo* perrinfo) {
  if (!perrinfo && !t_errorInfo) return S_OK;
  if (perrinfo) {
    ReleaseSlotAtThreadEnd();
    perrinfo->AddRef();
  }
  // The previous object goes only after the slot holds the new one, in case
  // its release reaches back into this slot.
  const ComPtr<IErrorInfo> previous = ComPtr<IErrorInfo>::Attach(std::exchange(t_errorInfo, perrinfo));
  return S_OK;
}

HRESULT GetErrorInfo(ULONG /*dwReserved*/, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = std::exchange(t_errorInfo, nullptr);
  return *pperrinfo ? S_OK : S_FALSE;
}
