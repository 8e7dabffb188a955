// The registry file format: line-based UTF-8 text.
//
//   KeldarionRegistry 2
//   [HKEY_CLASSES_ROOT\CLSID\{9A3D5E1C-...}]
//   @="Keldarion Class"
//   [HKEY_CLASSES_ROOT\CLSID\{9A3D5E1C-...}\InprocServer32]
//   @="/opt/keldarion/libKeldarion.so"
//   "ThreadingModel"="Both"
//   [3\a-name-below-InprocServer32]
//
// - The first line is the signature "KeldarionRegistry 2" (version 1, which
//   has no relative sections, is read too). A file of zero bytes is an
//   empty registry.
// - Lines end with LF; a CR before the LF is ignored. Empty lines and lines
//   starting with ';' are ignored.
// - A section line "[ROOT\name\name...]" names a key and opens it for the
//   value lines below it. ROOT is HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or
//   HKEY_LOCAL_MACHINE; "[ROOT]" alone holds the root's own values. The keys
//   along the path exist too. Every key is written as a section, so keys
//   without values survive. In key names, '%', '[', ']', control characters
//   (U+0000-U+001F, U+007F) and unpaired surrogates are written as "%XXXX",
//   four hex digits giving one UTF-16 code unit; everything else is plain
//   UTF-8. A key name is never empty and holds no backslash and no U+0000;
//   neither does a value name.
// - A relative section line "[N\name\name...]" (version 2), N in decimal,
//   names the key below the first N names of the previous section's path,
//   in the previous section's root ([3\...] above is below InprocServer32).
//   A key whose full section line would pass 512 bytes is written so, so
//   that the file grows with what it holds and not with the square of the
//   depth.
// - A value line is NAME=DATA with no spaces around '='. NAME is '@' for the
//   default value or a quoted string; DATA is a quoted string (REG_SZ, kept
//   without its terminator). Quoted strings escape \\ \" \n \r \t, and write
//   other control characters, U+007F and unpaired surrogates as \uXXXX.
// - A key or value that appears twice is merged: the later data wins.
// - The limits of the functions hold for the file too: names of at most 255
//   (keys) and 16383 (values) characters, keys at most 512 deep, data of at
//   most 512 Ki UTF-16 units.
//
// Anything else (unknown root, bad escape, invalid UTF-8, a value line before
// any section, text after the closing quote, a name or value over its limit)
// makes the file corrupt.
#include "registry_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kd::registry {
namespace {

constexpr std::string_view kSignature = "KeldarionRegistry 2";
constexpr std::string_view kSignatureVersion1 = "KeldarionRegistry 1";
// A key whose section line would be longer than this is written relative to
// its parent's section. Keys one level below a root are always written in
// full, which a name's limit bounds anyway.
constexpr std::size_t kLongestFullSection = 512;

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

void AppendHex4(std::string& out, char16_t unit) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Writes `text` as UTF-8; the code units `mustEscape` picks, and unpaired
// surrogates, go through `escape`.
template <class MustEscape, class Escape>
void AppendText(std::string& out, std::u16string_view text, MustEscape mustEscape, Escape escape) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || mustEscape(c)) {
      escape(out, c);
    } else {
      AppendUtf8(out, c);
    }
  }
}

void AppendKeyName(std::string& out, std::u16string_view name) {
  AppendText(
      out, name, [](char16_t c) { return IsControl(c) || c == u'%' || c == u'[' || c == u']'; },
      [](std::string& o, char16_t c) {
        o += '%';
        AppendHex4(o, c);
      });
}

void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  AppendText(
      out, text, [](char16_t c) { return IsControl(c) || c == u'"' || c == u'\\'; },
      [](std::string& o, char16_t c) {
        switch (c) {
          case u'"': o += "\\\""; break;
          case u'\\': o += "\\\\"; break;
          case u'\n': o += "\\n"; break;
          case u'\r': o += "\\r"; break;
          case u'\t': o += "\\t"; break;
          default:
            o += "\\u";
            AppendHex4(o, c);
        }
      });
  out += '"';
}

void AppendValues(std::string& out, const Key& key) {
  for (const auto& [folded, value] : key.values()) {
    if (value.name.empty()) out += '@';
    else AppendQuoted(out, value.name);
    out += '=';
    AppendQuoted(out, value.data);
    out += '\n';
  }
}

// Writes the subkeys of `key` (`depth` names below its root) and their
// subtrees. `path` is the key's section path while it is written in full,
// else null: a subkey whose full path would be long names its parent's depth
// instead, and so does everything below it. That is sound because every
// section written between a key's own and its subkey's lies in the key's
// subtree, so its path starts with the key's.
void AppendSubkeys(std::string& out, const Key& key, std::string* path, std::size_t depth) {
  std::string name;
  for (const auto& [folded, subkey] : key.subkeys()) {
    name.clear();
    AppendKeyName(name, subkey->name());
    const std::size_t keep = path ? path->size() : 0;
    std::string* subPath = nullptr;
    out += '[';
    if (path && (depth == 0 || keep + 1 + name.size() <= kLongestFullSection)) {
      *path += '\\';
      *path += name;
      out += *path;
      subPath = path;
    } else {
      out += std::to_string(depth);
      out += '\\';
      out += name;
    }
    out += "]\n";
    AppendValues(out, *subkey);
    AppendSubkeys(out, *subkey, subPath, depth + 1);
    if (subPath) path->resize(keep);
  }
}

// ---- Parsing ----------------------------------------------------------------

