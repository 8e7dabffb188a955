// The escaping that keeps the method trace well-formed XML whatever the
// traced values hold.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/trace_text.h"

namespace kd {

// What comes before an attribute's value: a blank, the name and `="`, made
// when compiling from the name, so that a record copies it in one piece.
template <std::size_t N>
struct XmlAttributeLead {
  char text[N + 2];

  // `name`: a literal.
  consteval XmlAttributeLead(const char (&name)[N]) : text{} {
    text[0] = ' ';
    for (std::size_t i = 0; i + 1 < N; ++i) text[i + 1] = name[i];
    text[N] = '=';
    text[N + 1] = '"';
  }
  constexpr std::string_view View() const { return std::string_view(text, N + 2); }
  constexpr operator std::string_view() const { return View(); }
};

// Appends `value` (UTF-8) as the text of a double-quoted XML attribute value:
// & < > " become entity references; TAB, LF and CR become character
// references, so that a parser reads them back instead of normalising them
// to blanks; every other character that XML 1.0 does not allow (the other
// C0 controls, U+FFFE, U+FFFF) and every byte that is not part of valid
// UTF-8 becomes "?".
void AppendXmlAttributeValue(TraceText& out, std::string_view value);
// Appends ` name="value"`: the lead (an XmlAttributeLead), the value escaped
// as above and the closing double quote.
void AppendXmlAttribute(TraceText& out, std::string_view lead, std::string_view value);

}  // namespace kd
