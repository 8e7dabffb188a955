/*
 * Serves a built-in description of the stdole 2.0 type library, covering IUnknown and IDispatch,
 * as constexpr static data. Parameter arrays feed member arrays, member arrays feed the type
 * array, and the types together with the library header form kStdOle. BuiltinLibrary checks a
 * requested library id and version against that header. On a match it wraps kStdOle in a
 * StaticSource, a DescriptionSource that refers to the data without copying it.
 */
#include "builtin_libraries.h"

namespace kd::typelib {
namespace {

// ---- stdole2: OLE Automation 2.0 -----------------------------------------------------------

constexpr GUID kStdOleLibId{0x00020430, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Records (GUID, DISPPARAMS, EXCEPINFO) are not described here; a pointer
// to one is described as a pointer to void.
constexpr KdTypeSpec kVoidPointer{.vt = VT_VOID, .pointers = 1};

// riid points to a GUID, which is a record, so it is typed as a void pointer. ppvObj receives an
// interface pointer through a second level of indirection.
constexpr KdParamDesc kQueryInterfaceParams[] = {
    {.name = u"riid", .dir = KdParamDir::In, .type = kVoidPointer},
    {.name = u"ppvObj", .dir = KdParamDir::Out, .type = {.vt = VT_VOID, .pointers = 2}},
};

// AddRef and Release return their count: the description gives every
// member an HRESULT result, the same 32 bits.
constexpr KdMemberDesc kUnknownMembers[] = {
    {.name = u"QueryInterface", .id = 0x60000000, .params = kQueryInterfaceParams},
    {.name = u"AddRef", .id = 0x60000001},
    {.name = u"Release", .id = 0x60000002},
};

// The type-info count comes back through a pointer to UINT.
constexpr KdParamDesc kGetTypeInfoCountParams[] = {
    {.name = u"pctinfo", .dir = KdParamDir::Out, .type = {.vt = VT_UINT, .pointers = 1}},
};
// Entries that give no .dir keep the struct's default direction.
constexpr KdParamDesc kGetTypeInfoParams[] = {
    {.name = u"itinfo", .type = {.vt = VT_UINT}},
    {.name = u"lcid", .type = {.vt = VT_UI4}},
    {.name = u"pptinfo", .dir = KdParamDir::Out, .type = {.vt = VT_VOID, .pointers = 2}},
};
constexpr KdParamDesc kGetIDsOfNamesParams[] = {
    {.name = u"riid", .type = kVoidPointer},
    {.name = u"rgszNames", .type = {.vt = VT_I1, .pointers = 2}},
    {.name = u"cNames", .type = {.vt = VT_UINT}},
    {.name = u"lcid", .type = {.vt = VT_UI4}},
    {.name = u"rgdispid", .dir = KdParamDir::Out, .type = {.vt = VT_I4, .pointers = 1}},
};
// pdispparams and pexcepinfo point to records, so they are void pointers. The result comes back
// through a pointer to VARIANT.
constexpr KdParamDesc kInvokeParams[] = {
    {.name = u"dispidMember", .type = {.vt = VT_I4}},
    {.name = u"riid", .type = kVoidPointer},
    {.name = u"lcid", .type = {.vt = VT_UI4}},
    {.name = u"wFlags", .type = {.vt = VT_UI2}},
    {.name = u"pdispparams", .type = kVoidPointer},
    {.name = u"pvarResult", .dir = KdParamDir::Out, .type = {.vt = VT_VARIANT, .pointers = 1}},
    {.name = u"pexcepinfo", .dir = KdParamDir::Out, .type = kVoidPointer},
    {.name = u"puArgErr", .dir = KdParamDir::Out, .type = {.vt = VT_UINT, .pointers = 1}},
};
constexpr KdMemberDesc kDispatchMembers[] = {
    {.name = u"GetTypeInfoCount", .id = 0x60010000, .params = kGetTypeInfoCountParams},
    {.name = u"GetTypeInfo", .id = 0x60010001, .params = kGetTypeInfoParams},
    {.name = u"GetIDsOfNames", .id = 0x60010002, .params = kGetIDsOfNamesParams},
    {.name = u"Invoke", .id = 0x60010003, .params = kInvokeParams},
};

// IDispatch names its base by both name and GUID, and both interfaces carry TYPEFLAG_FHIDDEN.
constexpr KdTypeDesc kStdOleTypes[] = {
    {.kind = TKIND_INTERFACE, .name = u"IUnknown", .guid = IID_IUnknown, .flags = TYPEFLAG_FHIDDEN,
     .members = kUnknownMembers},
    {.kind = TKIND_INTERFACE,
     .name = u"IDispatch",
     .guid = IID_IDispatch,
     .flags = TYPEFLAG_FHIDDEN,
     .base = {.name = u"IUnknown", .guid = IID_IUnknown},
     .members = kDispatchMembers},
};

// The library header that BuiltinLibrary compares requests against; its libid, major and minor
// decide which requests match.
constexpr KdTypeLibDesc kStdOle = {
    .library = {.name = u"stdole",
                .libid = kStdOleLibId,
                .major = 2,
                .minor = 0,
                .lcid = 0,
                .syskind = SYS_WIN32,
                .helpString = u"OLE Automation"},
    .types = kStdOleTypes,
};

// A description that is static data of this library.
class StaticSource final : public DescriptionSource {
 public:
  explicit StaticSource(const KdTypeLibDesc& desc) : desc_(desc) {}
  const KdTypeLibDesc& Description() const override { return desc_; }

 private:
  // Held by reference, not by copy, so the description must outlive the source. That holds for
  // kStdOle because it has static storage.
  const KdTypeLibDesc& desc_;
};

}  // namespace

std::unique_ptr<DescriptionSource> BuiltinLibrary(REFGUID libid, WORD major, WORD minor) {
  const KdLibraryDesc& library = kStdOle.library;
  // A request matches only with the same libid and the same major version, and the requested minor
  // acts as a minimum. With this header's minor of 0, a request for 2.0 succeeds, while one for
  // 2.1 or 3.0 returns null.
  if (libid != library.libid || major != library.major || minor > library.minor) return nullptr;
  // The caller owns the returned source, while the data it refers to is shared by every source
  // handed out.
  return std::make_unique<StaticSource>(kStdOle);
}

}  // namespace kd::typelib
