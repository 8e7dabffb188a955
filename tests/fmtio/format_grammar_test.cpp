// The two format grammars against their regular expressions: the rows as
// the system states them, in the class library's pattern syntax, are
// translated here into ECMAScript and matched with std::regex (a
// backtracking matcher with the same ordered alternation and greedy
// repetition); the hand-written scanners must cut every format the same way.
#include "fmtio/format_grammar.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kd::FormatToken;

// The rows in the class library's syntax: "\b" a blank or tab, "\z" digits,
// braces capture, parentheses group, and "|" joins only the single elements
// beside it.
constexpr std::string_view kWriteRowPatterns[] = {
    R"re([^%]+|(%%))re",
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lhbI]?[dioux])re",
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lhbI]?[dioux])re",
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lL]?[feEgG])re",
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lL]?[feEgG])re",
    R"re(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?b)re",
    R"re(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?B)re",
    R"re(%\b*(\z|\*\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)re",
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?c)re",
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?(\$B|C\b*)?[qQ]?s)re",
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?[qQ]?s)re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[qQ]?s)re",
};

// Read rows differ from the write rows: "*" suppresses the item, "#" may stand where a width goes,
// separators in parentheses may hold several characters, and there are no flags or precision. A
// character set ends at its first "]", so "%[]]" is an empty set item followed by a literal "]".
constexpr std::string_view kReadRowPatterns[] = {
    R"re([^%]+|(%%))re",
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lhbI]?[dioux])re",
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lhbI]?[dioux])re",
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lL]?[feEgG])re",
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lL]?[feEgG])re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$S\b*)?[hlzZI]?b)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?c)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?T)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?t)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?s)re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?\[(\^)?[^\]]*\])re",
    R"re(%\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?[qQ]?s)re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?\[(\^)?[^\]]*\])re",
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[qQ]?s)re",
};

// The class library's syntax in ECMAScript.
class PatternTranslator {
 public:
  // Only the view is kept, so the pattern text must outlive the translator; the cursor starts at
  // zero and is never reset, so each translator translates once.
  explicit PatternTranslator(std::string_view pattern) : pattern_(pattern) {}

  // Sequence stops early at a stray ")" or "}", which leaves the cursor short of the end and fails
  // the check below.
  std::string Translate() {
    std::string out = Sequence();
    EXPECT_EQ(at_, pattern_.size()) << "unbalanced pattern";
    return out;
  }

 private:
  bool AtEnd() const { return at_ >= pattern_.size(); }
  // Callers check AtEnd before peeking.
  char Peek() const { return pattern_[at_]; }

  // Elements up to a closing bracket; "|" joins the elements beside it
  // into one alternation, a chain of them into one.
  std::string Sequence() {
    // Elements that "|" joins wait here until an element arrives with no "|" before it.
    std::vector<std::string> chain;
    std::string out;
    // True right after a "|", so the next element joins the waiting chain.
    bool joining = false;
    // A closing bracket is left unconsumed; the Atom that opened the group steps over it.
    while (!AtEnd() && Peek() != ')' && Peek() != '}') {
      if (Peek() == '|') {
        ++at_;
        joining = true;
        continue;
      }
      std::string element = Element();
      // An element with no "|" before it flushes the chain. For "ab|cd": "a" waits, "b" flushes
      // "a", "|" sets joining, "c" joins "b", and "d" flushes "(?:b|c)"; the result is
      // "a(?:b|c)d".
      if (!joining && !chain.empty()) {
        out += Alternation(chain);
        chain.clear();
      }
      chain.push_back(std::move(element));
      joining = false;
    }
    // The last chain is flushed when the group or the pattern ends.
    if (!chain.empty()) out += Alternation(chain);
    return out;
  }

  // A chain of several elements is wrapped in a non-capturing group because in ECMAScript "|"
  // would otherwise split the whole surrounding sequence.
  static std::string Alternation(const std::vector<std::string>& chain) {
    if (chain.size() == 1) return chain[0];
    std::string out = "(?:";
    for (std::size_t i = 0; i < chain.size(); ++i) out += (i ? "|" : "") + chain[i];
    return out + ")";
  }

