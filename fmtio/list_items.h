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
#include <vector>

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
  std::int64_t Left() const { return limit_ - used_; }

 private:
  std::int64_t limit_;
  std::int64_t used_ = 0;
};

// The report of a session read (`what`: "list", "string") that would take
// more than `limit` bytes of new memory: out of memory.
HRESULT RefuseLargeRead(IErrorReporter& reporter, std::int64_t limit, std::u16string_view what);

// The texts of one list read, kept one after the other in a single block
// and held to the new-array limit by what they really take: their bytes
// and ends while the list is read, and the slot and the string that each
// becomes in the array made of them, which is made while they are held.
class TextList {
 public:
  explicit TextList(std::int64_t limit) : budget_(limit) {}

  // Counts a text of `bytes` read; false when it does not fit.
  bool Count(std::size_t bytes) { return budget_.Take(Cost(bytes)); }
  // Keeps a text counted before (or a part of it).
  void Keep(std::string_view text);
  // The token reader's limit for the next text: one character more than
  // still fits, so an endless text stops where it no longer does.
  LONG NextLimit() const;

  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(start, ends_[index] - start);
  }
  // Gives back what growing left unused, before the array is made.
  void Shrink() {
    bytes_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

  // What a text of `bytes` costs: its bytes and end here, its slot, and
  // its string (a length, two bytes a character and a NUL) as a heap hands
  // it out: with bookkeeping, rounded up, never below the smallest block.
  static std::int64_t Cost(std::size_t bytes);

 private:
  ListBudget budget_;
  std::string bytes_;
  std::vector<std::uint32_t> ends_;
};

// A new one-dimensional, zero-based SAFEARRAY of BSTRs, the texts turned
// into wide text, handed to `out` (whatever it held is not freed).
HRESULT CopyToSafeArray(const TextList& texts, SAFEARRAY** out);
// The texts as new BSTRs into `slots` (what they held is not freed), all
// made before any slot is written, so a failure leaves the slots alone.
HRESULT StoreBstrs(const TextList& texts, BSTR* slots);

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
