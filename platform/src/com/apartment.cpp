// Per-thread apartment membership: CoInitializeEx, CoInitialize,
// CoUninitialize and CoGetApartmentType.
#include "apartment.h"

#include "platform/combase.h"

namespace kd::com {

[[gnu::visibility("hidden"), gnu::tls_model("initial-exec")]] constinit thread_local ThreadApartment t_apartment;

}  // namespace kd::com

namespace {

using kd::com::t_apartment;
using Model = kd::com::ApartmentModel;
using kd::com::ThreadApartment;

Model ModelOf(DWORD coInit) {
  return (coInit & COINIT_APARTMENTTHREADED) ? Model::SingleThreaded : Model::MultiThreaded;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID /*reserved*/, DWORD coInit) {
  ThreadApartment& apartment = t_apartment;
  const Model wanted = ModelOf(coInit);
  if (apartment.model == Model::None) {
    apartment.model = wanted;
    apartment.joins = 1;
    return S_OK;
  }
  // A refused change of model takes no count, so it needs no CoUninitialize.
  if (apartment.model != wanted) return RPC_E_CHANGED_MODE;
  ++apartment.joins;
  return S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  ThreadApartment& apartment = t_apartment;
  // An unmatched call is ignored, as on Windows.
  if (apartment.joins == 0) return;
  if (--apartment.joins == 0) apartment.model = Model::None;
}

HRESULT CoGetApartmentType(APTTYPE* type, APTTYPEQUALIFIER* qualifier) {
  if (!type || !qualifier) return E_INVALIDARG;
  *type = APTTYPE_CURRENT;
  *qualifier = APTTYPEQUALIFIER_NONE;
  switch (t_apartment.model) {
    case Model::None:
      return CO_E_NOTINITIALIZED;
    case Model::SingleThreaded:
      *type = APTTYPE_STA;
      return S_OK;
    case Model::MultiThreaded:
      *type = APTTYPE_MTA;
      return S_OK;
  }
  return E_UNEXPECTED;
}
