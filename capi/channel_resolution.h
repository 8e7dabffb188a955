// Channel selectors turned into channel objects: each name is looked up in
// the driver's channel collection, through the session, in the selector's
// order.
#pragma once

#include <vector>

#include "Keldarion.h"
#include "capi/channel_selection.h"
#include "platform/comptr.h"

namespace kd::capi {

// Every channel the selector names, each as its interface `iid` (really a
// pointer of that interface). The session is checked first: one that gives
// no driver object fails with its status whatever the selector names. Stops
// at the first failure and returns it; `out` then holds the channels
// resolved before it, which callers do not use. A First use resolves every
// name too, and its callers take the first.
ViStatus ResolveChannelInterfaces(ViSession vi, ViConstString selector, ChannelUse use, REFIID iid,
                                  std::vector<ComPtr<IUnknown>>* out);

template <class Interface>
ViStatus ResolveChannelFaces(ViSession vi, ViConstString selector, ChannelUse use,
                             std::vector<ComPtr<Interface>>* out) {
  std::vector<ComPtr<IUnknown>> faces;
  const ViStatus status = ResolveChannelInterfaces(vi, selector, use, kd_uuidof<Interface>, &faces);
  out->clear();
  out->reserve(faces.size());
  for (ComPtr<IUnknown>& face : faces) out->push_back(ComPtr<Interface>::Attach(static_cast<Interface*>(face.Detach())));
  return status;
}

}  // namespace kd::capi
