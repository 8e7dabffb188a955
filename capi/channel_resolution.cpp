#include "capi/channel_resolution.h"

#include <new>
#include <utility>

#include "capi/bridge.h"
#include "capi/status_codes.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"

namespace kd::capi {

ViStatus ResolveChannelInterfaces(ViSession vi, ViConstString selector, ChannelUse use, REFIID iid,
                                  std::vector<ComPtr<IUnknown>>* out) {
  out->clear();
  // The session comes first, also for a selector that names no channel; the
  // object found serves the first name, and each later name turns the
  // session into the object anew.
  ComPtr<IUnknown> driver;
  if (const ViStatus status = GetDriverUnknown(vi, &driver)) return status;
  return ForEachSelectedChannel(vi, selector, use, [&](std::u16string_view name) -> ViStatus {
    if (!driver) {
      if (const ViStatus status = GetDriverUnknown(vi, &driver)) return status;
    }
    const ComPtr<IUnknown> object = std::move(driver);
    ComPtr<IKeldarionChannels> channels;
    if (const HRESULT hr = object.As(&channels); FAILED(hr)) {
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
