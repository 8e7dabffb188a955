/*
 * Implements the configuration store object. It holds the loaded content in a shared pointer
 * guarded by a mutex; Deserialize swaps in a whole new copy, and every reader takes a snapshot of
 * it. Lookups and collection getters pass that snapshot into the objects they hand out, so those
 * objects keep showing the content they came from after a later Deserialize. CreateConfigStore
 * starts a store with empty content and answers whichever interface the caller asks for.
 */
#include "config_store.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "collection.h"
#include "com_values.h"
#include "error_info.h"
#include "platform/com_boundary.h"
#include "iviconfig.h"
#include "module_lifetime.h"
#include "platform/comptr.h"
#include "platform/text.h"
#include "store_file.h"
#include "store_locations.h"
#include "store_objects.h"

namespace kd::iviconfig {
namespace {

// A null BSTR reads as empty text. The length comes from SysStringLen, so embedded nulls stay part
// of the name.
std::u16string_view ViewOf(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

class ConfigStore final : public ServerObject<ConfigStore, IIviConfigStore, ISupportErrorInfo> {
 public:
  explicit ConfigStore(StorePtr content) : content_(std::move(content)) {}

  // Only the store interface promises thread error information, matching the ReportError calls
  // below; any other IID gets S_FALSE.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_IIviConfigStore ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE get_ProcessDefaultLocation(BSTR* location) override {
    return Guarded([&] { return CopyText(ProcessDefaultLocation(), location); });
  }
  HRESULT STDMETHODCALLTYPE get_MasterLocation(BSTR* location) override {
    return Guarded([&] { return CopyText(MasterLocation(), location); });
  }

  HRESULT STDMETHODCALLTYPE Deserialize(BSTR location) override {
    return Guarded([&] {
      // The file is parsed into a separate Store before the lock is taken. A failed load therefore
      // leaves content_ as it was, and file I/O never holds the mutex.
      std::variant<Store, StoreLoadFailure> loaded = LoadStoreFile(ViewOf(location));
      if (const auto* failure = std::get_if<StoreLoadFailure>(&loaded))
        return ReportError(failure->hr, failure->description);
      auto content = std::make_shared<const Store>(std::move(std::get<Store>(loaded)));
      // Only the pointer swap is locked. Readers holding the previous snapshot keep it alive until
      // they release it.
      std::lock_guard lock(mutex_);
      content_ = std::move(content);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetDriverSession(BSTR name, IIviDriverSession** session) override {
    return Guarded([&] {
      if (!session) return E_POINTER;
      *session = nullptr;
      // Both loops search the same snapshot, so a concurrent Deserialize cannot mix two contents
      // in one lookup.
      const StorePtr content = Snapshot();
      const std::u16string_view wanted = ViewOf(name);
      // Logical names are searched first: if "DMM1" is both a logical name and a session name, the
      // logical name's session wins. logicalName.session is an index into driverSessions of the
      // same content.
      for (const LogicalName& logicalName : content->logicalNames)
        if (logicalName.name == wanted)
          return NewItemObject(content, content->driverSessions[logicalName.session], session);
      for (const DriverSession& driverSession : content->driverSessions)
        if (driverSession.name == wanted) return NewItemObject(content, driverSession, session);
      return ReportError(E_IVICONFIG_NOT_FOUND,
                         u"No logical name or driver session is named \"" + std::u16string(wanted) + u"\".");
    });
  }

  HRESULT STDMETHODCALLTYPE get_SoftwareModules(IIviSoftwareModuleCollection** modules) override {
    // The snapshot is passed along with the vector, so the collection keeps the content alive
    // while it holds a reference into it.
    const StorePtr content = Snapshot();
    return HandOutCollection<IIviSoftwareModule>(content, content->softwareModules, modules);
  }
  HRESULT STDMETHODCALLTYPE get_DriverSessions(IIviDriverSessionCollection** sessions) override {
    const StorePtr content = Snapshot();
    return HandOutCollection<IIviDriverSession>(content, content->driverSessions, sessions);
  }
  HRESULT STDMETHODCALLTYPE get_HardwareAssets(IIviHardwareAssetCollection** assets) override {
    const StorePtr content = Snapshot();
    return HandOutCollection<IIviHardwareAsset>(content, content->hardwareAssets, assets);
  }
  HRESULT STDMETHODCALLTYPE get_LogicalNames(IIviLogicalNameCollection** names) override {
    const StorePtr content = Snapshot();
    return HandOutCollection<IIviLogicalName>(content, content->logicalNames, names);
  }

 private:
  // The store is "Both"-threaded: Deserialize may replace the content while
  // another thread reads it, so readers work on a snapshot.
  StorePtr Snapshot() const {
    // Copying the pointer is the only step under the lock; the content itself is const and read
    // without it.
    std::lock_guard lock(mutex_);
    return content_;
  }

  mutable std::mutex mutex_;
  StorePtr content_;
};

}  // namespace

HRESULT CreateConfigStore(REFIID riid, void** ppv) {
  return Guarded([&] {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The new object's first reference lands in the ComPtr and is dropped on return. A
    // QueryInterface that fails with E_NOINTERFACE therefore destroys the object, and a successful
    // one leaves the caller's reference as the only one.
    ComPtr<IIviConfigStore> store;
    if (const HRESULT hr = HandOut<ConfigStore>(store.ReleaseAndGetAddressOf(), std::make_shared<const Store>());
        FAILED(hr))
      return hr;
    return store->QueryInterface(riid, ppv);
  });
}

}  // namespace kd::iviconfig