  // Quantifiers stay with their atom, so "|" joins quantified elements: in "\z|\*\b*" the chain is
  // "\z" and "\*", and "\b*" follows it.
  std::string Element() {
    std::string atom = Atom();
    while (!AtEnd() && (Peek() == '?' || Peek() == '*' || Peek() == '+')) atom += pattern_[at_++];
    return atom;
  }

  std::string Atom() {
    const char c = pattern_[at_++];
    switch (c) {
      case '\\': {
        const char escaped = pattern_[at_++];
        // ECMAScript would read "\b" as a word boundary, so it becomes an explicit class of blank
        // and tab.
        if (escaped == 'b') return "[ \\t]";
        // The digit run is grouped so that a quantifier after "\z" applies to the whole run.
        if (escaped == 'z') return "(?:[0-9]+)";
        return std::string("\\") + escaped;
      }
      // Plain parentheses never capture, which keeps the braces as the only numbered groups.
      case '(': {
        std::string inner = Sequence();
        ++at_;  // ')'
        return "(?:" + inner + ")";
      }
      // Braces capture. The rows escape their own braces, so the only capturing groups are the
      // braces placed around each row, and group n is row n - 1.
      case '{': {
        std::string inner = Sequence();
        ++at_;  // '}'
        return "(" + inner + ")";
      }
      // The set is copied as written up to its first unescaped "]"; a backslash and the character
      // after it are copied together, so "[^\]]" stays one set.
      case '[': {
        std::string set = "[";
        while (Peek() != ']') {
          if (Peek() == '\\') set += pattern_[at_++];
          set += pattern_[at_++];
        }
        ++at_;
        return set + "]";
      }
      case '^':
        return "^";
      default:
        // Characters ECMAScript would treat specially are matched literally here, such as the "$"
        // of "$S".
        if (std::string_view("$.*+?()[]{}|/").find(c) != std::string_view::npos) return std::string("\\") + c;
        return std::string(1, c);
    }
  }

  std::string_view pattern_;
  std::size_t at_ = 0;
};

// The combined pattern of a grammar, built the way the system states it:
// "^", then each row in braces, joined by "|".
class RegexGrammar {
 public:
  // Each braced row is one element, so the "|" between rows makes a single ordered alternation:
  // the first row that matches at the position wins, as in the scanner.
  explicit RegexGrammar(std::span<const std::string_view> rows) {
    std::string combined = "^";
    for (std::size_t i = 0; i < rows.size(); ++i) combined += (i ? "|{" : "{") + std::string(rows[i]) + "}";
    regex_ = std::regex(PatternTranslator(combined).Translate(), std::regex::ECMAScript);
  }

  // The row and end of the match at `position`, as MatchFormatToken gives.
  bool Match(std::string_view text, std::size_t position, FormatToken& token) const {
    std::match_results<std::string_view::const_iterator> match;
    // match_continuous holds the match to the given position rather than searching further on.
    if (!std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(position), text.end(), match, regex_,
                           std::regex_constants::match_continuous)) {
      return false;
    }
    // Only one row's alternative can take part in a match, so the first group that matched is the
    // row. A zero-length match counts as no match.
    for (std::size_t group = 1; group < match.size(); ++group) {
      if (match[group].matched && match[group].length() > 0) {
        token = {static_cast<LONG>(group - 1), position, static_cast<std::size_t>(match[group].length())};
        return true;
      }
    }
    return false;
  }

 private:
  std::regex regex_;
};

// The rows of each token, or -1 after them when the format is refused.
std::vector<LONG> Rows(const kd::FormatGrammar& grammar, std::string_view text) {
  std::vector<LONG> rows;
  std::size_t position = 0;
  std::size_t end = 0;
  FormatToken token{};
  while (kd::MatchFormatToken(grammar, text, position, &end, &token)) {
    rows.push_back(token.row);
    position = end;
  }
  if (position != text.size()) rows.push_back(-1);
  return rows;
}

