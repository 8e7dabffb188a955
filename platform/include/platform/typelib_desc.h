// The static description of a type library. A module publishes one as the
// data symbol kKdTypeLibrarySymbol (type KdTypeLibDesc); LoadTypeLib on the
// module's path serves ITypeLib and ITypeInfo over it. Everything is plain
// data, so a description can be written as constexpr tables:
//
//   constexpr KdParamDesc kCountParams[] = {
//       {.name = u"Val", .dir = KdParamDir::OutRetval, .type = {.vt = VT_I4, .pointers = 1}}};
//   constexpr KdMemberDesc kChannelsMembers[] = {
//       {.name = u"Count", .id = 0x60010000, .kind = KdMemberKind::PropertyGet,
//        .params = kCountParams}};
//   ...
//   KD_EXPORT constexpr KdTypeLibDesc kd_type_library = {.library = {...}, .types = kTypes};
#pragma once

#include <span>
#include <string_view>

#include "platform/oaidl.h"

inline constexpr const char* kKdTypeLibrarySymbol = "kd_type_library";

// Names a type: one of this library's (import kKdLocalType), found by GUID
// when one is given and else by name, or a type of an imported library,
// found there by GUID.
inline constexpr INT kKdLocalType = -1;
struct KdTypeRef {
  std::u16string_view name;
  GUID guid{};
  INT import = kKdLocalType;  // index into KdTypeLibDesc::imports
};

// A parameter or result type: `vt` behind `pointers` levels of indirection
// (BSTR* is {VT_BSTR, 1}); VT_USERDEFINED names its type in `ref`.
struct KdTypeSpec {
  VARTYPE vt = VT_EMPTY;
  WORD pointers = 0;
  KdTypeRef ref{};
};

enum class KdParamDir { In, Out, InOut, OutRetval };

struct KdParamDesc {
  std::u16string_view name;
  KdParamDir dir = KdParamDir::In;
  KdTypeSpec type{};
};

enum class KdMemberKind { Method, PropertyGet, PropertyPut, PropertyPutRef };

// A member of an interface. Every member returns HRESULT.
struct KdMemberDesc {
  std::u16string_view name;
  MEMBERID id = 0;
  KdMemberKind kind = KdMemberKind::Method;
  std::span<const KdParamDesc> params{};
  std::u16string_view helpString{};
  DWORD helpContext = 0;
};

// A constant of an enumeration (type int).
struct KdConstDesc {
  std::u16string_view name;
  LONG value = 0;
};

// An interface that a coclass implements; flags are IMPLTYPEFLAG_*.
struct KdImplDesc {
  KdTypeRef type;
  INT flags = 0;
};

// One type description. `kind` decides which of the lists apply:
// TKIND_ENUM uses `constants`; TKIND_INTERFACE `base` and `members`;
// TKIND_COCLASS `implemented`. `flags` are TYPEFLAG_*.
struct KdTypeDesc {
  TYPEKIND kind = TKIND_INTERFACE;
  std::u16string_view name;
  GUID guid{};
  WORD flags = 0;
  std::u16string_view helpString{};
  DWORD helpContext = 0;
  std::span<const KdConstDesc> constants{};
  // An interface without a base (empty name) is a root like IUnknown.
  KdTypeRef base{};
  // Vtable slots that the base brings (IUnknown's three included). Needed
  // only when the base is an imported interface other than IUnknown or
  // IDispatch; otherwise it is worked out from the description.
  WORD baseSlots = 0;
  std::span<const KdMemberDesc> members{};
  std::span<const KdImplDesc> implemented{};
};

struct KdImportDesc {
  std::u16string_view file;
  GUID libid{};
  WORD major = 0;
  WORD minor = 0;
};

struct KdLibraryDesc {
  std::u16string_view name;
  GUID libid{};
  WORD major = 0;
  WORD minor = 0;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  WORD flags = 0;  // LIBFLAG_*
  std::u16string_view helpString{};
  std::u16string_view helpFile{};
  DWORD helpContext = 0;
};

struct KdTypeLibDesc {
  KdLibraryDesc library;
  std::span<const KdImportDesc> imports{};
  std::span<const KdTypeDesc> types{};  // in the library's order
};
