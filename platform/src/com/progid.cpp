// Programmatic identifiers: CLSIDFromProgID, ProgIDFromCLSID; and OleRun.
#include <cstring>
#include <optional>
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

std::optional<CLSID> ClassOfProgId(std::u16string_view progId) {
  if (!IsProgIdName(progId)) return std::nullopt;
  const std::optional<std::u16string> text =
      kd::com::ReadClassesRootDefault(std::u16string(progId) + u"\\CLSID");
  CLSID clsid{};
  if (!text || FAILED(CLSIDFromString(text->c_str(), &clsid))) return std::nullopt;
  return clsid;
}

HRESULT ResolveProgId(std::u16string_view progId, CLSID* clsid) {
  if (!IsProgIdName(progId) || !kd::com::OpenClassesRootKey(progId)) return CO_E_CLASSSTRING;
  // A version-independent ProgID names its current version under CurVer.
  if (const auto current = kd::com::ReadClassesRootDefault(std::u16string(progId) + u"\\CurVer")) {
    if (const auto versioned = ClassOfProgId(*current)) {
      *clsid = *versioned;
      return S_OK;
    }
  }
  if (const auto own = ClassOfProgId(progId)) {
    *clsid = *own;
    return S_OK;
  }
  return CO_E_CLASSSTRING;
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
    const std::optional<std::u16string> text =
        kd::com::ReadClassesRootDefault(kd::com::ClassKeyPath(clsid, u"ProgID"));
    if (!text) return REGDB_E_CLASSNOTREG;
    const std::size_t bytes = (text->size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, text->c_str(), bytes);
    *progId = copy;
    return S_OK;
  });
}

HRESULT OleRun(IUnknown* unknown) {
  // In-process objects are always running.
  return unknown ? S_OK : E_INVALIDARG;
}
