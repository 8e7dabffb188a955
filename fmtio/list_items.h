// The list items of both format grammars: several values of one kind with a
// separator between them, «%,3d» writing «1,2,3» from an array of three
// ints. The separator and the count come out of the item; the elements are
// a plain array or, with "$S", a SAFEARRAY; each element is written or read
// with the scalar item's own formatter or reader.
//
// Read lists and their separators: white space between an element and a
// separator is skipped; a character after a list that is no separator is
// given back for the next item; white space in the separator set separates
// elements by itself, so «%(s)$Sd» reads «1 2 3» whole.
//
// BSTR slots: the elements of a "$B" list read into a plain array are
// outputs. What the slots held is neither read nor freed; the slots receive
// new BSTRs, which the caller frees, only when the whole list was read. A
// SAFEARRAY target is in and out: the array it held, if any, is destroyed
// when the new one is stored, and only then.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/enum_formatter.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_args.h"
#include "fmtio/io_status.h"
#include "fmtio/read_items.h"
#include "fmtio/safearray_check.h"
#include "fmtio/scan_input.h"
#include "platform/windows.h"

namespace kd {

// An item without a count.
inline constexpr LONG kNoListCount = -1;

// ---- Item handlers -----------------------------------------------------------

// Integers by size letter ("b" bytes, "h" shorts, "I" 64-bit, else ints);
// reals ("l" or "L" doubles, else floats); strings (8-bit texts, "$B"
// BSTRs, "$C" wide strings; "$S" only with "$B"); enum names (shorts for
// the type "VARIANT_BOOL", else ints).
HRESULT WriteIntegerListItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args);
HRESULT WriteRealListItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args);
HRESULT WriteStringListItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args);
HRESULT WriteEnumListItem(IIoBuffer& buffer, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args);

HRESULT ReadIntegerListItem(ScanInput& input, std::string_view item, IoArgCursor& args);
HRESULT ReadRealListItem(ScanInput& input, std::string_view item, IoArgCursor& args);
// A plain 8-bit list needs a width: each buffer holds the width and a NUL.
HRESULT ReadStringListItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args);
HRESULT ReadEnumListItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args);

// ---- Shared ----------------------------------------------------------------------

// Takes the separator out of `conversion`: a parenthesised set of , ; : and
// s t r n (blank, tab, CR, LF), or a bare comma; then the count that follows
// it (kNoListCount without one). E_INVALIDARG for another separator letter
// or a negative or oversized count, E_UNEXPECTED without a separator.
HRESULT ParseListSeparator(std::string& conversion, LONG& count, std::string& separators);

// What the elements of one list read take, held to the new-array limit as
// a block read into a new array is: a list that would take more is refused.
class ListBudget {
 public:
  explicit ListBudget(std::int64_t limit) : limit_(limit) {}

  // Whether an element of `bytes` still fits; it is counted when it does.
  bool Take(std::int64_t bytes) {
    if (used_ + bytes > limit_) return false;
    used_ += bytes;
    return true;
  }
  // What a text element takes: its slot and its characters as UTF-16.
  static std::int64_t TextCost(std::size_t bytes) { return std::int64_t{sizeof(BSTR)} + 2 * std::int64_t(bytes); }
  // The token reader's limit for the next text element: one character
  // more than still fits, so an endless text stops where it no longer does.
  LONG TextLimit() const {
    return static_cast<LONG>(std::max<std::int64_t>(limit_ - used_ - std::int64_t{sizeof(BSTR)}, 0) / 2 + 1);
  }

 private:
  std::int64_t limit_;
  std::int64_t used_ = 0;
};

// After one element of a read list: whether another one follows, by the
// rules above. `blankSeen` when the element's reader already took a
// white-space separator. The status is the input's, or a read failure.
HRESULT TakeListSeparator(ScanInput& input, std::string_view separators, bool blankSeen, bool& more);

// The data of a SAFEARRAY argument, accessed while the item runs.
class ArrayDataAccess {
 public:
  ArrayDataAccess() = default;
  ~ArrayDataAccess() { Release(); }
  ArrayDataAccess(const ArrayDataAccess&) = delete;
  ArrayDataAccess& operator=(const ArrayDataAccess&) = delete;

  HRESULT Access(SAFEARRAY* array);
  // The result of giving the access up (S_OK when there was none).
  HRESULT Release();
  // Gives the access up at the end of an item: the item's failure, else
  // the failure to give the access up, else the item's `status`.
  HRESULT Finish(HRESULT status) {
    const HRESULT released = Release();
    return FAILED(status) || SUCCEEDED(released) ? status : released;
  }
  void* Data() const { return data_; }

 private:
  SAFEARRAY* array_ = nullptr;
  void* data_ = nullptr;
};

// Calls `write(elements, count)` with the typed elements of `psa`, which
// must be one-dimensional and zero-based, of UI1, I2, I4, R4 or R8 (another
// element type is reported as an invalid value). The data stays accessed
// while `write` runs.
template <class Write>
HRESULT WriteSafeArrayElements(SAFEARRAY* psa, IErrorReporter* reporter, Write&& write) {
  HRESULT status = CheckSafeArrayArgument(psa, VT_NULL, reporter);
  if (FAILED(status)) return status;
  VARTYPE type = VT_EMPTY;
  status = SafeArrayGetVartype(psa, &type);
  if (FAILED(status)) return status;
  LONG upper = -1;
  status = SafeArrayGetUBound(psa, 1, &upper);
  if (FAILED(status)) return status;
  ArrayDataAccess access;
  status = access.Access(psa);
  if (FAILED(status)) return status;
  const LONG count = upper + 1;
  const void* data = access.Data();
  switch (type) {
    case VT_UI1: status = write(static_cast<const BYTE*>(data), count); break;
    case VT_I2: status = write(static_cast<const SHORT*>(data), count); break;
    case VT_I4: status = write(static_cast<const LONG*>(data), count); break;
    case VT_R4: status = write(static_cast<const float*>(data), count); break;
    case VT_R8: status = write(static_cast<const double*>(data), count); break;
    default:
      status = reporter->ReportInvalidValue(u"pszValues", u"<Unknown Array Type>",
                                            u"Unknown type of array passed to WriteList function.", u"");
      break;
  }
  return access.Finish(status);
}

// The elements of a block or raw binary write: with "$S" after the "%" a
// SAFEARRAY, one-dimensional, zero-based and with elements as wide as
// `type`'s, accessed through `access`, its element count in `count`;
// otherwise a plain pointer to elements of `type` (bytes also as 8-bit
// text) and no count (kNoListCount). E_INVALIDARG for a null argument or an
// array that does not fit.
HRESULT FetchSafeArrayArgument(std::string& conversion, IoArgCursor& args, NumberType type, const void*& elements,
                               LONG& count, ArrayDataAccess& access);

// The pointer kinds of elements of a number type, for writes and reads.
IoArg::Kind ArrayKindOf(NumberType type);
LONG ElementSizeOf(NumberType type);
VARTYPE VarTypeOf(NumberType type);

}  // namespace kd
