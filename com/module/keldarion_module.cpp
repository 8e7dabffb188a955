#include "com/module/keldarion_module.h"

#include "com/module_lock.h"
#include "core/class_info.h"
#include "keldarion_ids.h"
#include "platform/com_boundary.h"
#include "platform/library_static.h"

namespace kd::com {

namespace {

// Built when the library is loaded, before DllMain runs, and destroyed when
// it is freed, after what the module made later; at the process's end it
// stays, as the other threads may still be inside the driver.
LibraryStatic<CKeldarionModule> g_module;

// The library's unload: FreeLibrary frees what the module holds; the
// process's end (after the program's statics and atexit handlers, which may
// still close drivers) leaves it to the threads still inside.
[[gnu::destructor]] void UnloadModule() { UnloadLibraryStatics(); }

}  // namespace

CKeldarionModule::CKeldarionModule() {
  if (FAILED(moduleLock_.Init()) || FAILED(AddTermFunc([] { DriverClassInfo().Release(); }))) {
    initFailed_ = true;
  }
}

CKeldarionModule::~CKeldarionModule() {
  for (auto step = termFuncs_.rbegin(); step != termFuncs_.rend(); ++step) (*step)();
  objects_.ReleaseClassObjects();
}

LONG CKeldarionModule::Lock() { return LockModule(); }

LONG CKeldarionModule::Unlock() { return UnlockModule(); }

LONG CKeldarionModule::GetLockCount() const { return ModuleLockCount(); }

HRESULT CKeldarionModule::AddTermFunc(void (*step)()) {
  return Guarded([&] {
    termFuncs_.push_back(step);
    return S_OK;
  });
}

HRESULT CKeldarionModule::AddCommonRGSReplacements(Replacements& replacements) const {
  return Guarded([&] {
    char16_t text[39];
    StringFromGUID2(APPID_Keldarion, text, 39);
    replacements.push_back({u"APPID", text});
    return S_OK;
  });
}

CKeldarionModule& Module() { return g_module.get(); }

}  // namespace kd::com
