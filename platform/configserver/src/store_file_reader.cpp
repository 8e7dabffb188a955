/*
 * Parses the text of a store file into a Store. The XML is first read into an element tree under
 * element and depth limits; StoreReader then walks the tree from the root down, checking every
 * attribute, child and text against the format and filling the Store's collections. The walk stops
 * at the first problem, which is recorded as a StoreFileFault with the element's line and a
 * message. Software modules, hardware assets and driver sessions are indexed by name as they are
 * read, so later sections can refer to them by name while the Store holds positions instead.
 */
#include "store_file_reader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/text.h"
#include "store_limits.h"
#include "xml_tree.h"

namespace kd::iviconfig {
namespace {

// The root element's name and the only version attribute value accepted.
constexpr std::string_view kRootElement = "IviConfigurationStore";
constexpr std::string_view kFormatVersion = "1";

// Data component elements are named after their type.
struct DataComponentKind {
  std::string_view element;
  DataComponentType type;
};
// Element names are matched exactly and case-sensitively; FindDataComponentKind returns nullptr
// for any other name, and the caller reports it as an unknown element.
constexpr DataComponentKind kDataComponentKinds[] = {
    {"Boolean", DataComponentType::Boolean},     {"Integer", DataComponentType::Integer},
    {"Real", DataComponentType::Real},           {"String", DataComponentType::String},
    {"Structure", DataComponentType::Structure}, {"APIReference", DataComponentType::ApiReference},
};

const DataComponentKind* FindDataComponentKind(std::string_view element) {
  for (const DataComponentKind& kind : kDataComponentKinds)
    if (kind.element == element) return &kind;
  return nullptr;
}

// Exactly the four XML whitespace characters; other whitespace, such as a vertical tab, is not
// trimmed, so "1\v" fails to parse.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text made only of spaces becomes empty, which lets indentation between child elements pass
// NoText.
std::string_view TrimXmlSpace(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// File text quoted into a message, cut short so that a hostile name cannot
// flood the error description (never inside a UTF-8 sequence).
std::string Quote(std::string_view text) {
  // A text of up to 64 bytes is quoted whole; a longer one shows its first 64 bytes or fewer,
  // followed by "...". If byte 64 is a UTF-8 continuation byte (10xxxxxx), cut moves back to the
  // lead byte of that character, so the whole character is dropped rather than split.
  constexpr std::size_t kShown = 64;
  if (text.size() <= kShown) return std::string("\"").append(text).append("\"");
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string("\"").append(text.substr(0, cut)).append("...\"");
}

std::string Tag(std::string_view element) { return std::string("<").append(element).append(">"); }

// A leading '+' is accepted as from_chars does not; "+-1" stays an error.
std::string_view WithoutPlusSign(std::string_view text) {
  // "+5" becomes "5"; a lone "+" is kept (size 1) and fails; "+-1" is kept and from_chars fails at
  // the '+'; "++1" becomes "+1", which from_chars also rejects.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  return text;
}

std::optional<LONG> ParseInteger(std::string_view text) {
  // Whitespace is trimmed before the sign is looked at, so " +42 " parses as 42.
  text = WithoutPlusSign(TrimXmlSpace(text));
  LONG value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12abc" and "1.5" fail; a value outside LONG's range gives
  // result_out_of_range and fails too.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> ParseReal(std::string_view text) {
  text = WithoutPlusSign(TrimXmlSpace(text));
  double value = 0;
  // The general format accepts fixed and scientific forms ("0.5", "1e3") but not hexadecimal;
  // from_chars also accepts "inf" and "nan".
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The lexical forms of xs:boolean.
std::optional<bool> ParseBoolean(std::string_view text) {
  text = TrimXmlSpace(text);
  // Matching is case-sensitive: "True" and "yes" are refused.
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

// Names of one collection, to refuse duplicates and resolve references.
class NameIndex {
 public:
  // Add returns false and keeps the first index when the name is already present; Find compares
  // the converted UTF-16 text exactly.
  bool Add(const std::u16string& name, std::size_t index) { return indices_.emplace(name, index).second; }
  std::optional<std::size_t> Find(const std::u16string& name) const {
    const auto it = indices_.find(name);
    if (it == indices_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::u16string, std::size_t> indices_;
};

// Used once per document by ParseStoreText. Each check calls Fail and returns false, and every
// caller returns false at once, so the walk ends at the failure that fault_ describes.
class StoreReader {
 public:
  std::optional<StoreFileFault> Read(const XmlElement& root, Store& store) {
    ReadRoot(root, store);
    // On a fault, `store` may already be partly filled; ParseStoreText returns only the fault.
    return std::move(fault_);
  }

 private:
  // Always returns false, so checks can end with `return Fail(...)`; the message points at the
  // line of `at`.
  bool Fail(const XmlElement& at, std::string message) {
    fault_ = StoreFileFault{at.line, std::move(message)};
    return false;
  }

  // ---- Pieces every element uses ------------------------------------------------
  bool AllowAttributes(const XmlElement& e, std::initializer_list<std::string_view> allowed) {
    // An empty `allowed` list refuses any attribute; only the first unknown attribute is reported.
    for (const auto& attribute : e.attributes)
      if (std::find(allowed.begin(), allowed.end(), attribute.first) == allowed.end())
        return Fail(e, "unknown attribute " + Quote(attribute.first) + " on " + Tag(e.name));
    return true;
  }

  static const std::string* FindAttribute(const XmlElement& e, std::string_view name) {
    for (const auto& attribute : e.attributes)
      if (attribute.first == name) return &attribute.second;
    return nullptr;
  }

  // A missing attribute records the fault here, so callers only have to test for null.
  const std::string* RequiredAttribute(const XmlElement& e, std::string_view name) {
    const std::string* value = FindAttribute(e, name);
    if (!value) Fail(e, Tag(e.name) + " has no attribute \"" + std::string(name) + "\"");
    return value;
  }

  bool ToText(const XmlElement& e, std::string_view what, std::string_view utf8, std::size_t maxLength,
              std::u16string& out) {
    // The limit counts char16_t units of the converted text, not UTF-8 bytes.
    out = kd::AnsiToWide(utf8);
    if (out.size() > maxLength)
      return Fail(e, std::string(what) + " of " + Tag(e.name) + " is longer than " +
                         std::to_string(maxLength) + " characters");
    return true;
  }

  // A required, non-empty name-like attribute.
  bool ReadName(const XmlElement& e, std::string_view attribute, std::u16string& out) {
    const std::string* value = RequiredAttribute(e, attribute);
    if (!value) return false;
    // A name is kept as written and not trimmed, so " a" and "a" are different names; only a truly
    // empty value is refused.
    if (value->empty())
      return Fail(e, "attribute \"" + std::string(attribute) + "\" of " + Tag(e.name) + " is empty");
    return ToText(e, "attribute \"" + std::string(attribute) + "\"", *value, kMaxNameLength, out);
  }

  bool ReadOptionalText(const XmlElement& e, std::string_view attribute, std::size_t maxLength,
                        std::u16string& out) {
    // An absent attribute leaves `out` untouched; a present one may be empty.
    const std::string* value = FindAttribute(e, attribute);
    return !value || ToText(e, "attribute \"" + std::string(attribute) + "\"", *value, maxLength, out);
  }

  bool ReadOptionalBoolean(const XmlElement& e, std::string_view attribute, bool& out) {
    const std::string* value = FindAttribute(e, attribute);
    // An absent attribute leaves `out` as it was, which is how each session flag keeps its
    // default.
    if (!value) return true;
    const std::optional<bool> parsed = ParseBoolean(*value);
    if (!parsed)
      return Fail(e, "attribute \"" + std::string(attribute) + "\" of " + Tag(e.name) +
                         " is not a boolean (true, false, 1 or 0): " + Quote(*value));
    out = *parsed;
    return true;
  }

  bool ReadIntegerAttribute(const XmlElement& e, std::string_view attribute, LONG& out) {
    // Unlike the optional texts, integer attributes are all required; whitespace and a leading '+'
    // are allowed.
    const std::string* value = RequiredAttribute(e, attribute);
    if (!value) return false;
    const std::optional<LONG> parsed = ParseInteger(*value);
    if (!parsed)
      return Fail(e, "attribute \"" + std::string(attribute) + "\" of " + Tag(e.name) +
                         " is not a 32-bit integer: " + Quote(*value));
    out = *parsed;
    return true;
  }

  bool NoText(const XmlElement& e) {
    // Text of whitespace only counts as no text.
    if (!TrimXmlSpace(e.text).empty()) return Fail(e, "text is not allowed in " + Tag(e.name));
    return true;
  }

  bool NoChildren(const XmlElement& e) {
    // The fault points at the line of the first child, not the parent.
    if (!e.children.empty())
      return Fail(e.children.front(), "unknown element " + Tag(e.children.front().name) + " in " + Tag(e.name));
    return true;
  }

  bool UnknownChild(const XmlElement& parent, const XmlElement& child) {
    return Fail(child, "unknown element " + Tag(child.name) + " in " + Tag(parent.name));
  }

  bool OnlyOnce(const XmlElement*& slot, const XmlElement& child) {
    // `slot` is null until the first occurrence; the second occurrence fails at its own line.
    if (slot) return Fail(child, Tag(child.name) + " appears more than once");
    slot = &child;
    return true;
  }

  bool Unique(std::unordered_set<std::u16string>& names, const std::u16string& name, const XmlElement& e) {
    // Each caller owns its set, so names need to be unique only within that collection.
    if (!names.insert(name).second)
      return Fail(e, "duplicate name " + Quote(kd::WideToAnsi(name)) + " in " + Tag(e.name));
    return true;
  }

  // A container whose children are all `item` elements.
  template <class ReadItem>
  bool ReadList(const XmlElement& container, std::string_view item, ReadItem&& readItem) {
    // The container takes no attributes and no text; its children are read in document order and
    // the first failure ends the list. An empty container is valid.
    if (!AllowAttributes(container, {}) || !NoText(container)) return false;
    for (const XmlElement& child : container.children) {
      if (child.name != item) return UnknownChild(container, child);
      if (!readItem(child)) return false;
    }
    return true;
  }

  // ---- The store ----------------------------------------------------------------
  bool ReadRoot(const XmlElement& root, Store& store) {
    if (root.name != kRootElement)
      return Fail(root, "the root element is " + Tag(root.name) + ", not " + Tag(kRootElement));
    if (!AllowAttributes(root, {"version"}) || !NoText(root)) return false;
    const std::string* version = RequiredAttribute(root, "version");
    if (!version) return false;
    // The version is compared exactly, so "1.0" or " 1" is unsupported.
    if (*version != kFormatVersion) return Fail(root, "unsupported format version " + Quote(*version));

    const XmlElement* modules = nullptr;
    const XmlElement* assets = nullptr;
    const XmlElement* sessions = nullptr;
    const XmlElement* logicalNames = nullptr;
    // This pass only finds the sections, reading none of them; each of the four may appear at most
    // once, and any other child ends the read.
    for (const XmlElement& child : root.children) {
      const XmlElement** slot = child.name == "SoftwareModules"  ? &modules
                                : child.name == "HardwareAssets" ? &assets
                                : child.name == "DriverSessions" ? &sessions
                                : child.name == "LogicalNames"   ? &logicalNames
                                                                 : nullptr;
      if (!slot) return UnknownChild(root, child);
      if (!OnlyOnce(*slot, child)) return false;
    }
    // Sections may come in any order: each is read after those it refers to.
    return (!modules || ReadSoftwareModules(*modules, store)) &&
           (!assets || ReadHardwareAssets(*assets, store)) &&
           (!sessions || ReadDriverSessions(*sessions, store)) &&
           (!logicalNames || ReadLogicalNames(*logicalNames, store));
  }

  bool ReadSoftwareModules(const XmlElement& section, Store& store) {
    // A module's name enters the index before its children are read; because a failure ends the
    // whole read, the index always matches the position push_back gives the module.
    return ReadList(section, "SoftwareModule", [&](const XmlElement& e) {
      SoftwareModule module;
      if (!AllowAttributes(e, {"name"}) || !ReadName(e, "name", module.name) || !NoText(e)) return false;
      // The index is the module's future position, e.g. the third module gets 2.
      if (!moduleNames_.Add(module.name, store.softwareModules.size()))
        return Fail(e, "duplicate software module name " + Quote(kd::WideToAnsi(module.name)));
      const XmlElement* components = nullptr;
      const XmlElement* physicalNames = nullptr;
      for (const XmlElement& child : e.children) {
        const XmlElement** slot = child.name == "DataComponents"  ? &components
                                  : child.name == "PhysicalNames" ? &physicalNames
                                                                  : nullptr;
        if (!slot) return UnknownChild(e, child);
        if (!OnlyOnce(*slot, child)) return false;
      }
      // Data components are read before physical names, whatever their order in the file.
      if (components && !ReadDataComponentSection(*components, module.dataComponents)) return false;
      if (physicalNames && !ReadPhysicalNames(*physicalNames, module.physicalNames)) return false;
      store.softwareModules.push_back(std::move(module));
      return true;
    });
  }

  bool ReadPhysicalNames(const XmlElement& section, std::vector<PhysicalName>& out) {
    std::unordered_set<std::u16string> names;
    // Physical names need to be unique only within their own module; rcName is optional and may be
    // empty.
    return ReadList(section, "PhysicalName", [&](const XmlElement& e) {
      PhysicalName physical;
      if (!AllowAttributes(e, {"name", "rcName"}) || !ReadName(e, "name", physical.name) ||
          !ReadOptionalText(e, "rcName", kMaxNameLength, physical.rcName) || !NoText(e) ||
          !NoChildren(e) || !Unique(names, physical.name, e))
        return false;
      out.push_back(std::move(physical));
      return true;
    });
  }

  bool ReadHardwareAssets(const XmlElement& section, Store& store) {
    return ReadList(section, "HardwareAsset", [&](const XmlElement& e) {
      HardwareAsset asset;
      if (!AllowAttributes(e, {"name", "ioResourceDescriptor"}) || !ReadName(e, "name", asset.name) ||
          !ReadOptionalText(e, "ioResourceDescriptor", kMaxTextLength, asset.ioResourceDescriptor) ||
          !NoText(e) || !NoChildren(e))
        return false;
      // The duplicate check comes after all of the asset's attributes have been checked, so a bad
      // attribute is reported before a duplicate name.
      if (!assetNames_.Add(asset.name, store.hardwareAssets.size()))
        return Fail(e, "duplicate hardware asset name " + Quote(kd::WideToAnsi(asset.name)));
      store.hardwareAssets.push_back(std::move(asset));
      return true;
    });
  }

  bool ReadDriverSessions(const XmlElement& section, Store& store) {
    return ReadList(section, "DriverSession", [&](const XmlElement& e) {
      DriverSession session;
      if (!AllowAttributes(e, {"name", "softwareModule", "hardwareAsset", "cache", "interchangeCheck",
                               "queryInstrStatus", "rangeCheck", "recordCoercions", "simulate"}) ||
          !ReadName(e, "name", session.name) || !NoText(e))
        return false;
      if (!sessionNames_.Add(session.name, store.driverSessions.size()))
        return Fail(e, "duplicate driver session name " + Quote(kd::WideToAnsi(session.name)));
      // Both references resolve against indices that are complete by now, because ReadRoot reads
      // modules and assets before sessions.
      if (!ReadReference(e, "softwareModule", moduleNames_, session.softwareModule) ||
          !ReadReference(e, "hardwareAsset", assetNames_, session.hardwareAsset))
        return false;
      // The table binds each attribute to its session field, so one loop reads all six flags; each
      // flag that is absent keeps the DriverSession default.
      const struct {
        std::string_view attribute;
        bool& flag;
      } flags[] = {
          {"cache", session.cache},
          {"interchangeCheck", session.interchangeCheck},
          {"queryInstrStatus", session.queryInstrStatus},
          {"rangeCheck", session.rangeCheck},
          {"recordCoercions", session.recordCoercions},
          {"simulate", session.simulate},
      };
      for (const auto& flag : flags)
        if (!ReadOptionalBoolean(e, flag.attribute, flag.flag)) return false;

      const XmlElement* setup = nullptr;
      const XmlElement* virtualNames = nullptr;
      const XmlElement* components = nullptr;
      for (const XmlElement& child : e.children) {
        const XmlElement** slot = child.name == "DriverSetup"      ? &setup
                                  : child.name == "VirtualNames"   ? &virtualNames
                                  : child.name == "DataComponents" ? &components
                                                                   : nullptr;
        if (!slot) return UnknownChild(e, child);
        if (!OnlyOnce(*slot, child)) return false;
      }
      // The setup text is stored as written, with its whitespace untrimmed, and may be empty.
      if (setup && !(AllowAttributes(*setup, {}) && NoChildren(*setup) &&
                     ToText(*setup, "the text", setup->text, kMaxTextLength, session.driverSetup)))
        return false;
      if (virtualNames && !ReadVirtualNames(*virtualNames, session.virtualNames)) return false;
      if (components && !ReadDataComponentSection(*components, session.dataComponents)) return false;
      store.driverSessions.push_back(std::move(session));
      return true;
    });
  }

  bool ReadReference(const XmlElement& e, std::string_view attribute, const NameIndex& targets,
                     std::optional<std::size_t>& out) {
    // An absent reference leaves `out` as nullopt; a present one must be non-empty and must name
    // an indexed entry.
    if (!FindAttribute(e, attribute)) return true;
    std::u16string name;
    if (!ReadName(e, attribute, name)) return false;
    out = targets.Find(name);
    if (!out)
      return Fail(e, "attribute \"" + std::string(attribute) + "\" of " + Tag(e.name) +
                         " names nothing in the store: " + Quote(kd::WideToAnsi(name)));
    return true;
  }

  bool ReadVirtualNames(const XmlElement& section, std::vector<VirtualName>& out) {
    std::unordered_set<std::u16string> names;
    // The counter lives outside the lambda, so it totals all the virtual names of the session. An
    // entry with no ranges counts as one name, and each range adds max - min + 1; e.g. ranges 1..4
    // and 10..10 give 5.
    long long expandedNames = 0;  // what a driver will expand the session's names to
    return ReadList(section, "VirtualName", [&](const XmlElement& e) {
      VirtualName virtualName;
      if (!AllowAttributes(e, {"name", "mapTo"}) || !ReadName(e, "name", virtualName.name) ||
          !ReadName(e, "mapTo", virtualName.mapTo) || !NoText(e) || !Unique(names, virtualName.name, e))
        return false;
      if (e.children.empty()) ++expandedNames;
      for (const XmlElement& child : e.children) {
        if (child.name != "VirtualRange") return UnknownChild(e, child);
        VirtualRange range;
        if (!ReadVirtualRange(child, range)) return false;
        // The count is added in long long; each range is already bounded by kMaxNamesPerRange, so
        // the sum cannot overflow.
        expandedNames += static_cast<long long>(range.max) - range.min + 1;
        virtualName.ranges.push_back(range);
      }
      // The limit is checked after each entry, so the fault points at the entry that passes it.
      if (expandedNames > kMaxNamesPerSession)
        return Fail(e, "the virtual names of a driver session expand to more than " +
                           std::to_string(kMaxNamesPerSession) + " names");
      out.push_back(std::move(virtualName));
      return true;
    });
  }

  // Checked here so that a driver can expand a range without further checks.
  bool ReadVirtualRange(const XmlElement& e, VirtualRange& range) {
    // All three integers are required, and the range element may hold neither text nor children.
    if (!AllowAttributes(e, {"min", "max", "startingPhysicalIndex"}) || !NoText(e) || !NoChildren(e) ||
        !ReadIntegerAttribute(e, "min", range.min) || !ReadIntegerAttribute(e, "max", range.max) ||
        !ReadIntegerAttribute(e, "startingPhysicalIndex", range.startingPhysicalIndex))
      return false;
    if (range.min > range.max)
      return Fail(e, "virtual range min " + std::to_string(range.min) + " is greater than max " +
                         std::to_string(range.max));
    // Computed in long long because min -2147483648 with max 2147483647 gives a span of
    // 4294967295, beyond LONG; for min 1 and max 4 the span is 3, i.e. 4 names.
    const long long span = static_cast<long long>(range.max) - range.min;
    if (span + 1 > kMaxNamesPerRange)
      return Fail(e, "virtual range " + std::to_string(range.min) + ".." + std::to_string(range.max) +
                         " has more than " + std::to_string(kMaxNamesPerRange) + " names");
    // The sum is taken in long long, e.g. a start of 2147483640 with a span of 10 gives 2147483650
    // and fails.
    if (range.startingPhysicalIndex + span > INT32_MAX)
      return Fail(e, "the physical indices of virtual range " + std::to_string(range.min) + ".." +
                         std::to_string(range.max) + " pass 2147483647");
    return true;
  }

  bool ReadLogicalNames(const XmlElement& section, Store& store) {
    std::unordered_set<std::u16string> names;
    return ReadList(section, "LogicalName", [&](const XmlElement& e) {
      LogicalName logicalName;
      std::u16string session;
      if (!AllowAttributes(e, {"name", "session"}) || !ReadName(e, "name", logicalName.name) ||
          !ReadName(e, "session", session) || !NoText(e) || !NoChildren(e) ||
          !Unique(names, logicalName.name, e))
        return false;
      // Logical names resolve only against sessions, whose index is complete because ReadRoot
      // reads sessions first; the Store keeps the session's position, not its name.
      const std::optional<std::size_t> index = sessionNames_.Find(session);
      if (!index)
        return Fail(e, "logical name " + Quote(kd::WideToAnsi(logicalName.name)) +
                           " refers to no driver session: " + Quote(kd::WideToAnsi(session)));
      logicalName.session = *index;
      store.logicalNames.push_back(std::move(logicalName));
      return true;
    });
  }

  // ---- Data components ------------------------------------------------------------
  bool ReadDataComponentSection(const XmlElement& section, std::vector<DataComponent>& out) {
    // The section element takes no attributes and no text; its children are the components
    // themselves.
    return AllowAttributes(section, {}) && NoText(section) && ReadDataComponents(section, out);
  }

  // The children of <DataComponents> or of a <Structure>. Recursion is bounded
  // by the tree's depth limit.
  bool ReadDataComponents(const XmlElement& parent, std::vector<DataComponent>& out) {
    // Names are unique per level: the members of a Structure may reuse names used by its siblings
    // or its parent's siblings.
    std::unordered_set<std::u16string> names;
    for (const XmlElement& e : parent.children) {
      const DataComponentKind* kind = FindDataComponentKind(e.name);
      if (!kind) return UnknownChild(parent, e);
      DataComponent component;
      // The type comes from the element name, so a component has no type attribute; "name" is its
      // only attribute.
      component.type = kind->type;
      if (!AllowAttributes(e, {"name"}) || !ReadName(e, "name", component.name) ||
          !Unique(names, component.name, e) || !ReadDataComponentValue(e, component))
        return false;
      out.push_back(std::move(component));
    }
    return true;
  }

  bool ReadDataComponentValue(const XmlElement& e, DataComponent& component) {
    // A Structure holds nested components instead of text, read by the same routine.
    if (component.type == DataComponentType::Structure)
      return NoText(e) && ReadDataComponents(e, component.components);
    if (!NoChildren(e)) return false;
    // The scalar types take their value from the element text: Boolean, Integer and Real trim it,
    // while String keeps it whole, whitespace included.
    switch (component.type) {
      case DataComponentType::Boolean:
        if (const std::optional<bool> value = ParseBoolean(e.text)) {
          component.booleanValue = *value;
          return true;
        }
        return Fail(e, "the value of " + Tag(e.name) + " is not a boolean (true, false, 1 or 0)");
      case DataComponentType::Integer:
        if (const std::optional<LONG> value = ParseInteger(e.text)) {
          component.integerValue = *value;
          return true;
        }
        return Fail(e, "the value of " + Tag(e.name) + " is not a 32-bit integer");
      case DataComponentType::Real:
        if (const std::optional<double> value = ParseReal(e.text)) {
          component.realValue = *value;
          return true;
        }
        return Fail(e, "the value of " + Tag(e.name) + " is not a real number");
      case DataComponentType::String:
        return ToText(e, "the value", e.text, kMaxTextLength, component.stringValue);
      case DataComponentType::ApiReference:
        // An APIReference has no value; its element must be empty apart from whitespace.
        return NoText(e);
      // Structure returns before the switch, so this case is never reached.
      case DataComponentType::Structure:
        break;
    }
    return true;
  }

  // Filled as sections are read: sessions resolve against the module and asset indices, and
  // logical names against the session index.
  NameIndex moduleNames_;
  NameIndex assetNames_;
  NameIndex sessionNames_;
  std::optional<StoreFileFault> fault_;
};

}  // namespace

std::variant<Store, StoreFileFault> ParseStoreText(std::string_view text) {
  // What "> file" leaves; the XML reader would call it extra content.
  if (text.empty()) return StoreFileFault{0, "the file is empty"};
  if (text.size() > kMaxFileBytes)
    return StoreFileFault{0, "the file is larger than " + std::to_string(kMaxFileBytes) + " bytes"};
  // The XML reader enforces the element count and depth limits, which also bound the recursion of
  // ReadDataComponents; its faults keep their own line.
  std::variant<XmlElement, XmlFault> tree = ReadXmlTree(text, {kMaxElements, kMaxDepth});
  if (const XmlFault* fault = std::get_if<XmlFault>(&tree)) return StoreFileFault{fault->line, fault->message};
  Store store;
  // A fresh reader for each call, so the name indices start empty.
  if (std::optional<StoreFileFault> fault = StoreReader().Read(std::get<XmlElement>(tree), store))
    return std::move(*fault);
  return store;
}

}  // namespace kd::iviconfig
