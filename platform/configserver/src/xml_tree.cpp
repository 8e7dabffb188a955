#include "xml_tree.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/kernel.h"

namespace kd::iviconfig {
namespace {

struct ReaderDeleter {
  void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderDeleter>;

// No network, no entity substitution, no DTD loading, UTF-8 whatever the XML
// declaration claims, and no messages on stderr: faults come back through the
// error handler.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2 cleans up its process-wide state (its encoding handlers among
// them) in its own unload step. At the process's end that runs while other
// threads may still be inside a parse, which then uses what was freed. This
// library depends on libxml2, so its own unload step runs first: there it
// waits for the parses under way and holds back new ones for the little
// that is left of the process. Freed while the process goes on, it has no
// parse under way: each runs inside a call on one of its objects, which keep
// it loaded.
std::atomic<int> g_parses{0};
std::atomic<bool> g_processEnding{false};

class ParseUnderWay {
 public:
  ParseUnderWay() {
    g_parses.fetch_add(1);
    if (!g_processEnding.load()) return;
    g_parses.fetch_sub(1);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  ~ParseUnderWay() { g_parses.fetch_sub(1); }
  ParseUnderWay(const ParseUnderWay&) = delete;
  ParseUnderWay& operator=(const ParseUnderWay&) = delete;
};

[[gnu::destructor]] void AwaitParsesAtTheProcessEnd() {
  if (KdFreeingLibrary()) return;
  g_processEnding.store(true);
  while (g_parses.load() != 0) std::this_thread::yield();
}

void InitializeLibxml() {
  // xmlInitParser is not safe to race on its first call.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string TrimmedMessage(const char* message) {
  std::string text = message ? message : "malformed XML";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The first error libxml2 reports, and its code.
struct ParseError {
  XmlFault fault;
  int code = 0;
};

void RecordError(void* context, xmlError* error) {
  auto* first = static_cast<ParseError*>(context);
  if (!error || !first->fault.message.empty() || error->level < XML_ERR_ERROR) return;
  first->fault.line = error->line;
  first->fault.message = TrimmedMessage(error->message);
  first->code = error->code;
}

void IgnoreGenericError(void*, const char*, ...) {}

// libxml2 reports some faults (those of encoding conversion) without a parser
// context, to the thread's own handlers, which print on stderr by default.
// Catch them for the length of one read; the handlers are per thread.
class ThreadErrorCapture {
 public:
  explicit ThreadErrorCapture(ParseError& error)
      : structured_(xmlStructuredError),
        structuredContext_(xmlStructuredErrorContext),
        generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(&error, &RecordError);
    xmlSetGenericErrorFunc(nullptr, &IgnoreGenericError);
  }
  ThreadErrorCapture(const ThreadErrorCapture&) = delete;
  ThreadErrorCapture& operator=(const ThreadErrorCapture&) = delete;
  ~ThreadErrorCapture() {
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
    xmlSetGenericErrorFunc(genericContext_, generic_);
  }

 private:
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
  xmlGenericErrorFunc generic_;
  void* genericContext_;
};

// XML allows no U+0000, so a NUL byte means another encoding (UTF-16 or
// UTF-32), which libxml2 would otherwise detect and convert.
bool LooksLikeUtf8(std::string_view text) {
  const bool utf16Mark = text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE");
  return !utf16Mark && text.find('\0') == std::string_view::npos;
}

std::string ToString(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

class TreeBuilder {
 public:
  TreeBuilder(xmlTextReader* reader, const XmlTreeLimits& limits) : reader_(reader), limits_(limits) {}

  // One reader node. False with `fault` set ends the read.
  bool Take(int nodeType, XmlFault& fault) {
    switch (nodeType) {
      case XML_READER_TYPE_ELEMENT:
        return Open(fault);
      case XML_READER_TYPE_END_ELEMENT:
        Close();
        return true;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        if (!open_.empty()) {
          if (const xmlChar* value = xmlTextReaderConstValue(reader_))
            open_.back().text += reinterpret_cast<const char*>(value);
        }
        return true;
      case XML_READER_TYPE_DOCUMENT_TYPE:
        return Fail(fault, "document type declarations are not allowed");
      case XML_READER_TYPE_ENTITY_REFERENCE:
      case XML_READER_TYPE_ENTITY:
        return Fail(fault, "entity references are not allowed");
      default:  // comments, processing instructions
        return true;
    }
  }

  bool HasRoot() const { return root_.has_value(); }
  bool SawElement() const { return elements_ > 0; }
  XmlElement TakeRoot() { return std::move(*root_); }

 private:
  bool Open(XmlFault& fault) {
    if (++elements_ > limits_.maxElements)
      return Fail(fault, "more than " + std::to_string(limits_.maxElements) + " elements");
    if (open_.size() + 1 > limits_.maxDepth)
      return Fail(fault, "elements nested more than " + std::to_string(limits_.maxDepth) + " deep");
    XmlElement element;
    element.name = ToString(xmlTextReaderConstName(reader_));
    element.line = CurrentLine();
    const bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
    while (xmlTextReaderMoveToNextAttribute(reader_) == 1)
      element.attributes.emplace_back(ToString(xmlTextReaderConstName(reader_)),
                                      ToString(xmlTextReaderConstValue(reader_)));
    xmlTextReaderMoveToElement(reader_);
    open_.push_back(std::move(element));
    if (empty) Close();
    return true;
  }

  void Close() {
    if (open_.empty()) return;
    XmlElement done = std::move(open_.back());
    open_.pop_back();
    if (open_.empty())
      root_ = std::move(done);
    else
      open_.back().children.push_back(std::move(done));
  }

  int CurrentLine() {
    const xmlNode* node = xmlTextReaderCurrentNode(reader_);
    const long line = node ? xmlGetLineNo(node) : -1;
    if (line > 0 && line < INT_MAX) return static_cast<int>(line);
    return xmlTextReaderGetParserLineNumber(reader_);
  }

  bool Fail(XmlFault& fault, std::string message) {
    fault.line = CurrentLine();
    fault.message = std::move(message);
    return false;
  }

  xmlTextReader* reader_;
  XmlTreeLimits limits_;
  std::size_t elements_ = 0;
  std::vector<XmlElement> open_;
  std::optional<XmlElement> root_;
};

}  // namespace

std::variant<XmlElement, XmlFault> ReadXmlTree(std::string_view text, const XmlTreeLimits& limits) {
  const ParseUnderWay parse;
  InitializeLibxml();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return XmlFault{0, "the text is too large"};
  if (!LooksLikeUtf8(text)) return XmlFault{1, "the text is not UTF-8"};
  ParseError parseError;
  const ThreadErrorCapture capture(parseError);
  ReaderPtr reader(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                      kParseOptions));
  if (!reader) return XmlFault{0, "out of memory"};
  xmlTextReaderSetStructuredErrorHandler(reader.get(), &RecordError, &parseError);

  TreeBuilder builder(reader.get(), limits);
  XmlFault fault;
  int status;
  while ((status = xmlTextReaderRead(reader.get())) == 1) {
    if (!builder.Take(xmlTextReaderNodeType(reader.get()), fault)) return fault;
  }
  if (status < 0 || !parseError.fault.message.empty()) {
    // libxml2 calls a text of white space, comments and declarations only
    // "Extra content at the end of the document".
    if (parseError.code == XML_ERR_DOCUMENT_END && !builder.SawElement()) return XmlFault{0, "no root element"};
    if (parseError.fault.message.empty()) parseError.fault.message = "malformed XML";
    return parseError.fault;
  }
  if (!builder.HasRoot()) return XmlFault{0, "no root element"};
  return builder.TakeRoot();
}

}  // namespace kd::iviconfig
