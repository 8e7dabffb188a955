// The bodies of the members listed in not_supported_members.h: each reports
// message 9 for the current call and ignores its arguments.
#include "digitizer/keldarion_channel.h"
#include "digitizer/keldarion_driver.h"

namespace kd {

#define KD_DEFINE_DRIVER_NOT_SUPPORTED(operation, parameters) \
  HRESULT Keldarion::operation parameters { return ReportNotSupportedMember(*this); }
KD_KELDARION_NOT_SUPPORTED(KD_DEFINE_DRIVER_NOT_SUPPORTED)
#undef KD_DEFINE_DRIVER_NOT_SUPPORTED

#define KD_DEFINE_CHANNEL_NOT_SUPPORTED(operation, parameters) \
  HRESULT KeldarionChannel::operation parameters { return ReportNotSupportedMember(*this); }
KD_KELDARION_CHANNEL_NOT_SUPPORTED(KD_DEFINE_CHANNEL_NOT_SUPPORTED)
#undef KD_DEFINE_CHANNEL_NOT_SUPPORTED

}  // namespace kd
