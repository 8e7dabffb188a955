// A trace file read back through libxml2.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trace_test {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<XmlElement> children;
};

struct XmlDocument {
  bool wellFormed = false;
  std::string error;
  // The content of each processing instruction before the root, by target.
  std::map<std::string, std::string> instructions;
  XmlElement root;
};

XmlDocument ParseXml(std::string_view text);

// Every element named `name` below `element`, in document order.
std::vector<const XmlElement*> FindAll(const XmlElement& element, std::string_view name);

// The value of a pseudo-attribute of a processing instruction such as
// xml-stylesheet, with its entity and character references resolved.
std::string PseudoAttribute(std::string_view content, std::string_view name);

}  // namespace trace_test