// Reads one UTF-8 sequence at text[pos]; rejects overlong forms, surrogates
// and values past U+10FFFF.
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    c = lead;
    ++pos;
    return true;
  }
  if ((lead & 0xE0) == 0xC0) length = 2, c = lead & 0x1F, min = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, c = lead & 0x0F, min = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, c = lead & 0x07, min = 0x10000;
  else return false;
  if (text.size() - pos < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  pos += length;
  return true;
}

bool ReadHex4(std::string_view text, std::size_t& pos, char16_t& unit) {
  if (text.size() - pos < 4) return false;
  unsigned value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = text[pos + i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    value = (value << 4) | digit;
  }
  unit = static_cast<char16_t>(value);
  pos += 4;
  return true;
}

// One name of a section line, up to the next backslash or the end.
bool ParseKeyName(std::string_view text, std::size_t& pos, std::u16string& name) {
  name.clear();
  while (pos < text.size() && text[pos] != '\\') {
    if (text[pos] == '%') {
      ++pos;
      char16_t unit = 0;
      if (!ReadHex4(text, pos, unit)) return false;
      name += unit;
      continue;
    }
    char32_t c = 0;
    if (!DecodeUtf8(text, pos, c) || IsControl(c) || c == U'[' || c == U']') return false;
    AppendUtf16(name, c);
  }
  return !name.empty() && name.size() <= kMaxKeyNameLength &&
         name.find_first_of(std::u16string_view(u"\\\0", 2)) == name.npos;
}

// The keys along the open section's path, its root first.
using SectionPath = std::vector<Key*>;

// A relative section's N: digits only, at most the previous path's depth.
bool ParseKeptDepth(std::string_view text, std::size_t previousDepth, std::size_t& kept) {
  if (text.empty() || text.size() > 3) return false;  // depths stay below 1000
  kept = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    kept = kept * 10 + static_cast<std::size_t>(c - '0');
  }
  return kept <= previousDepth;
}

// "[ROOT\name\...]", or "[N\name\...]" after another section when
// `relativeAllowed`: creates the key and leaves its path in `path`.
bool ParseSection(std::string_view line, Tree& tree, bool relativeAllowed, SectionPath& path) {
  if (line.size() < 2 || line.back() != ']') return false;
  const std::string_view body = line.substr(1, line.size() - 2);
  const std::string_view head = body.substr(0, body.find('\\'));
  const std::u16string rootName(head.begin(), head.end());  // roots are ASCII
  if (const std::optional<Root> root = RootFromName(rootName)) {
    path.assign(1, &tree.root(*root));
  } else {
    std::size_t kept = 0;
    if (!relativeAllowed || path.empty() || head.size() == body.size() ||
        !ParseKeptDepth(head, path.size() - 1, kept))
      return false;
    path.resize(kept + 1);
  }
  std::size_t pos = head.size();
  std::u16string name;
  while (pos < body.size()) {
    ++pos;  // the backslash
    if (!ParseKeyName(body, pos, name) || path.size() > kMaxKeyDepth) return false;
    bool created = false;
    path.push_back(&path.back()->AddSubkey(name, created));
  }
  return true;
}

// A quoted string of at most `limit` UTF-16 units.
bool ParseQuoted(std::string_view text, std::size_t& pos, std::size_t limit, std::u16string& out) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  while (pos < text.size()) {
    if (out.size() > limit) return false;
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return out.size() <= limit;
    }
    if (c != '\\') {
      char32_t cp = 0;
      if (!DecodeUtf8(text, pos, cp) || IsControl(cp)) return false;
      AppendUtf16(out, cp);
      continue;
    }
    if (++pos >= text.size()) return false;
    const char escape = text[pos++];
    switch (escape) {
      case '\\': out += u'\\'; break;
      case '"': out += u'"'; break;
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case 'u': {
        char16_t unit = 0;
        if (!ReadHex4(text, pos, unit)) return false;
        out += unit;
        break;
      }
      default: return false;
    }
  }
  return false;  // no closing quote
}

bool ParseValue(std::string_view line, Key& key) {
  std::size_t pos = 0;
  std::u16string name;
  if (line[0] == '@') ++pos;
  else if (!ParseQuoted(line, pos, kMaxValueNameLength, name) || name.empty()) return false;
  if (name.find(u'\0') != name.npos) return false;
  if (pos >= line.size() || line[pos++] != '=') return false;
  std::u16string data;
  if (!ParseQuoted(line, pos, kMaxValueDataLength, data) || pos != line.size()) return false;
  key.SetValue(name, data);
  return true;
}

}  // namespace

bool ParseRegistryText(std::string_view text, Tree& tree) {
  if (text.empty()) return true;
  bool first = true;
  bool relativeAllowed = false;
  SectionPath section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kSignature && line != kSignatureVersion1) return false;
      relativeAllowed = line == kSignature;
      first = false;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (!ParseSection(line, tree, relativeAllowed, section)) return false;
    } else if (section.empty() || !ParseValue(line, *section.back())) {
      return false;
    }
  }
  return true;
}

std::string FormatRegistryText(const Tree& tree) {
  std::string out(kSignature);
  out += '\n';
  std::string path;
  for (std::size_t i = 0; i < kRootCount; ++i) {
    const Root root = static_cast<Root>(i);
    const Key& key = tree.root(root);
    const std::u16string_view name = RootName(root);
    path.assign(name.begin(), name.end());
    // A root is written only when it holds values: its subkeys name it anyway.
    if (!key.values().empty()) {
      out += '[' + path + "]\n";
      AppendValues(out, key);
    }
    AppendSubkeys(out, key, &path, 0);
  }
  return out;
}

}  // namespace kd::registry
