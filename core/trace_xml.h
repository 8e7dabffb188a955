// The escaping that keeps the method trace well-formed XML whatever the
// traced values hold.
#pragma once

#include <string>
#include <string_view>

namespace kd {

// Appends `value` (UTF-8) as the text of a double-quoted XML attribute value:
// & < > " become entity references; TAB, LF and CR become character
// references, so that a parser reads them back instead of normalising them
// to blanks; every other character that XML 1.0 does not allow (the other
// C0 controls, U+FFFE, U+FFFF) and every byte that is not part of valid
// UTF-8 becomes "?".
void AppendXmlAttributeValue(std::string& out, std::string_view value);

}  // namespace kd