std::vector<LONG> Rows(const RegexGrammar& grammar, std::string_view text) {
  std::vector<LONG> rows;
  std::size_t position = 0;
  FormatToken token{};
  // The regex side has to stop at the end of the text itself and advances by the length of the
  // match.
  while (position < text.size() && grammar.Match(text, position, token)) {
    rows.push_back(token.row);
    position += token.length;
  }
  if (position != text.size()) rows.push_back(-1);
  return rows;
}

// Built once on first use and then shared by every test, since compiling the combined regex is
// costly.
const RegexGrammar& WriteRegex() {
  static const RegexGrammar grammar(kWriteRowPatterns);
  return grammar;
}

const RegexGrammar& ReadRegex() {
  static const RegexGrammar grammar(kReadRowPatterns);
  return grammar;
}

struct FormatCase {
  std::string_view format;
  std::vector<LONG> rows;  // -1: refused from there on
};

TEST(FormatGrammar, WriteFormatsAreCutIntoTheirItems) {
  using namespace kd;
  // Each expected row list binds both the scanner and the regex. "%lly" fails because only one
  // size letter is allowed. "%5*d" fails because a width is either digits or zeros before "*".
  // "%(;,)3d" fails because a write separator in parentheses holds exactly one character.
  const FormatCase cases[] = {
      {"", {}},
      {"%%", {kWriteLiteral}},
      {"50%%", {kWriteLiteral, kWriteLiteral}},
      {":VOLT %f;:CURR %ld\n", {kWriteLiteral, kWriteReal, kWriteLiteral, kWriteInteger, kWriteLiteral}},
      {"%bd", {kWriteInteger}},
      {"%b", {kWriteDefiniteBlock}},
      {"%hb", {kWriteDefiniteBlock}},
      {"%B", {kWriteIndefiniteBlock}},
      // One size letter at most: "%lly" is no item, "%ly" is.
      {"%lly", {-1}},
      {"%ly", {kWriteRawBinary}},
      {"%!oly", {kWriteRawBinary}},
      {"%-+0 @H 08 .3 Id", {kWriteInteger}},
      {"%0*d", {kWriteInteger}},
      {"%000*.*f", {kWriteReal}},
      {"%5*d", {-1}},
      {"%,3d", {kWriteIntegerList}},
      {"%(;)3$Sd", {kWriteIntegerList}},
      {"%(;,)3d", {-1}},
      {"%5.1,2lf", {kWriteRealList}},
      {"%-10.3c", {kWriteChar}},
      {"%$Bs%$Cqs%Qs", {kWriteString, kWriteString, kWriteString}},
      {"%,*$S$Bs", {kWriteStringList}},
      {"%{ Mode }-8qs", {kWriteEnum}},
      {"%{Mode},3s", {kWriteEnumList}},
      {"%{}s", {-1}},
      {"Volt%z", {kWriteLiteral, -1}},
      {"abc%", {kWriteLiteral, -1}},
      {"%d %q", {kWriteInteger, kWriteLiteral, -1}},
      {"%#d", {-1}},
      {"%@Xd", {-1}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.format));
    EXPECT_EQ(Rows(kd::WriteFormatGrammar(), c.format), c.rows);
    EXPECT_EQ(Rows(WriteRegex(), c.format), c.rows);
  }
}

TEST(FormatGrammar, ReadFormatsAreCutIntoTheirItems) {
  using namespace kd;
  // "%5.3f" and "%-d" fail because read rows have no precision and no flags. "%(x)d" fails because
  // "x" is no separator character. "%[abc" fails because its set never closes.
  const FormatCase cases[] = {
      {"%%", {kReadLiteral}},
      {"%*d,%d", {kReadInteger, kReadLiteral, kReadInteger}},
      {"%#s", {kReadWord}},
      {"%@H5bd", {kReadInteger}},
      {"%lf%Le%g", {kReadReal, kReadReal, kReadReal}},
      {"%,#d", {kReadIntegerList}},
      {"%(,s)10$Bs", {kReadStringList}},
      {"%(x)d", {-1}},
      {"%Zb%!oby", {kReadBlock, kReadRawBinary}},
      {"%3c%T%$Ct%s", {kReadChars, kReadLine, kReadToEnd, kReadWord}},
      {"%[^,]%$B[0-9]", {kReadCharSet, kReadCharSet}},
      {"%[]]", {kReadCharSet, kReadLiteral}},
      {"%[abc", {-1}},
      {"%{VARIANT_BOOL}s%{Mode}*#Qs", {kReadEnum, kReadEnum}},
      {"%{Mode}[A-Z]", {kReadEnumCharSet}},
      {"%{Mode},3$Ss", {kReadEnumList}},
      {"%5.3f", {-1}},
      {"%-d", {-1}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.format));
    EXPECT_EQ(Rows(kd::ReadFormatGrammar(), c.format), c.rows);
    EXPECT_EQ(Rows(ReadRegex(), c.format), c.rows);
  }
}

