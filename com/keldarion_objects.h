// The Keldarion driver object and its channel objects as COM classes: the
// driver and channel classes with every interface part of their maps.
#pragma once

#include "com/channel_object.h"
#include "com/driver_object.h"
#include "digitizer/keldarion_channel.h"
#include "digitizer/keldarion_driver.h"
#include "platform/windows.h"

namespace kd::com {

using KeldarionObject = DriverObject<Keldarion, KeldarionInterfaces>;
using KeldarionChannelObject = ChannelObject<KeldarionChannel>;

// A new driver object, as the class object's CreateInstance makes it:
// aggregated when `outer` is given, else plain; `out` gets `iid`.
HRESULT CreateKeldarion(IUnknown* outer, REFIID iid, void** out);

}  // namespace kd::com
