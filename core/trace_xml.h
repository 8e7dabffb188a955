// The escaping that keeps the method trace well-formed XML whatever the
// traced values hold.
#pragma once

#include <string_view>

#include "core/trace_text.h"

namespace kd {

// Appends `value` (UTF-8) as the text of a double-quoted XML attribute value:
// & < > " become entity references; TAB, LF and CR become character
// references, so that a parser reads them back instead of normalising them
// to blanks; every other character that XML 1.0 does not allow (the other
// C0 controls, U+FFFE, U+FFFF) and every byte that is not part of valid
// UTF-8 becomes "?".
void AppendXmlAttributeValue(TraceText& out, std::string_view value);
// Appends ` name="value"`: a blank, the name as it is, and the value escaped
// as above between double quotes.
void AppendXmlAttribute(TraceText& out, std::string_view name, std::string_view value);

}  // namespace kd
