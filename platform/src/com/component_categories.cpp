// The standard component categories manager over the registry's
// CLSID\{clsid}\Implemented Categories\{catid} keys. Only
// EnumClassesOfCategories is served.
//
// Required categories are not looked at: a class is listed when it
// implements any of the categories asked for, whatever it requires.
#include "component_categories.h"

#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "clsid_enumerator.h"
#include "platform/com_boundary.h"
#include "platform/com_object.h"
#include "platform/library_static.h"
#include "platform/oleauto.h"
#include "registry_read.h"

namespace {

// A count of all ones asks for every registered class whatever it implements, and the implemented
// array is then not read.
constexpr ULONG kAnyCategory = static_cast<ULONG>(-1);

// Every well-formed class identifier under HKEY_CLASSES_ROOT\CLSID.
std::vector<CLSID> RegisteredClasses() {
  // The result is empty when the CLSID key cannot be opened, and an enumeration error other than
  // the end stops the listing with the classes found so far.
  std::vector<CLSID> classes;
  kd::com::RegKey root;
  if (kd::com::OpenClassesRootKey(u"CLSID", root) != ERROR_SUCCESS) return classes;
  for (DWORD index = 0;; ++index) {
    char16_t name[64];
    // The length is in characters and is set afresh on each round, since the enumeration call
    // overwrites it with the name's length.
    DWORD length = std::size(name);
    const LONG status =
        RegEnumKeyExW(root.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // A name too long for the buffer cannot be a class identifier.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    CLSID clsid{};
    // Subkeys whose names do not parse as class identifiers are left out.
    if (SUCCEEDED(CLSIDFromString(name, &clsid))) classes.push_back(clsid);
  }
  return classes;
}

// A class matches as soon as one of its Implemented Categories subkeys opens; only that the key
// exists is checked, and nothing under it is read.
bool ImplementsAny(REFCLSID clsid, std::span<const CATID> categories) {
  for (const CATID& category : categories) {
    const std::u16string path =
        kd::com::ClassKeyPath(clsid, u"Implemented Categories\\" + kd::com::GuidText(category));
    kd::com::RegKey key;
    if (kd::com::OpenClassesRootKey(path, key) == ERROR_SUCCESS) return true;
  }
  return false;
}

class StdComponentCategoriesMgr final : public ICatInformation {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return kd::QueryInterfaceOf<ICatInformation>(this, riid, ppv);
  }
  // Fixed counts, because the manager is one object for the whole library that Release never
  // frees.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE EnumClassesOfCategories(ULONG cImplemented, const CATID* implemented,
                                                    ULONG /*cRequired*/, const CATID* /*required*/,
                                                    IEnumCLSID** ppenum) override {
    return kd::Guarded([&] {
      if (!ppenum) return E_POINTER;
      *ppenum = nullptr;
      const bool anyCategory = cImplemented == kAnyCategory;
      // A null array or a zero count is refused unless every class is asked for.
      if (!anyCategory && (cImplemented == 0 || !implemented)) return E_INVALIDARG;
      std::vector<CLSID> matches;
      // Each registered class costs one key open per asked category until a match, so the work
      // grows with both numbers.
      for (const CLSID& clsid : RegisteredClasses()) {
        if (anyCategory || ImplementsAny(clsid, std::span(implemented, cImplemented)))
          matches.push_back(clsid);
      }
      // The matches are gathered before the enumerator exists, so later registry changes do not
      // show in it.
      return kd::com::CreateClsidEnumerator(std::move(matches), ppenum);
    });
  }

  // The remaining methods clear their out-parameter where they have one and report E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE EnumCategories(LCID, IEnumCATEGORYINFO** ppenum) override {
    if (ppenum) *ppenum = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCategoryDesc(REFCATID, LCID, LPWSTR* desc) override {
    if (desc) *desc = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsClassOfCategories(REFCLSID, ULONG, const CATID*, ULONG,
                                                const CATID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumImplCategoriesOfClass(REFCLSID, void** ppenum) override {
    if (ppenum) *ppenum = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumReqCategoriesOfClass(REFCLSID, void** ppenum) override {
    if (ppenum) *ppenum = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace

namespace kd::com {

ICatInformation& ComponentCategoriesManager() {
  // Built on the first call and shared by every later one.
  static LibraryStatic<StdComponentCategoriesMgr> manager;
  return manager.get();
}

}  // namespace kd::com
