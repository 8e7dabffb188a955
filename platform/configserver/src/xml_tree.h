// A bounded, plain element tree read from XML text with libxml2: elements
// with their attributes, their own character data and their line. Document
// type declarations and entity references are refused, nothing is fetched
// from the network, and the element count and depth are bounded while the
// text streams in, before anything large is built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kd::iviconfig {

struct XmlElement {
  std::string name;
  int line = 0;
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  std::string text;  // the character data directly inside, CDATA included
  std::vector<XmlElement> children;
};

struct XmlTreeLimits {
  std::size_t maxElements;
  std::size_t maxDepth;
};

// A fault in the text, with its line when libxml2 knows one (else 0).
struct XmlFault {
  int line = 0;
  std::string message;
};

// Text is taken as UTF-8 whatever the XML declaration says.
std::variant<XmlElement, XmlFault> ReadXmlTree(std::string_view text, const XmlTreeLimits& limits);

}  // namespace kd::iviconfig
