// The printf- and scanf-like engines under the session's formatted writes,
// reads and queries: the format is cut into items by its grammar first (a
// format with any position that begins no item runs nothing), then each
// item's handler runs against the buffer and takes its arguments from one
// cursor, so a query can run its write format and then its read format on
// the same cursor.
#pragma once

#include "core/enum_formatter.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_args.h"
#include "platform/windows.h"

namespace kd {

// Runs the items until one fails; a warning does not stop the run.
// E_INVALIDARG without a buffer, format or cursor, S_OK for an empty format,
// E_UNEXPECTED for a format the grammar refuses, E_OUTOFMEMORY when memory
// runs out; else the status of the last item run. The caller flushes.
HRESULT PrintfCore(IIoBuffer* buffer, IEnumFormatter* formatter, const char* format, IoArgCursor* args);

// Runs the items while each returns S_IO_MORE_DATA: the result is
// S_IO_MORE_DATA when every item ran and the response goes on, S_OK when an
// item took the response's end (the items after it do not run and their
// targets stay untouched), or the first failure. Nothing is read past END.
HRESULT ScanfCore(IIoBuffer* buffer, IEnumFormatter* formatter, const char* format, IoArgCursor* args);

}  // namespace kd
