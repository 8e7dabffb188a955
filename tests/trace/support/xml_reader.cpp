/*
 * Reads a trace file into a plain tree through libxml2. ParseXml parses the text with no network
 * access and no printed diagnostics. It keeps the top-level processing instructions by target and
 * converts the root element recursively into XmlElement values. Only element children are kept, so
 * text and whitespace between records are dropped. FindAll walks that tree depth first.
 * PseudoAttribute pulls one name="value" out of an instruction's raw content and decodes its
 * references itself.
 */
#include "xml_reader.h"

#include <cstdlib>

namespace trace_test {

namespace {

// Null becomes an empty string, as for an attribute value that has no nodes.
std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

XmlElement Convert(xmlNode* node) {
  XmlElement element;
  element.name = Text(node->name);
  for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
    // The 1 substitutes entities as the value nodes are joined, so &amp; reads back as &; the
    // returned copy is ours to free.
    xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
    element.attributes[Text(attribute->name)] = Text(value);
    xmlFree(value);
  }
  // Only element nodes are kept, so text, comments and the whitespace between records are skipped.
  for (xmlNode* child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) element.children.push_back(Convert(child));
  return element;
}

void Collect(const XmlElement& element, std::string_view name, std::vector<const XmlElement*>& out) {
  for (const XmlElement& child : element.children) {
    // A match is added before its descendants are searched, which gives document order; matches
    // nested inside a match are found too.
    if (child.name == name) out.push_back(&child);
    Collect(child, name, out);
  }
}

// Encodes one code point as UTF-8; for example, 0xE9 gives C3 A9, and 0x1F600 gives F0 9F 98 80.
void AppendUtf8(std::string& out, unsigned long codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

XmlDocument ParseXml(std::string_view text) {
  XmlDocument result;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "trace.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      &xmlFreeDoc);
  // A failed parse leaves wellFormed false and carries libxml2's last message, or "unknown error"
  // when there is none.
  if (!doc) {
    const xmlError* error = xmlGetLastError();
    result.error = error && error->message ? error->message : "unknown error";
    return result;
  }
  // Every top-level processing instruction is kept by target, whether it comes before or after the
  // root.
  for (xmlNode* node = doc->children; node; node = node->next) {
    if (node->type == XML_PI_NODE) result.instructions[Text(node->name)] = Text(node->content);
    if (node->type == XML_ELEMENT_NODE) result.root = Convert(node);
  }
  result.wellFormed = true;
  return result;
}

std::vector<const XmlElement*> FindAll(const XmlElement& element, std::string_view name) {
  std::vector<const XmlElement*> found;
  Collect(element, name, found);
  return found;
}

std::string PseudoAttribute(std::string_view content, std::string_view name) {
  const std::string key = std::string(name) + "=\"";
  const std::size_t start = content.find(key);
  // A missing name gives "<missing>", so that a test can tell it from an empty value.
  if (start == std::string_view::npos) return "<missing>";
  // With no closing quote, end is npos and the substring runs to the end of the content.
  const std::size_t end = content.find('"', start + key.size());
  const std::string_view raw = content.substr(start + key.size(), end - start - key.size());
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      value += raw[i];
      continue;
    }
    const std::size_t semicolon = raw.find(';', i);
    const std::string_view reference = raw.substr(i + 1, semicolon - i - 1);
    if (reference == "amp") value += '&';
    else if (reference == "lt") value += '<';
    else if (reference == "gt") value += '>';
    else if (reference == "quot") value += '"';
    else if (reference == "apos") value += '\'';
    else if (reference.starts_with("#x")) AppendUtf8(value, std::strtoul(std::string(reference.substr(2)).c_str(), nullptr, 16));
    else if (reference.starts_with("#")) AppendUtf8(value, std::strtoul(std::string(reference.substr(1)).c_str(), nullptr, 10));
    else value += "<bad reference>";
    // Jumps to the semicolon; the loop's ++i then steps past it.
    i = semicolon;
  }
  return value;
}

}  // namespace trace_test
