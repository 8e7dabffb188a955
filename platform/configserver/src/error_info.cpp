#include "error_info.h"

#include <string>

#include "iviconfig.h"
#include "platform/comptr.h"
#include "platform/oleauto.h"

namespace kd::iviconfig {

HRESULT ReportError(HRESULT hr, std::u16string_view description) {
  // Stale information from an earlier call must not pass for this one's.
  SetErrorInfo(0, nullptr);
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) return hr;
  std::u16string source = u"IviConfigServer.IviConfigStore";
  std::u16string text(description);
  create->SetGUID(IID_IIviConfigStore);
  create->SetSource(source.data());
  create->SetDescription(text.data());
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  return hr;
}

}  // namespace kd::iviconfig
