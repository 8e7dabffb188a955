#include "core/trace_listeners.h"

#include <array>
#include <new>

#include "keldarion_ids.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/text.h"

namespace kd {

namespace {

constexpr ULONG kBatchSize = 64;

// Set while this thread tells listeners about a record. A listener that
// calls a driver would otherwise be told about its own call, and call
// again, without end.
constinit thread_local bool t_firing = false;

class FiringScope {
 public:
  FiringScope() { t_firing = true; }
  ~FiringScope() { t_firing = false; }
  FiringScope(const FiringScope&) = delete;
  FiringScope& operator=(const FiringScope&) = delete;
};

// Takes the thread's error information aside for the life of the scope.
class SavedErrorInfo {
 public:
  SavedErrorInfo() { GetErrorInfo(0, saved_.ReleaseAndGetAddressOf()); }
  ~SavedErrorInfo() { SetErrorInfo(0, saved_.Get()); }
  SavedErrorInfo(const SavedErrorInfo&) = delete;
  SavedErrorInfo& operator=(const SavedErrorInfo&) = delete;

 private:
  ComPtr<IErrorInfo> saved_;
};

ComPtr<IDispatch> CreateListener(REFCLSID clsid) {
  ComPtr<IUnknown> instance;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                              instance.ReleaseAndGetVoidAddressOf())) ||
      !instance)
    return {};
  ComPtr<IDispatch> dispatch;
  if (FAILED(instance.As(&dispatch))) return {};
  return dispatch;
}

}  // namespace

HRESULT TraceListeners::Load() {
  listeners_.clear();
  ComPtr<ICatInformation> categories;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL,
                                IID_ICatInformation, categories.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumCLSID> classes;
  hr = categories->EnumClassesOfCategories(1, &CATID_IviTraceListener, 0, nullptr,
                                           classes.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  if (!classes) return E_UNEXPECTED;

  std::array<CLSID, kBatchSize> batch{};
  for (;;) {
    ULONG fetched = 0;
    hr = classes->Next(kBatchSize, batch.data(), &fetched);
    if (FAILED(hr)) break;
    // The last batch comes with S_FALSE and may still hold classes.
    for (ULONG i = 0; i < fetched && i < kBatchSize; ++i) {
      if (ComPtr<IDispatch> listener = CreateListener(batch[i])) listeners_.push_back(std::move(listener));
    }
    if (hr != S_OK || fetched == 0) break;
  }
  return S_OK;
}

void TraceListeners::Fire(DWORD processId, std::u16string_view identifier, LONG kind,
                          std::string_view text) noexcept {
  if (listeners_.empty() || t_firing) return;
  const FiringScope firing;
  try {
    FireAll(processId, identifier, kind, text);
  } catch (const std::bad_alloc&) {
    // Listeners are told what can be told; the traced call goes on.
  }
}

void TraceListeners::FireAll(DWORD processId, std::u16string_view identifier, LONG kind,
                             std::string_view text) {
  const BStr identifierText(identifier);
  const BStr eventText(AnsiToWide(text));
  if (identifierText.IsNull() || eventText.IsNull()) return;

  const SavedErrorInfo savedErrorInfo;
  // A listener may call back into the driver and reach this list again, so
  // the call goes over a copy.
  const std::vector<ComPtr<IDispatch>> listeners = listeners_;
  for (const ComPtr<IDispatch>& listener : listeners) {
    std::array<VARIANT, 4> arguments{};
    for (VARIANT& argument : arguments) VariantInit(&argument);
    arguments[0].vt = VT_UI4;
    arguments[0].ulVal = processId;
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = identifierText.Get();
    arguments[2].vt = VT_I4;
    arguments[2].lVal = kind;
    arguments[3].vt = VT_BSTR;
    arguments[3].bstrVal = eventText.Get();
    KdInvokeByName(listener.Get(), u"OnTraceEvent", arguments, nullptr);
  }
}

}  // namespace kd
