/*
 * Turns the line-based description text into an OwnedModel and returns it as a DescriptionSource,
 * or null on the first line that does not parse. ParseDescriptionText cuts the text into lines.
 * Parser::Line drops blank and '#' lines, splits the rest into Fields with SplitFields, groups
 * them into a Statement and routes it by keyword. The parser's flags enforce the order: `typelib
 * 1` first, then exactly one `library`, then everything else. `const`, members, `param` and
 * `implements` attach to the last type in the model, and `param` to that type's last member, so
 * line order carries the structure. References are only parsed here; nothing checks that they name
 * a real type.
 */
#include "description_text.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "description_model.h"
#include "owned_description.h"
#include "platform/text.h"

namespace kd::typelib {
namespace {

// ---- Fields of a line ----------------------------------------------------------------
struct Field {
  std::string key;  // empty for a positional field
  std::string value;
};

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
  ++pos;  // the opening quote
  while (pos < line.size()) {
    const char c = line[pos++];
    // A closing quote must end the line or be followed by a space or tab, so "a"b is rejected
    // rather than read as two fields.
    if (c == '"') return pos == line.size() || IsSpace(line[pos]);
    if (c == '\\') {
      if (pos == line.size() || (line[pos] != '"' && line[pos] != '\\')) return false;
      out += line[pos++];
    } else {
      out += c;
    }
  }
  return false;  // no closing quote
}

// Reads up to a space or tab, or up to '=' when stopAtEquals is set, and may yield an empty word.
// A quote inside a word fails, so a"b cannot slip through as one word.
bool ReadWord(std::string_view line, std::size_t& pos, bool stopAtEquals, std::string& out) {
  while (pos < line.size() && !IsSpace(line[pos]) && !(stopAtEquals && line[pos] == '=')) {
    if (line[pos] == '"') return false;
    out += line[pos++];
  }
  return true;
}

// Returns an empty vector for a line of only spaces. Each field is a quoted string, a bare word,
// or key=value.
std::optional<std::vector<Field>> SplitFields(std::string_view line) {
  std::vector<Field> fields;
  std::size_t pos = 0;
  for (;;) {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    if (pos == line.size()) return fields;
    Field field;
    if (line[pos] == '"') {
      if (!ReadQuoted(line, pos, field.value)) return std::nullopt;
    } else {
      std::string word;
      if (!ReadWord(line, pos, true, word)) return std::nullopt;
      // The value is read with stopAtEquals off, so a=b=c gives the key a and the value b=c.
      if (pos < line.size() && line[pos] == '=') {
        ++pos;
        if (word.empty()) return std::nullopt;
        field.key = std::move(word);
        const bool ok = pos < line.size() && line[pos] == '"'
                            ? ReadQuoted(line, pos, field.value)
                            : ReadWord(line, pos, false, field.value) && !field.value.empty();
        if (!ok) return std::nullopt;
      } else {
        field.value = std::move(word);
      }
    }
    fields.push_back(std::move(field));
  }
}

// One statement: its keyword, positional fields and keyed fields. Every key
// must be used, so a misspelt attribute is an error rather than a default.
class Statement {
 public:
  // The first field must be positional, because it is the keyword. A key that appears twice fails
  // the statement instead of overwriting the first value.
  static std::optional<Statement> From(std::vector<Field> fields) {
    if (fields.empty() || !fields[0].key.empty()) return std::nullopt;
    Statement s;
    s.keyword_ = std::move(fields[0].value);
    for (std::size_t i = 1; i < fields.size(); ++i) {
      if (fields[i].key.empty()) {
        s.positional_.push_back(std::move(fields[i].value));
      } else if (!s.keys_.emplace(std::move(fields[i].key), std::move(fields[i].value)).second) {
        return std::nullopt;
      }
    }
    return s;
  }

  const std::string& keyword() const { return keyword_; }
  const std::vector<std::string>& positional() const { return positional_; }

  // Taking a key removes it, so the keys left over after dispatch are exactly the unrecognised
  // ones. For example, `lcdi=1` on a library line stays in keys_ and Line returns false.
  std::optional<std::string> Take(const std::string& key) {
    const auto it = keys_.find(key);
    if (it == keys_.end()) return std::nullopt;
    std::string value = std::move(it->second);
    keys_.erase(it);
    return value;
  }
  bool AllKeysUsed() const { return keys_.empty(); }

