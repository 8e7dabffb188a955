// Where the method trace goes: the trace file's path and the stylesheet that
// the file refers to.
#pragma once

#include <string>
#include <string_view>

#include "platform/windows.h"

namespace kd {

// `name` with `extension` (".xml") added when its last component has none.
std::u16string WithDefaultExtension(std::u16string_view name, std::u16string_view extension);

// The file a TraceName names: ".xml" added when it has no extension, a
// relative name taken from the current directory.
HRESULT TraceFilePath(std::u16string_view traceName, std::u16string& path);

// "<identifier>_<YYYY-MM-DD_HH-MM-SS>.xml" in the current directory; an
// `attempt` above 1 adds "_<attempt>" before the extension, for a second
// trace started in the same second in the same folder.
HRESULT DefaultTraceFilePath(std::u16string_view identifier, const SYSTEMTIME& localTime,
                             unsigned attempt, std::u16string& path);

// The stylesheet that a TraceTransform setting stands for: empty means
// "trace.xslt", a bare file name (".xslt" added when it has no extension)
// lives in the IVI components folder of this module's company, and a name
// with a folder part is used as it is.
std::u16string ResolveTraceStylesheet(std::u16string_view traceTransform);

// <IviStandardRootDir>/Components/<CompanyName of this module>, or
// <IviStandardRootDir>/Components/Ardenvale when that folder does not exist.
std::u16string TraceStylesheetDirectory();

}  // namespace kd
