// Type libraries that every system has registered, served when the
// registry does not name them: the standard OLE library, stdole2, which
// declares IUnknown and IDispatch, the bases that other libraries import.
#pragma once

#include <memory>

#include "description_source.h"

namespace kd::typelib {

// The built-in library of that identifier and a version that LoadRegTypeLib
// would take for the one asked (the same major, a minor not below it);
// null when there is none.
std::unique_ptr<DescriptionSource> BuiltinLibrary(REFGUID libid, WORD major, WORD minor);

}  // namespace kd::typelib
