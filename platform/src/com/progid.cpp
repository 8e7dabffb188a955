// Programmatic identifiers: CLSIDFromProgID, ProgIDFromCLSID; and OleRun.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/com_boundary.h"
#include "platform/combase.h"
#include "platform/oleauto.h"
#include "registry_read.h"

namespace {

// A ProgID names one key directly under HKEY_CLASSES_ROOT; a backslash
// would let the caller's text reach some other key.
bool IsProgIdName(std::u16string_view progId) {
  return !progId.empty() && progId.find(u'\\') == std::u16string_view::npos;
}

// The class a ProgID's own CLSID entry names; CO_E_CLASSSTRING when it
// names none.
HRESULT ClassOfProgId(std::u16string_view progId, CLSID* clsid) {
  if (!IsProgIdName(progId)) return CO_E_CLASSSTRING;
  std::u16string text;
  if (const LONG status = kd::com::ReadClassesRootDefault(std::u16string(progId) + u"\\CLSID", text);
      status != ERROR_SUCCESS)
    return kd::com::ReadFailure(status, CO_E_CLASSSTRING);
  CLSID found{};
  if (FAILED(CLSIDFromString(text.c_str(), &found))) return CO_E_CLASSSTRING;
  *clsid = found;
  return S_OK;
}

HRESULT ResolveProgId(std::u16string_view progId, CLSID* clsid) {
  if (!IsProgIdName(progId)) return CO_E_CLASSSTRING;
  kd::com::RegKey key;
  if (const LONG status = kd::com::OpenClassesRootKey(progId, key); status != ERROR_SUCCESS)
    return kd::com::ReadFailure(status, CO_E_CLASSSTRING);
  // A version-independent ProgID names its current version under CurVer.
  std::u16string current;
  const LONG status = kd::com::ReadClassesRootDefault(std::u16string(progId) + u"\\CurVer", current);
  if (status == ERROR_SUCCESS) {
    const HRESULT hr = ClassOfProgId(current, clsid);
    if (hr != CO_E_CLASSSTRING) return hr;
  } else if (status != ERROR_FILE_NOT_FOUND) {
    return kd::com::ReadFailure(status, CO_E_CLASSSTRING);
  }
  return ClassOfProgId(progId, clsid);
}

}  // namespace

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  return kd::Guarded([&] {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    // The braced form of a class identifier is accepted in place of a ProgID.
    if (progId[0] == u'{') return CLSIDFromString(progId, clsid);
    return ResolveProgId(progId, clsid);
  });
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  return kd::Guarded([&] {
    if (!progId) return E_POINTER;
    *progId = nullptr;
    std::u16string text;
    if (const LONG status = kd::com::ReadClassesRootDefault(kd::com::ClassKeyPath(clsid, u"ProgID"), text);
        status != ERROR_SUCCESS)
      return kd::com::ReadFailure(status, REGDB_E_CLASSNOTREG);
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), bytes);
    *progId = copy;
    return S_OK;
  });
}

HRESULT OleRun(IUnknown* unknown) {
  // In-process objects are always running.
  return unknown ? S_OK : E_INVALIDARG;
}