TEST(FormatGrammar, TokenizingRefusesAFormatWithAnyPositionThatBeginsNoItem) {
  std::vector<FormatToken> tokens;
  // "V=%d;%f" gives four tokens: "V=", "%d" at 2 with length 2, ";" at 4, and "%f" at 5.
  EXPECT_EQ(kd::TokenizeWriteFormat("V=%d;%f", tokens), S_OK);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1].start, 2u);
  EXPECT_EQ(tokens[1].length, 2u);
  EXPECT_EQ(tokens[3].start, 5u);

  tokens.clear();
  // The trailing "%" begins no item, so the whole format is refused.
  EXPECT_EQ(kd::TokenizeReadFormat("%d%", tokens), E_UNEXPECTED);
  tokens.clear();
  EXPECT_EQ(kd::TokenizeReadFormat("", tokens), S_OK);
  EXPECT_TRUE(tokens.empty());
}

// Near misses are where a hand-written scanner goes wrong: formats built
// along a row, each piece present, absent or slightly off, and formats of
// the grammars' fragments glued at random.
std::string PieceSample(const kd::FormatPieceSpec& spec, std::mt19937& random) {
  using P = kd::FormatPiece;
  // Every piece offers an absent form, valid forms and near misses such as "@X", "05*", "(;,)" or
  // an unclosed "{x".
  std::vector<std::string> choices;
  switch (spec.piece) {
    case P::Flags:
      choices = {"", "-", "0", "+ 0", "00", "-0"};
      break;
    case P::Minus:
      choices = {"", "-", "- ", "\t"};
      break;
    case P::NumericForm:
      choices = {"", "@1", "@H ", "@B", "@Q", "@X", "@"};
      break;
    case P::NumberWidth:
      choices = {"", "5", "0*", "00*", "*", "05*", "12 ", "0"};
      break;
    case P::Precision:
      choices = {"", ".3", ".*", ". ", ".", ".0 "};
      break;
    case P::StarWidth:
      choices = {"", "7", "*", "* ", "0", "07*"};
      break;
    case P::WriteSeparator:
      choices = {",", "(;)", "(s)", "(;,)", "(x)", "("};
      break;
    case P::ReadSeparator:
      choices = {",", "(,s)", "(rn)", "()", "(q)", ",,"};
      break;
    case P::Blanks:
      choices = {"", " ", "\t "};
      break;
    case P::Suppress:
      choices = {"", "*", "* ", "**"};
      break;
    case P::ReadWidth:
      choices = {"", "5", "#", "# ", "##", "5#"};
      break;
    case P::ArrayMarker:
      choices = {"", "$S", "$S ", "$"};
      break;
    case P::StringKind:
      choices = {"", "$B", "$C ", "$D", "$S"};
      break;
    case P::ByteOrder:
      choices = {"", "!ob", "!ol ", "!ox", "!o"};
      break;
    case P::EnumType:
      choices = {"{Mode}", "{ a_1 }\t", "{}", "{x", "{a b}"};
      break;
    case P::CharSet:
      choices = {"[^,]", "[0-9]", "[]", "[^]", "[abc", "[[]"};
      break;
    case P::OneOf:
      // The two empty entries make absence twice as likely, and "x" is a letter the row does not
      // allow.
      choices = {"", "", "x"};
      for (const char c : spec.letters) choices.emplace_back(1, c);
      break;
    case P::Letter:
      // "Q" ends no row, so it gives a wrong final letter next to the row's own letters.
      choices = {"Q"};
      for (const char c : spec.letters) choices.emplace_back(1, c);
      break;
  }
  // Each case above puts at least one entry in the list, so the upper bound never wraps.
  return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

std::string FormatAlongARow(std::mt19937& random) {
  const kd::FormatGrammar& grammar =
      std::bernoulli_distribution(0.5)(random) ? kd::WriteFormatGrammar() : kd::ReadFormatGrammar();
  // Index 0 is skipped: it is the literal row, which has no pieces to sample.
  const auto& row = grammar.rows[std::uniform_int_distribution<std::size_t>(1, grammar.rows.size() - 1)(random)];
  // A blank after "%" now and then exercises the "\b*" that every item row starts with.
  std::string format = std::bernoulli_distribution(0.2)(random) ? "% " : "%";
  for (const kd::FormatPieceSpec& piece : row.pieces) format += PieceSample(piece, random);
  return format;
}

std::string FragmentsGlued(std::mt19937& random) {
  // "%" appears several times so that glued formats often hold more than one item or a stray "%".
  static constexpr std::string_view kFragments[] = {
      "%",  "%",    "%",     "%", "@1", "@3",     "@H",      "@B", "@X",  "0",    "00",  "5",  "12", "*",
      "#",  ".",    ".3",    " ", "\t", "-",      "+",       ",",  "(s)", "(,;)", "(x)", "(",  ")",  "$S",
      "$B", "$C",   "$",     "q", "Q",  "{Mode}", "{ a_1 }", "{",  "}",   "!ob",  "!ol", "!o", "[",  "]",
      "^",  "[^,]", "[0-9]", "l", "L",  "h",      "b",       "I",  "z",   "Z",    "d",   "i",  "o",  "u",
      "x",  "f",    "e",     "E", "g",  "G",      "c",       "s",  "T",   "t",    "y",   "B",  "ab", "%%",
  };
  std::uniform_int_distribution<std::size_t> count(1, 7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kFragments) - 1);
  std::string format = "%";
  for (std::size_t n = count(random); n > 0; --n) format += kFragments[pick(random)];
  return format;
}

