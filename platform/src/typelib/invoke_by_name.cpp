// KdInvokeByName: an outbound late-bound method call.
#include <string>
#include <vector>

#include "platform/com_boundary.h"
#include "platform/kernel.h"
#include "platform/oaidl.h"

namespace {

// Frees what the target put into the exception details.
struct ExceptionDetails {
  EXCEPINFO info{};
  ~ExceptionDetails() {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  }
};

}  // namespace

HRESULT KdInvokeByName(IDispatch* target, std::u16string_view name,
                       std::span<VARIANT> argsInCallerOrder, VARIANT* result) {
  if (!target) return E_POINTER;
  if (argsInCallerOrder.size() > 0xFFFFu) return E_INVALIDARG;
  return kd::Guarded([&] {
    std::u16string terminated(name);
    LPOLESTR names[] = {terminated.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (const HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
        FAILED(hr))
      return hr;
    // DISPPARAMS lists the arguments last to first. The copies are shallow:
    // the caller keeps owning what the arguments hold.
    std::vector<VARIANTARG> reversed(argsInCallerOrder.rbegin(), argsInCallerOrder.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    ExceptionDetails exception;
    UINT argError = 0;
    return target->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                          &exception.info, &argError);
  });
}
