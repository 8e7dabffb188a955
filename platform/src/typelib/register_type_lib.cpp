// RegisterTypeLib and UnRegisterTypeLib: the entries of typelib_keys.h.
#include <charconv>
#include <optional>
#include <string>

#include "platform/com_boundary.h"
#include "names.h"
#include "platform/comptr.h"
#include "typelib_keys.h"

namespace kd::typelib {
namespace {

// These are the marshaler class ids that MarshalerOf hands out. The first is for dispatch
// interfaces that are not dual; the second is for dual and Automation-marked interfaces.
inline constexpr CLSID kPSDispatch{0x00020420, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID kPSOAInterface{0x00020424, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Holds the library attributes Register needs, copied out so the TLIBATTR can be released at once.
struct LibraryIdentity {
  GUID libid;
  LCID lcid;
  SYSKIND syskind;
  WORD major;
  WORD minor;
  WORD flags;
};

HRESULT IdentityOf(ITypeLib& library, LibraryIdentity& out) {
  TLIBATTR* attr = nullptr;
  if (const HRESULT hr = library.GetLibAttr(&attr); FAILED(hr)) return hr;
  if (!attr) return E_UNEXPECTED;
  out = {attr->guid, attr->lcid, attr->syskind, attr->wMajorVerNum, attr->wMinorVerNum,
         attr->wLibFlags};
  library.ReleaseTLibAttr(attr);
  return S_OK;
}

// The interfaces that OLE Automation marshals, and with which marshaler:
// dispatch interfaces and interfaces marked for Automation. Others are
// left to their own proxies.
std::optional<CLSID> MarshalerOf(TYPEKIND kind, WORD flags) {
  // A dispatch interface with TYPEFLAG_FDUAL gets kPSOAInterface, and one without it gets
  // kPSDispatch. An interface with neither TYPEFLAG_FOLEAUTOMATION nor TYPEFLAG_FDUAL gets none
  // and is not registered.
  if (kind == TKIND_DISPATCH) return (flags & TYPEFLAG_FDUAL) ? kPSOAInterface : kPSDispatch;
  if (kind == TKIND_INTERFACE && (flags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL)))
    return kPSOAInterface;
  return std::nullopt;
}

struct MarshaledInterface {
  IID iid;
  CLSID marshaler;
  BStr name;
};

// The library's marshaled interfaces, or the failure that hid them.
HRESULT MarshaledInterfaces(ITypeLib& library, std::vector<MarshaledInterface>& out) {
  // Any failed call ends the walk with its result, leaving in out whatever entries were pushed
  // before it.
  const UINT count = library.GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    ComPtr<ITypeInfo> info;
    if (const HRESULT hr = library.GetTypeInfo(i, info.ReleaseAndGetAddressOf()); FAILED(hr))
      return hr;
    TYPEATTR* attr = nullptr;
    if (const HRESULT hr = info->GetTypeAttr(&attr); FAILED(hr)) return hr;
    if (!attr) return E_UNEXPECTED;
    // The IID is copied before ReleaseTypeAttr, since attr is not read afterwards.
    const IID iid = attr->guid;
    const auto marshaler = MarshalerOf(attr->typekind, attr->wTypeFlags);
    info->ReleaseTypeAttr(attr);
    if (!marshaler) continue;
    MarshaledInterface entry{iid, *marshaler, {}};
    // The interface's own name, read with MEMBERID_NIL, becomes the default value of its registry
    // key.
    if (const HRESULT hr = info->GetDocumentation(MEMBERID_NIL, entry.name.ReleaseAndGetAddressOf(),
                                                  nullptr, nullptr, nullptr);
        FAILED(hr))
      return hr;
    out.push_back(std::move(entry));
  }
  return S_OK;
}

std::u16string DecimalText(DWORD value) {
  // Ten characters hold any DWORD: the largest, 4294967295, has ten digits, so to_chars cannot run
  // out of room.
  char digits[10];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::u16string(digits, end);
}

std::u16string VersionKeyPath(REFGUID libid, WORD major, WORD minor) {
  return TypeLibKeyPath(libid) + u"\\" + VersionText(major, minor);
}

// Reads the identity, the documentation and the marshaled interfaces before writing anything, so a
// read failure leaves the registry unchanged. Writes stop at the first one that fails and report
// TYPE_E_REGISTRYACCESS; keys already written stay.
HRESULT Register(ITypeLib& library, std::u16string_view fullPath, const OLECHAR* helpDir) {
  LibraryIdentity id{};
  if (const HRESULT hr = IdentityOf(library, id); FAILED(hr)) return hr;
  BStr name, doc;
  if (const HRESULT hr = library.GetDocumentation(-1, name.ReleaseAndGetAddressOf(),
                                                  doc.ReleaseAndGetAddressOf(), nullptr, nullptr);
      FAILED(hr))
    return hr;
  std::vector<MarshaledInterface> interfaces;
  if (const HRESULT hr = MarshaledInterfaces(library, interfaces); FAILED(hr)) return hr;

  const std::u16string version = VersionText(id.major, id.minor);
  const std::u16string versionKey = VersionKeyPath(id.libid, id.major, id.minor);
  // The path sits under a key named by HexText(lcid) and then a key named for the syskind, so one
  // version can hold a path per locale and system.
  const std::u16string pathKey =
      versionKey + u"\\" + HexText(id.lcid) + u"\\" + std::u16string(SysKindName(id.syskind));
  // The disk-image flag describes the loaded copy, not the registration.
  const WORD flags = id.flags & ~LIBFLAG_FHASDISKIMAGE;
  // The version key's default value is the doc string, or the library name when the doc string is
  // empty. HELPDIR is written only when a help directory was passed.
  bool written = WriteString(versionKey, {}, doc.View().empty() ? name.View() : doc.View()) &&
                 WriteString(pathKey, {}, fullPath) &&
                 WriteString(versionKey + u"\\FLAGS", {}, DecimalText(flags));
  if (written && helpDir) written = WriteString(versionKey + u"\\HELPDIR", {}, helpDir);
  const std::u16string libidText = GuidText(id.libid);
  for (const MarshaledInterface& entry : interfaces) {
    if (!written) break;
    const std::u16string key = InterfaceKeyPath(entry.iid);
    const std::u16string marshaler = GuidText(entry.marshaler);
    // Each interface gets its name and the same marshaler under both ProxyStubClsid and
    // ProxyStubClsid32. It also gets a TypeLib key whose default names this library and whose
    // Version value holds its version.
    written = WriteString(key, {}, entry.name.View()) &&
              WriteString(key + u"\\ProxyStubClsid", {}, marshaler) &&
              WriteString(key + u"\\ProxyStubClsid32", {}, marshaler) &&
              WriteString(key + u"\\TypeLib", {}, libidText) &&
              WriteString(key + u"\\TypeLib", u"Version", version);
  }
  return written ? S_OK : TYPE_E_REGISTRYACCESS;
}

// An interface key is this library's when its TypeLib entry names it;
// another library that registered the same interface keeps it.
bool RegisteredBy(REFIID iid, REFGUID libid) {
  // A missing TypeLib entry, or one that does not parse as a GUID, counts as another library's, so
  // the key is kept.
  const auto text = ReadString(InterfaceKeyPath(iid) + u"\\TypeLib");
  GUID registered{};
  return text && SUCCEEDED(CLSIDFromString(text->c_str(), &registered)) && registered == libid;
}

// Removes one locale-and-syskind registration, then climbs the key tree, removing each parent left
// with nothing of its own. The deletion comes first in each &&, so every step runs even after an
// earlier one failed. Any failure gives TYPE_E_REGISTRYACCESS.
HRESULT Unregister(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  const std::u16string versionKey = VersionKeyPath(libid, major, minor);
  const std::u16string localeKey = versionKey + u"\\" + HexText(lcid);
  const std::u16string pathKey = localeKey + u"\\" + std::u16string(SysKindName(syskind));
  const auto path = ReadString(pathKey);
  if (!path) return TYPE_E_REGISTRYACCESS;

  // The interfaces to remove are those the library describes; a library
  // that no longer loads leaves them in place.
  std::vector<MarshaledInterface> interfaces;
  ComPtr<ITypeLib> library;
  // The result of MarshaledInterfaces is not checked, so a failure part way still removes the
  // interfaces listed before it.
  if (SUCCEEDED(LoadTypeLibEx(path->c_str(), REGKIND_NONE, library.ReleaseAndGetAddressOf())))
    MarshaledInterfaces(*library.Get(), interfaces);
  bool removed = true;
  for (const MarshaledInterface& entry : interfaces)
    if (RegisteredBy(entry.iid, libid)) removed = DeleteTree(InterfaceKeyPath(entry.iid)) && removed;

  removed = DeleteTree(pathKey) && removed;
  removed = DeleteIfNoSubkeys(localeKey) && removed;
  // FLAGS and HELPDIR belong to the version; it goes once no locale is left.
  bool localeLeft = false;
  // Names compare ignoring ASCII case. For example, subkeys FLAGS, HELPDIR and 9 keep the version,
  // while FLAGS and HELPDIR alone let it go.
  for (const std::u16string& name : SubkeyNames(versionKey))
    localeLeft |= !SameName(name, u"FLAGS") && !SameName(name, u"HELPDIR");
  if (!localeLeft) removed = DeleteTree(versionKey) && removed;
  // The library's key goes only when no version of it is left.
  removed = DeleteIfNoSubkeys(TypeLibKeyPath(libid)) && removed;
  return removed ? S_OK : TYPE_E_REGISTRYACCESS;
}

}  // namespace
}  // namespace kd::typelib

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  if (!ptlib || !fullPath) return E_INVALIDARG;
  return kd::Guarded(
      [&] { return kd::typelib::Register(*ptlib, std::u16string_view(fullPath), helpDir); });
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  return kd::Guarded(
      [&] { return kd::typelib::Unregister(libid, major, minor, lcid, syskind); });
}
