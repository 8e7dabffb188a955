// SAFEARRAYs for the list and block tests: made from values, read back as
// values, and checked for being unlocked (destroyable) again.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/safearray_holder.h"
#include "platform/windows.h"

namespace fmtio_test {

// Copies the values bytewise into a new zero-based vector of `type`, so sizeof(T) must equal that
// type's element size.
template <class T>
SafeArrayHolder MakeArray(VARTYPE type, std::initializer_list<T> values) {
  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(type, 0, static_cast<ULONG>(values.size())));
  // With no elements nothing is copied, so the data is never accessed.
  if (values.size() > 0) {
    SafeArrayAccess access(array.Get());
    std::memcpy(access.Data(), values.begin(), values.size() * sizeof(T));
  }
  return array;
}

inline SafeArrayHolder MakeBstrArray(std::initializer_list<std::u16string_view> texts) {
  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size())));
  LONG index = 0;
  for (const std::u16string_view text : texts) {
    // SafeArrayPutElement stores its own copy of a BSTR, so the temporary can free its string at
    // the end of each pass.
    BStr element(text);
    SafeArrayPutElement(array.Get(), &index, element.Get());
    ++index;
  }
  return array;
}

inline VARTYPE TypeOf(SAFEARRAY* array) {
  VARTYPE type = VT_EMPTY;
  // A failed query counts as a test failure, and VT_EMPTY is returned.
  EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
  return type;
}

template <class T>
std::vector<T> Elements(SAFEARRAY* array) {
  LONG upper = -1;
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  // This assumes a lower bound of zero: an upper bound of 2 gives three elements, and -1 (empty)
  // gives none.
  std::vector<T> values(static_cast<std::size_t>(upper + 1));
  if (!values.empty()) {
    SafeArrayAccess access(array);
    std::memcpy(values.data(), access.Data(), values.size() * sizeof(T));
  }
  return values;
}

inline std::vector<std::u16string> Texts(SAFEARRAY* array) {
  std::vector<std::u16string> texts;
  // The BSTR pointers are copied out as they are; a null element reads as empty text.
  for (const BSTR text : Elements<BSTR>(array)) texts.emplace_back(text ? text : u"");
  return texts;
}

// Whether nothing holds the array's data any more: a locked array cannot
// be redimensioned.
inline bool Unlocked(SAFEARRAY* array) {
  LONG upper = -1;
  SafeArrayGetUBound(array, 1, &upper);
  // The same count with a lower bound of 0, so a successful redim leaves the array as it was.
  SAFEARRAYBOUND bound{static_cast<ULONG>(upper + 1), 0};
  return SafeArrayRedim(array, &bound) == S_OK;
}

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (const int b : bytes) text.push_back(static_cast<char>(b));
  return text;
}

}  // namespace fmtio_test