 private:
  std::string keyword_;
  std::vector<std::string> positional_;
  std::map<std::string, std::string> keys_;
};

// ---- Values -----------------------------------------------------------------------------
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  // Accepts decimal, or hex after 0x or 0X, with no sign, and the value must fit 32 bits. Example:
  // "0x1F" gives 31. "0x" alone is too short to take the hex branch, so from_chars reads only the
  // 0 and the trailing x fails the end check.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The empty check runs after the prefix is stripped, so it rejects both "" and a bare prefix.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A negative value is decimal only, with a magnitude up to 0x80000000, so -2147483648 is the
// lowest. A positive N above 0x7FFFFFFF is converted to LONG modulo 2^32: 0xFFFFFFFF becomes -1.
std::optional<LONG> ParseValue(std::string_view text) {
  if (!text.empty() && text[0] == '-') {
    const auto magnitude = ParseNumber(text.substr(1));
    if (!magnitude || text.substr(1, 2) == "0x" || *magnitude > 0x80000000u) return std::nullopt;
    return static_cast<LONG>(-static_cast<std::int64_t>(*magnitude));
  }
  const auto value = ParseNumber(text);
  if (!value) return std::nullopt;
  return static_cast<LONG>(*value);
}

template <class T>
bool ParseSmall(std::string_view text, T& out) {
  const auto value = ParseNumber(text);
  // For an unsigned T, the cast of ~T{} is T's largest value, so a WORD rejects 65536 and a 32-bit
  // T takes any N.
  if (!value || *value > static_cast<std::uint32_t>(static_cast<T>(~T{}))) return false;
  out = static_cast<T>(*value);
  return true;
}

// Both sides of the dot must be plain decimal digits that fit a WORD. So "1.", ".2", "0x1.0" and
// "1.2.3" all fail, because "2.3" is not all digits.
bool ParseVersion(std::string_view text, WORD& major, WORD& minor) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view a = text.substr(0, dot), b = text.substr(dot + 1);
  auto decimal = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return decimal(a) && decimal(b) && ParseSmall(a, major) && ParseSmall(b, minor);
}

// The ANSI text is widened and handed to CLSIDFromString; the result is success exactly when that
// call succeeds.
bool ParseGuid(std::string_view text, GUID& out) {
  const std::u16string wide = kd::AnsiToWide(text);
  return SUCCEEDED(CLSIDFromString(wide.c_str(), &out));
}

struct NamedValue {
  std::string_view name;
  std::uint32_t value;
};

// Names are matched exactly and are case-sensitive; Lookup returns the first entry whose name
// matches.
constexpr NamedValue kTypeFlags[] = {
    {"appobject", TYPEFLAG_FAPPOBJECT},       {"cancreate", TYPEFLAG_FCANCREATE},
    {"licensed", TYPEFLAG_FLICENSED},         {"predeclid", TYPEFLAG_FPREDECLID},
    {"hidden", TYPEFLAG_FHIDDEN},             {"control", TYPEFLAG_FCONTROL},
    {"dual", TYPEFLAG_FDUAL},                 {"nonextensible", TYPEFLAG_FNONEXTENSIBLE},
    {"oleautomation", TYPEFLAG_FOLEAUTOMATION}, {"restricted", TYPEFLAG_FRESTRICTED},
    {"aggregatable", TYPEFLAG_FAGGREGATABLE}, {"replaceable", TYPEFLAG_FREPLACEABLE},
    {"dispatchable", TYPEFLAG_FDISPATCHABLE}, {"reversebind", TYPEFLAG_FREVERSEBIND},
    {"proxy", TYPEFLAG_FPROXY},
};

constexpr NamedValue kImplFlags[] = {
    {"default", IMPLTYPEFLAG_FDEFAULT},
    {"source", IMPLTYPEFLAG_FSOURCE},
    {"restricted", IMPLTYPEFLAG_FRESTRICTED},
    {"defaultvtable", IMPLTYPEFLAG_FDEFAULTVTABLE},
};

constexpr NamedValue kSysKinds[] = {
    {"win16", SYS_WIN16}, {"win32", SYS_WIN32}, {"mac", SYS_MAC}, {"win64", SYS_WIN64}};

