// Serves the driver class from the test process itself, as the registered
// driver module serves it to any other program.
#include "com/keldarion_objects.h"
#include "keldarion_ids.h"
#include "platform/com_object.h"
#include "platform/combase.h"

namespace {

class KeldarionClassObject final : public kd::ComObject<KeldarionClassObject, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    return kd::com::CreateKeldarion(outer, iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

class ClassRegistration {
 public:
  ClassRegistration() {
    CoRegisterClassObject(CLSID_Keldarion, &classObject_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
  }
  ~ClassRegistration() { CoRevokeClassObject(cookie_); }

 private:
  KeldarionClassObject classObject_;
  DWORD cookie_ = 0;
};

const ClassRegistration registration;

}  // namespace
