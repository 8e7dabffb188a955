// Names in type information compare without regard to ASCII case, as
// late-bound callers spell them as they like.
#pragma once

#include <string_view>

#include "platform/bstr.h"

namespace kd::typelib {

constexpr char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

constexpr bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// A text output that the caller may leave out (null).
class OptionalText {
 public:
  explicit OptionalText(BSTR* out) : out_(out) {}

  // Allocates now, so that a failure comes before any output is written.
  bool Prepare(std::u16string_view text) {
    if (!out_) return true;
    value_ = BStr(text);
    return !value_.IsNull();
  }
  void Commit() {
    if (out_) *out_ = value_.Detach();
  }

 private:
  BSTR* out_;
  BStr value_;
};

}  // namespace kd::typelib