constexpr NamedValue kBaseTypes[] = {
    {"short", VT_I2},         {"long", VT_I4},
    {"int", VT_INT},          {"hyper", VT_I8},
    {"char", VT_I1},          {"byte", VT_UI1},
    {"unsigned_short", VT_UI2}, {"unsigned_long", VT_UI4},
    {"unsigned_int", VT_UINT}, {"float", VT_R4},
    {"double", VT_R8},        {"CY", VT_CY},
    {"DATE", VT_DATE},        {"BSTR", VT_BSTR},
    {"VARIANT_BOOL", VT_BOOL}, {"VARIANT", VT_VARIANT},
    {"SCODE", VT_ERROR},      {"HRESULT", VT_HRESULT},
    {"IUnknown", VT_UNKNOWN}, {"IDispatch", VT_DISPATCH},
};

constexpr NamedValue kParamDirs[] = {
    {"in", static_cast<std::uint32_t>(KdParamDir::In)},
    {"out", static_cast<std::uint32_t>(KdParamDir::Out)},
    {"inout", static_cast<std::uint32_t>(KdParamDir::InOut)},
    {"retval", static_cast<std::uint32_t>(KdParamDir::OutRetval)},
};

constexpr NamedValue kMemberKinds[] = {
    {"method", static_cast<std::uint32_t>(KdMemberKind::Method)},
    {"propget", static_cast<std::uint32_t>(KdMemberKind::PropertyGet)},
    {"propput", static_cast<std::uint32_t>(KdMemberKind::PropertyPut)},
    {"propputref", static_cast<std::uint32_t>(KdMemberKind::PropertyPutRef)},
};

template <std::size_t N>
std::optional<std::uint32_t> Lookup(const NamedValue (&table)[N], std::string_view name) {
  for (const NamedValue& entry : table)
    if (entry.name == name) return entry.value;
  return std::nullopt;
}

// A number, or names from `table` joined by '|'.
template <std::size_t N>
std::optional<std::uint32_t> ParseFlags(const NamedValue (&table)[N], std::string_view text) {
  // A whole number is tried first, so "3" is taken as flag bits. Otherwise each '|'-separated name
  // must be in the table, so an empty segment, as in "dual||hidden" or a trailing '|', fails.
  if (const auto number = ParseNumber(text)) return number;
  std::uint32_t flags = 0;
  for (;;) {
    const auto bar = text.find('|');
    const auto flag = Lookup(table, text.substr(0, bar));
    if (!flag) return std::nullopt;
    flags |= *flag;
    if (bar == std::string_view::npos) return flags;
    text.remove_prefix(bar + 1);
  }
}

// With no colon the text is a local type name and ref.import is left as it was. Otherwise it is
// IMPORT:NAME:GUID. For example, 0:IUnknown:{...} sets import 0 and the name IUnknown, and the
// GUID decides the result.
bool ParseRef(std::string_view text, OwnedRef& ref) {
  const auto first = text.find(':');
  if (first == std::string_view::npos) {
    ref.name = kd::AnsiToWide(text);
    return !ref.name.empty();
  }
  const auto second = text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  const auto import = ParseNumber(text.substr(0, first));
  const std::string_view name = text.substr(first + 1, second - first - 1);
  // The limit keeps the import number non-negative once it is cast to INT.
  if (!import || *import > 0x7FFFFFFFu || name.empty()) return false;
  ref.import = static_cast<INT>(*import);
  ref.name = kd::AnsiToWide(name);
  return ParseGuid(text.substr(second + 1), ref.guid);
}

bool ParseParamType(std::string_view text, OwnedParam& param) {
  // Trailing stars are counted as pointer levels. "long**" gives base 4, two pointers and VT_I4. A
  // string of only stars makes find_last_not_of return npos, so base wraps to 0, the base text is
  // empty, and ParseRef rejects it.
  const std::size_t base = text.find_last_not_of('*') + 1;
  // Counted in full, so that no number of stars wraps into a small one.
  if (text.size() - base > kMaxPointerLevels) return false;
  param.pointers = static_cast<WORD>(text.size() - base);
  text = text.substr(0, base);
  if (const auto vt = Lookup(kBaseTypes, text)) {
    param.vt = static_cast<VARTYPE>(*vt);
    return true;
  }
  // A base that is not a built-in name is read as a REF to a user-defined type.
  param.vt = VT_USERDEFINED;
  return ParseRef(text, param.ref);
}

