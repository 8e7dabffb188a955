// The form of an I/O resource descriptor, such as "PXI0::5::INSTR" or
// "TCPIP::box7::inst0::INSTR": an interface name of letters with an
// optional board number, then parts separated by "::", the last one
// "INSTR" (in any letter case). A part is one or more printable ASCII
// characters other than ":" and the blank; it may begin with an IPv6
// address in brackets ("[fe80::1]"), whose colons belong to it.
#pragma once

#include <string_view>

namespace kd {

// Whether `text` has that form. Runs in time linear in the text.
bool IsWellFormedResourceDescriptor(std::u16string_view text);

}  // namespace kd