TEST(FormatGrammar, RandomFormatsAreCutAsTheRegularExpressionsCutThem) {
  // The fixed seed makes any failing format come back on every run, and the trace prints it.
  std::mt19937 random(20240611);
  for (int i = 0; i < 6000; ++i) {
    const std::string format = i % 2 ? FormatAlongARow(random) : FragmentsGlued(random);
    SCOPED_TRACE(format);
    // ASSERT stops the loop at the first format on which the scanner and the regex disagree.
    ASSERT_EQ(Rows(kd::WriteFormatGrammar(), format), Rows(WriteRegex(), format));
    ASSERT_EQ(Rows(kd::ReadFormatGrammar(), format), Rows(ReadRegex(), format));
  }
}

TEST(FormatGrammar, LongFormatsAreScannedInLinearTime) {
  // Blanks that several pieces could take, and a set that never closes.
  const std::string blanks = "%" + std::string(200000, ' ') + "z";
  // The set never closes, so the scanner must reach the end of the text once and refuse it.
  const std::string openSet = "%[" + std::string(200000, 'a');
  std::vector<FormatToken> tokens;
  EXPECT_EQ(kd::TokenizeWriteFormat(blanks, tokens), E_UNEXPECTED);
  EXPECT_EQ(kd::TokenizeReadFormat(openSet, tokens), E_UNEXPECTED);
  const std::string many = [] {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "%d,";
    return text;
  }();
  tokens.clear();
  EXPECT_EQ(kd::TokenizeReadFormat(many, tokens), S_OK);
  // Each "%d," gives two tokens, an integer item and the literal ",", so 20000 repeats give 40000.
  EXPECT_EQ(tokens.size(), 40000u);
}

}  // namespace