// ---- Statements ---------------------------------------------------------------------------
class Parser {
 public:
  // Dispatch runs before AllKeysUsed so the handler can take its keys first; a line fails if any
  // key is left over.
  bool Line(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') return true;
    const auto fields = SplitFields(line);
    if (!fields) return false;
    auto statement = Statement::From(*fields);
    if (!statement) return false;
    return Dispatch(*statement) && statement->AllKeysUsed();
  }

  // Text with no accepted library line, including empty text, gives nullopt.
  std::optional<OwnedModel> Finish() {
    if (!sawLibrary_) return std::nullopt;
    return std::move(model_);
  }

 private:
  // Until the header is seen, only `typelib` is accepted. A second `typelib` afterwards matches no
  // keyword and fails, and member kinds are tried last.
  bool Dispatch(Statement& s) {
    const std::string& keyword = s.keyword();
    if (!sawHeader_) return keyword == "typelib" && Header(s);
    if (keyword == "library") return !sawLibrary_ && Library(s);
    if (!sawLibrary_) return false;
    if (keyword == "import") return Import(s);
    if (keyword == "enum") return Type(s, TKIND_ENUM);
    if (keyword == "interface") return Type(s, TKIND_INTERFACE);
    if (keyword == "coclass") return Type(s, TKIND_COCLASS);
    if (keyword == "const") return Const(s);
    if (keyword == "param") return Param(s);
    if (keyword == "implements") return Implements(s);
    if (const auto kind = Lookup(kMemberKinds, keyword))
      return Member(s, static_cast<KdMemberKind>(*kind));
    return false;
  }

  // Never fails; a missing key leaves out unchanged.
  static bool TakeText(Statement& s, const char* key, std::u16string& out) {
    if (auto text = s.Take(key)) out = kd::AnsiToWide(*text);
    return true;
  }
  template <class T>
  static bool TakeNumber(Statement& s, const char* key, T& out) {
    const auto text = s.Take(key);
    return !text || ParseSmall(*text, out);
  }
  static bool TakeTypeFlags(Statement& s, WORD& out) {
    const auto text = s.Take("flags");
    if (!text) return true;
    const auto flags = ParseFlags(kTypeFlags, *text);
    // Symbolic or numeric flags above 0xFFFF are rejected because out is a WORD.
    if (!flags || *flags > 0xFFFF) return false;
    out = static_cast<WORD>(*flags);
    return true;
  }

  bool Header(Statement& s) {
    // Only the exact form "typelib 1" is accepted. Any key on that line is left unused, so the
    // line fails.
    sawHeader_ = s.positional().size() == 1 && s.positional()[0] == "1";
    return sawHeader_;
  }

  bool Library(Statement& s) {
    const auto& p = s.positional();
    KdLibraryDesc& lib = model_.library;
    if (p.size() != 3 || !ParseGuid(p[1], lib.libid) || !ParseVersion(p[2], lib.major, lib.minor))
      return false;
    // libraryText holds the name, help string and help file, in slots 0, 1 and 2.
    model_.libraryText[0] = kd::AnsiToWide(p[0]);
    if (auto syskind = s.Take("syskind")) {
      const auto value = Lookup(kSysKinds, *syskind);
      if (!value) return false;
      lib.syskind = static_cast<SYSKIND>(*value);
    }
    // The takes are chained, so the first bad value stops the rest, and sawLibrary_ stays false. A
    // failed library line fails the whole parse anyway.
    sawLibrary_ = TakeNumber(s, "lcid", lib.lcid) && TakeNumber(s, "flags", lib.flags) &&
                  TakeText(s, "helpstring", model_.libraryText[1]) &&
                  TakeText(s, "helpfile", model_.libraryText[2]) &&
                  TakeNumber(s, "helpcontext", lib.helpContext);
    return sawLibrary_;
  }

