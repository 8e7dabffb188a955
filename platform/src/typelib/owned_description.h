// A type-library description that owns its data: what a description file
// holds once parsed, or a copy of the one a module publishes, so that the
// library served over it depends on neither the text nor the module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "description_source.h"

namespace kd::typelib {

struct OwnedRef {
  std::u16string name;
  GUID guid{};
  INT import = kKdLocalType;
};
struct OwnedParam {
  std::u16string name;
  KdParamDir dir = KdParamDir::In;
  VARTYPE vt = VT_EMPTY;
  WORD pointers = 0;
  OwnedRef ref;
};
struct OwnedMember {
  std::u16string name;
  MEMBERID id = 0;
  KdMemberKind kind = KdMemberKind::Method;
  std::vector<OwnedParam> params;
  std::u16string helpString;
  DWORD helpContext = 0;
};
struct OwnedConst {
  std::u16string name;
  LONG value = 0;
};
struct OwnedImpl {
  OwnedRef type;
  INT flags = 0;
};
struct OwnedType {
  TYPEKIND kind = TKIND_INTERFACE;
  std::u16string name;
  GUID guid{};
  WORD flags = 0;
  std::u16string helpString;
  DWORD helpContext = 0;
  std::vector<OwnedConst> constants;
  OwnedRef base;
  WORD baseSlots = 0;
  std::vector<OwnedMember> members;
  std::vector<OwnedImpl> implemented;
};
struct OwnedImport {
  std::u16string file;
  GUID libid{};
  WORD major = 0;
  WORD minor = 0;
};
struct OwnedModel {
  KdLibraryDesc library;  // its strings point into libraryText
  std::u16string libraryText[3];
  std::vector<OwnedImport> imports;
  std::vector<OwnedType> types;
};

// The description over `model`.
std::unique_ptr<DescriptionSource> OwnedDescription(OwnedModel model);

// A copy of `desc` with everything it points to.
OwnedModel CopyDescription(const KdTypeLibDesc& desc);

}  // namespace kd::typelib
