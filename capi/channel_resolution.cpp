#include "capi/channel_resolution.h"

#include <new>

#include "capi/bridge.h"
#include "capi/status_codes.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"

namespace kd::capi {

ViStatus ResolveChannelInterfaces(ViSession vi, ViConstString selector, ChannelUse use, REFIID iid,
                                  std::vector<ComPtr<IUnknown>>* out) {
  out->clear();
  return ForEachSelectedChannel(vi, selector, use, [&](std::u16string_view name) -> ViStatus {
    // The session is turned into the object anew for each name.
    ComPtr<IUnknown> driver;
    if (const ViStatus status = GetDriverUnknown(vi, &driver)) return status;
    ComPtr<IKeldarionChannels> channels;
    if (const HRESULT hr = driver.As(&channels); FAILED(hr)) {
      return ReportComErrorWithoutInfo(vi, hr, KELDARION_ERROR_UNMAPPED_COM_STATUS);
    }
    const BStr text(name);
    if (text.IsNull()) throw std::bad_alloc();
    ComPtr<IKeldarionChannel> channel;
    if (const ViStatus status = ConvertComStatus(vi, channels->get_Item(text.Get(), channel.ReleaseAndGetAddressOf())))
      return status;
    ComPtr<IUnknown> face;
    const HRESULT hr = channel ? channel->QueryInterface(iid, face.ReleaseAndGetVoidAddressOf()) : E_POINTER;
    if (FAILED(hr)) return ReportComErrorWithoutInfo(vi, hr, KELDARION_ERROR_UNMAPPED_COM_STATUS);
    out->push_back(std::move(face));
    return VI_SUCCESS;
  });
}

}  // namespace kd::capi
