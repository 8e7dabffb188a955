// Reading a type-library description: finding the types its references
// name, working out vtable layout, and checking that it is whole before a
// library is served over it (a description may come from a file).
#pragma once

#include <optional>

#include "platform/typelib_desc.h"

namespace kd::typelib {

// The index of the library's own type that `ref` names, if it is local and
// exists: by GUID when the reference has one, else by name.
std::optional<UINT> FindLocalType(const KdTypeLibDesc& desc, const KdTypeRef& ref);

// Vtable slots that come before an interface's own members. Only for a
// description that CheckDescription accepted.
UINT InheritedSlots(const KdTypeLibDesc& desc, UINT typeIndex);

// S_OK, or TYPE_E_UNSUPFORMAT when the description has a type of a kind that
// is not served, a reference that names nothing, an inheritance cycle, two
// types with one GUID, or counts that do not fit the Automation structures.
HRESULT CheckDescription(const KdTypeLibDesc& desc);

}  // namespace kd::typelib
