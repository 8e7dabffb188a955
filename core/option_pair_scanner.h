// The text grammar of option strings and DriverSetup texts, as pure
// functions over the text: where the DriverSetup part begins, which
// "name=value" pairs the text holds, and how a value reads as an integer.
//
// None of these can fail: every text has a (possibly empty) list of pairs,
// and text that is no pair is skipped. Each runs in time linear in the text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace kd {

// One pair, trimmed of white space at both ends; views into the scanned text.
struct OptionPair {
  std::u16string_view name;
  std::u16string_view value;

  friend bool operator==(const OptionPair&, const OptionPair&) = default;
};

// Every pair of `text`, in order of appearance. A pair is the longest run of
// characters other than "," and "=", then "=", then again the longest run of
// characters other than "," and "="; each side has at least one character.
// The search resumes right behind a pair, so «a=b=c» yields only a -> b.
std::vector<OptionPair> ScanOptionPairs(std::u16string_view text);

// As ScanOptionPairs, but a later pair whose name equals an earlier one
// exactly (letter case included) replaces the earlier one's value in place.
std::vector<OptionPair> ParseOptionPairs(std::u16string_view text);

// An option string cut at its DriverSetup part.
struct OptionStringParts {
  // Everything before the word "DriverSetup" that was found, or the whole
  // text when there is no DriverSetup part.
  std::u16string_view inherent;
  // From behind the "=" that follows the word to the end of the text;
  // absent when the text has no DriverSetup part.
  std::optional<std::u16string_view> driverSetup;
};

// The word is found ignoring the case of A to Z: the first "DriverSetup="
// wins; without one, the first "DriverSetup " counts when only white space
// and then "=" or the end of the text follow it.
OptionStringParts SplitOptionString(std::u16string_view text);

// `text` read as a signed 32-bit integer the way the C library's
// wide-to-long conversion reads it: leading white space, an optional sign,
// decimal digits up to the first other character; no digits give 0.
// Absent when the digits are outside the 32-bit range, rather than clamped
// or wrapped.
std::optional<LONG> ReadOptionInteger(std::u16string_view text);

}  // namespace kd