  bool Import(Statement& s) {
    const auto& p = s.positional();
    OwnedImport import;
    if (p.size() != 3 || !ParseGuid(p[1], import.libid) ||
        !ParseVersion(p[2], import.major, import.minor))
      return false;
    import.file = kd::AnsiToWide(p[0]);
    // Imports are numbered by their order in the file; that index is the IMPORT a REF uses.
    model_.imports.push_back(std::move(import));
    return true;
  }

  bool Type(Statement& s, TYPEKIND kind) {
    const auto& p = s.positional();
    OwnedType type;
    type.kind = kind;
    if (p.size() != 2 || !ParseGuid(p[1], type.guid)) return false;
    type.name = kd::AnsiToWide(p[0]);
    if (!TakeTypeFlags(s, type.flags) || !TakeText(s, "helpstring", type.helpString) ||
        !TakeNumber(s, "helpcontext", type.helpContext))
      return false;
    // base and baseslots are taken only for interfaces. On an enum or coclass they stay unused and
    // fail the line.
    if (kind == TKIND_INTERFACE) {
      if (auto base = s.Take("base"); base && !ParseRef(*base, type.base)) return false;
      if (!TakeNumber(s, "baseslots", type.baseSlots)) return false;
    }
    model_.types.push_back(std::move(type));
    return true;
  }

  // Only the most recent type counts. A const after an interface fails even if an enum came
  // earlier.
  OwnedType* Current(TYPEKIND kind) {
    if (model_.types.empty() || model_.types.back().kind != kind) return nullptr;
    return &model_.types.back();
  }

  bool Const(Statement& s) {
    OwnedType* type = Current(TKIND_ENUM);
    const auto& p = s.positional();
    if (!type || p.size() != 2) return false;
    const auto value = ParseValue(p[1]);
    if (!value) return false;
    type->constants.push_back({kd::AnsiToWide(p[0]), *value});
    return true;
  }

  bool Member(Statement& s, KdMemberKind kind) {
    OwnedType* type = Current(TKIND_INTERFACE);
    const auto& p = s.positional();
    // The id is taken before any other check, so a present id never counts as an unused key; a
    // missing id fails the line.
    const auto id = s.Take("id");
    if (!type || p.size() != 1 || !id) return false;
    OwnedMember member;
    member.kind = kind;
    member.name = kd::AnsiToWide(p[0]);
    // The id goes through ParseValue, so negative ids such as -4 are allowed.
    const auto memid = ParseValue(*id);
    if (!memid) return false;
    member.id = *memid;
    if (!TakeText(s, "helpstring", member.helpString) ||
        !TakeNumber(s, "helpcontext", member.helpContext))
      return false;
    type->members.push_back(std::move(member));
    return true;
  }

  bool Param(Statement& s) {
    OwnedType* type = Current(TKIND_INTERFACE);
    const auto& p = s.positional();
    // A param needs a member above it in the current interface; a param straight after the
    // interface line fails.
    if (!type || type->members.empty() || p.size() != 3) return false;
    const auto dir = Lookup(kParamDirs, p[0]);
    OwnedParam param;
    if (!dir || !ParseParamType(p[1], param)) return false;
    param.dir = static_cast<KdParamDir>(*dir);
    param.name = kd::AnsiToWide(p[2]);
    type->members.back().params.push_back(std::move(param));
    return true;
  }

  bool Implements(Statement& s) {
    OwnedType* type = Current(TKIND_COCLASS);
    const auto& p = s.positional();
    OwnedImpl impl;
    if (!type || p.empty() || !ParseRef(p[0], impl.type)) return false;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const auto flag = Lookup(kImplFlags, p[i]);
      if (!flag) return false;
      // Flags are ORed together, so repeating a flag has no further effect.
      impl.flags |= static_cast<INT>(*flag);
    }
    type->implemented.push_back(std::move(impl));
    return true;
  }

  OwnedModel model_;
  bool sawHeader_ = false;
  bool sawLibrary_ = false;
};

}  // namespace

std::unique_ptr<DescriptionSource> ParseDescriptionText(std::string_view text) {
  Parser parser;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Only one CR before the LF is stripped. The last line counts even without a final LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!parser.Line(line)) return nullptr;
  }
  auto model = parser.Finish();
  if (!model) return nullptr;
  return OwnedDescription(std::move(*model));
}

}  // namespace kd::typelib
