#include "com/keldarion_objects.h"

#include "com/object_forms.h"

namespace kd {

// The driver's tree makes its channels through this.
CRepCap* NewKeldarionChannelObject() { return com::CreateChannelObject<com::KeldarionChannelObject>(); }

}  // namespace kd

namespace kd::com {

HRESULT CreateKeldarion(IUnknown* outer, REFIID iid, void** out) {
  return CreateDriverObject<KeldarionObject>(outer, iid, out);
}

}  // namespace kd::com
