/*
 * Handles list conversions: it writes a run of numbers, strings or enum names to an IIoBuffer and
 * scans such a run back from a ScanInput. Each handler copies the item's conversion and strips
 * from it the separator set and count and the "$S", "$B" or "$C" markers. It takes the matching
 * arguments from the IoArgCursor as it goes, so what remains of the conversion formats or scans
 * one element. Writes take elements from a SAFEARRAY, held locked by ArrayDataAccess until Finish,
 * or from a plain pointer. Reads loop element by element, charge elements against a budget from
 * NewArrayLimit, and store into the caller's targets, into a new SAFEARRAY, or nowhere when
 * suppressed. TextList holds the kept tokens of string lists and prices them with Cost.
 */
#include "fmtio/list_items.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ascii_text.h"
#include "fmtio/number_text.h"
#include "fmtio/safearray_check.h"
#include "fmtio/write_items.h"
#include "platform/bstr.h"
#include "platform/text.h"

namespace kd {
namespace {

// The search starts at the second character, so the conversion's leading character is never
// matched.
bool HoldsAfterPercent(std::string_view text, std::string_view part) {
  return text.find(part, 1) != std::string_view::npos;
}

// Removes only the first occurrence found after the leading character and reports whether there
// was one. Later parsing then sees the conversion without the marker.
bool EraseMarker(std::string& text, std::string_view marker) {
  const std::size_t at = text.find(marker, 1);
  if (at == std::string::npos) return false;
  text.erase(at, marker.size());
  return true;
}

bool IsSeparator(std::string_view separators, char c) { return separators.find(c) != std::string_view::npos; }

// Letters inside the parentheses name separators: ',', ';' and ':' stand for themselves, while
// 's', 't', 'r' and 'n' give space, tab, CR and LF. For example, "(;s)" yields ";" and " ". Any
// other character is refused.
bool TranslateSeparator(char letter, char& separator) {
  switch (letter) {
    case ',':
    case ';':
    case ':':
      separator = letter;
      return true;
    case 's':
      separator = ' ';
      return true;
    case 't':
      separator = '\t';
      return true;
    case 'r':
      separator = '\r';
      return true;
    case 'n':
      separator = '\n';
      return true;
    default:
      return false;
  }
}

// Strips IsScanSpace characters from both ends. An all-blank view comes back empty.
std::string_view TrimScanSpace(std::string_view text) {
  while (!text.empty() && IsScanSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsScanSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A null pointer means the caller asked for no count. The count is stored as a 32-bit value.
void StoreCount(void* countPointer, LONG count) {
  if (countPointer) StoreValue(countPointer, static_cast<std::int32_t>(count));
}

// Hands a new array to a SAFEARRAY target, destroying what it held.
HRESULT StoreNewArray(SAFEARRAY** target, SAFEARRAY* array) {
  // The new array takes the slot even when destroying the old one fails; that failure is what
  // comes back, and callers then return it.
  const HRESULT destroyed = *target ? SafeArrayDestroy(*target) : S_OK;
  *target = array;
  return destroyed;
}

// Element index sits at index times the element size; for example, Int16 element 3 is bytes 6 and
// 7. The memcpy reads it with no alignment needed. UInt8 zero-extends, the signed types
// sign-extend, and any type not listed, Int32 included, is read as 32 bits.
std::int64_t LoadInteger(const void* elements, LONG index, NumberType type) {
  const auto* at = static_cast<const std::byte*>(elements) + static_cast<std::size_t>(index) * ElementSizeOf(type);
  switch (type) {
    case NumberType::UInt8: {
      std::uint8_t v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
    case NumberType::Int16: {
      std::int16_t v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
    case NumberType::Int64: {
      std::int64_t v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
    default: {
      std::int32_t v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
  }
}

// Single elements are widened from float. Every other type is read as an 8-byte double.
double LoadReal(const void* elements, LONG index, NumberType type) {
  const auto* at = static_cast<const std::byte*>(elements) + static_cast<std::size_t>(index) * ElementSizeOf(type);
  if (type == NumberType::Single) {
    float v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }
  double v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// ---- Write side ------------------------------------------------------------------

struct WriteListArgs {
  // Number of elements to write; with 0, WriteElements writes nothing.
  LONG count = 0;
  // First element, either in a SAFEARRAY's locked data or the caller's pointer. Only valid while
  // the ArrayDataAccess holds the lock.
  const void* elements = nullptr;
  // Only the first character of a parsed separator set is ever written.
  char separator = ',';
};

// The separator, the count and the elements, once "*" was expanded: a
// SAFEARRAY of `arrayType` with "$S" (accessed through `access`), else the
// pointer that `takePlain` takes.
template <class TakePlain>
HRESULT FetchWriteListArguments(std::string& conversion, IoArgCursor& args, VARTYPE arrayType, TakePlain takePlain,
                                WriteListArgs& list, ArrayDataAccess& access) {
  LONG count = kNoListCount;
  std::string separators;
  HRESULT status = ParseListSeparator(conversion, count, separators);
  if (FAILED(status)) return status;
  // "()" parses to an empty set, which leaves no separator to write.
  if (separators.empty()) return E_INVALIDARG;
  list.separator = separators.front();

  // The separator and count are already gone from the conversion by this point, so only the marker
  // is left to strip.
  if (EraseMarker(conversion, "$S")) {
    SAFEARRAY* array = nullptr;
    status = args.TakeSafeArray(array);
    if (FAILED(status)) return status;
    if (!array || FAILED(CheckSafeArrayArgument(array, arrayType, nullptr))) return E_INVALIDARG;
    LONG upper = -1;
    status = SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(status)) return status;
    // For example, an upper bound of 9 gives 10 elements. A count of 4 then writes 4, while a
    // count of 20 writes all 10.
    const LONG elements = upper + 1;
    list.count = count > 0 && count < elements ? count : elements;
    // The data stays locked until access is released, which the item handlers do through Finish
    // once the writes are done.
    status = access.Access(array);
    if (FAILED(status)) return status;
    list.elements = access.Data();
    return S_OK;
  }
  // A plain pointer carries no length, so the count must come from the conversion.
  if (count == kNoListCount) return E_UNEXPECTED;
  status = takePlain(list.elements);
  if (FAILED(status)) return status;
  if (!list.elements) return E_INVALIDARG;
  list.count = count;
  return S_OK;
}

// The same for a list of numbers of `type`.
HRESULT FetchNumberListArguments(std::string& conversion, IoArgCursor& args, NumberType type, WriteListArgs& list,
                                 ArrayDataAccess& access) {
  // A SAFEARRAY argument must have the VARTYPE of the item's number type.
  return FetchWriteListArguments(
      conversion, args, VarTypeOf(type),
      [&](const void*& elements) { return args.TakeElements(ArrayKindOf(type), TargetKindOf(type), elements); }, list,
      access);
}

// Each element with `writeOne`, the separator between two.
template <class WriteOne>
HRESULT WriteElements(IIoBuffer& buffer, const WriteListArgs& list, WriteOne writeOne) {
  // The separator follows every element but the last, so three elements give "a,b,c". The result
  // is the last element's status, or S_OK when the count is 0.
  HRESULT status = S_OK;
  for (LONG i = 0; i < list.count; ++i) {
    status = writeOne(i);
    if (FAILED(status)) return status;
    if (i + 1 < list.count) {
      const HRESULT written = buffer.WriteChar(list.separator, false);
      if (FAILED(written)) return written;
    }
  }
  return status;
}

// ---- Read side -------------------------------------------------------------------

struct ReadListArgs {
  ReadModifiers modifiers;
  // With kNoListCount the list runs until the input or the separators end it, not to a set length.
  LONG count = kNoListCount;
  std::string separators;
  // The caller's target; stays null for a suppressed item or a "$S" item.
  void* elements = nullptr;
  // Set only for a "$S" item; receives the new array.
  SAFEARRAY** arrayTarget = nullptr;
};

// The modifiers, the separator set, the count and the target: with "$S" the
// address that receives a new array, else the pointer `takeTarget` takes. A
// suppressed item takes no target.
template <class TakeTarget>
HRESULT FetchListArguments(std::string& conversion, IoArgCursor& args, bool withEnumType, TakeTarget takeTarget,
                           ReadListArgs& list) {
  // Modifiers come first because their arguments precede the target on the cursor. The separator
  // and count are parsed next, and "$S" is stripped last.
  HRESULT status = ParseReadCountModifiers(conversion, args, list.modifiers, withEnumType);
  if (FAILED(status)) return status;
  status = ParseListSeparator(conversion, list.count, list.separators);
  if (FAILED(status)) return status;
  if (list.separators.empty()) return E_INVALIDARG;
  // The marker is erased even for a suppressed item, so it never reaches the element scanner.
  const bool safeArray = EraseMarker(conversion, "$S");
  // A suppressed item takes no target, leaving the cursor on the next item's first argument.
  if (list.modifiers.suppress) return S_OK;
  if (safeArray) {
    status = args.TakeSafeArrayTarget(list.arrayTarget);
    if (FAILED(status)) return status;
    return list.arrayTarget ? S_OK : E_INVALIDARG;
  }
  if (list.count == kNoListCount) return E_UNEXPECTED;
  status = takeTarget(list.elements);
  if (FAILED(status)) return status;
  return list.elements ? S_OK : E_INVALIDARG;
}

// A count of 3 is reached once read is 3. Without a count, it is never reached.
bool CountReached(const ReadListArgs& list, LONG read) { return list.count != kNoListCount && read >= list.count; }

HRESULT ReadNumberListItem(ScanInput& input, std::string_view item, IoArgCursor& args, bool real) {
  const NumberType type = real ? RealTypeOf(item) : IntegerTypeOf(item);
  std::string conversion(item);
  ReadListArgs list;
  HRESULT status = FetchListArguments(
      conversion, args, false, [&](void*& target) { return args.TakeTarget(TargetKindOf(type), target); }, list);
  if (FAILED(status)) return status;

  const auto size = static_cast<std::size_t>(ElementSizeOf(type));
  std::vector<std::byte> collected;
  ListBudget budget(input.NewArrayLimit());
  LONG read = 0;
  while (!CountReached(list, read)) {
    NumberValue value;
    status = ReadNumberText(input, conversion, list.modifiers.width, type, value);
    if (FAILED(status)) return status;
    // A list to the end of the response stays within the limit, dropped
    // or not: a response may stream without END.
    if ((list.arrayTarget || list.count == kNoListCount) && !budget.Take(static_cast<std::int64_t>(size))) {
      return E_OUTOFMEMORY;
    }
    // A "$S" read collects elements in a vector. A plain read stores element read at read times
    // the element size. A suppressed read keeps nothing.
    if (list.arrayTarget) {
      collected.resize(collected.size() + size);
      StoreNumber(collected.data() + collected.size() - size, type, value);
    } else if (list.elements) {
      StoreNumber(static_cast<std::byte*>(list.elements) + static_cast<std::size_t>(read) * size, type, value);
    }
    ++read;
    // The loop stops before looking for a separator, so nothing past the last wanted element is
    // consumed.
    if (CountReached(list, read) || input.Ended()) break;
    bool more = false;
    status = TakeListSeparator(input, list.separators, false, more);
    if (FAILED(status)) return status;
    if (!more) break;
  }

  if (list.modifiers.suppress) return input.Status();
  // With no elements read, no array is made and the target keeps what it held.
  if (list.arrayTarget && read > 0) {
    SAFEARRAY* array = nullptr;
    status = CopyElementsToSafeArray(VarTypeOf(type), collected.data(), static_cast<std::size_t>(read), &array);
    if (FAILED(status)) return status;
    status = StoreNewArray(list.arrayTarget, array);
    if (FAILED(status)) return status;
  }
  // The count is stored even when it is 0, and only after any new array is in place.
  StoreCount(list.modifiers.countPointer, read);
  return input.Status();
}

HRESULT ReadTokenListItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args,
                          bool enumList) {
  if (enumList && !formatter) return E_INVALIDARG;
  const bool bstr = !enumList && HoldsAfterPercent(item, "$B");
  const bool wide = !enumList && HoldsAfterPercent(item, "$C");
  // Only BSTRs fit a SAFEARRAY; the caller's pointer stays as it was.
  if (!enumList && !bstr && HoldsAfterPercent(item, "$S")) return E_UNEXPECTED;

  std::string conversion(item);
  ReadListArgs list;
  // The lambda is evaluated lazily because the enum type name is known only once
  // FetchListArguments has parsed the modifiers. The name is compared ignoring ASCII case.
  const auto isVariantBool = [&] {
    return enumList && EqualsIgnoringAsciiCase(AnsiToWide(list.modifiers.enumTypeName), u"VARIANT_BOOL");
  };
  // Target kinds: an enum list takes 16- or 32-bit integers, "$B" takes BSTR slots, "$C" takes
  // std::u16string slots, and otherwise the target is an array of char buffers.
  HRESULT status = FetchListArguments(
      conversion, args, enumList,
      [&](void*& target) {
        if (enumList) {
          return args.TakeTarget(isVariantBool() ? IoArg::Kind::Int16Target : IoArg::Kind::Int32Target, target);
        }
        if (bstr) return args.TakeTarget(IoArg::Kind::BstrTarget, target);
        if (wide) return args.TakeTarget(IoArg::Kind::WideTextTarget, target);
        char* const* buffers = nullptr;
        const HRESULT taken = args.TakeCharBufferArray(buffers);
        target = const_cast<char**>(buffers);
        return taken;
      },
      list);
  if (FAILED(status)) return status;
  const bool variantBool = isVariantBool();
  const LONG width = list.modifiers.width;
  // Each plain buffer holds the width and a NUL.
  if (!enumList && !bstr && !wide && !list.modifiers.suppress && width <= 0) return E_UNEXPECTED;

  unsigned options = kConsumeTerminator;
  if (enumList) options |= kSkipWhiteSpace | kEndWithNul | kDropQuotes;
  // The character before the conversion's last one selects quoting; for a conversion ending "Qs"
  // it is 'Q'.
  const char quoting = conversion.size() >= 2 ? conversion[conversion.size() - 2] : '\0';
  // 'Q' treats quotes as grouping and drops them; 'q' treats them as grouping but keeps them.
  if (quoting == 'Q') options |= kQuoteAware | kDropQuotes;
  if (quoting == 'q') options |= kQuoteAware;
  // A space in the separator set makes runs of blanks around tokens insignificant.
  if (IsSeparator(list.separators, ' ')) options |= kSkipWhiteSpace;
  const TokenTerminators terminators = TokenTerminators::Of(list.separators);
  const std::u16string typeName = AnsiToWide(list.modifiers.enumTypeName);

  TextList texts(input.NewArrayLimit());
  std::vector<LONG> values;
  ListBudget budget(input.NewArrayLimit());
  LONG read = 0;
  while (!CountReached(list, read)) {
    std::string token;
    char ending = '\0';
    // room is one more than the longest token that still fits the budget, and a positive width
    // smaller than that limits the token further.
    const LONG room = texts.NextLimit();
    status = ReadToken(input, width > 0 && width < room ? width : room, terminators, options, token, &ending);
    if (FAILED(status)) return status;
    // The token as it was read is counted; what is kept of it is no more.
    if (enumList ? !budget.Take(sizeof(LONG)) : !texts.Count(token.size())) return E_OUTOFMEMORY;
    std::string_view element = token;
    // Trims, strips a matching pair of quotes, then trims again, so ` " ab " ` becomes `ab`. A
    // lone quote or mismatched quotes stay in place.
    if (options & kSkipWhiteSpace) element = TrimScanSpace(element);
    if ((options & kDropQuotes) && element.size() >= 2 && element.front() == element.back() &&
        (element.front() == '"' || element.front() == '\'')) {
      element = element.substr(1, element.size() - 2);
      if (options & kSkipWhiteSpace) element = TrimScanSpace(element);
    }
    // Suppressed tokens are still charged to the budget above, but none is kept.
    if (!list.modifiers.suppress) {
      if (enumList) {
        LONG value = 0;
        status = formatter->ParseEnumName(typeName, AnsiToWide(element), value);
        if (FAILED(status)) return status;
        values.push_back(value);
      } else {
        texts.Keep(element);
      }
    }
    ++read;
    // An ending of '\0' stops the list, as does reaching the count or the end of the input.
    if (CountReached(list, read) || ending == '\0' || input.Ended()) break;
    bool more = false;
    // When the token ended at a blank, blankSeen is passed as true, so a following non-separator
    // character still starts another element.
    if (IsScanSpace(ending)) {
      status = TakeListSeparator(input, list.separators, true, more);
    } else {
      // A separator that ends the response has no element after it.
      status = input.SettledStatus(false);
      more = status == S_IO_MORE_DATA;
    }
    if (FAILED(status)) return status;
    if (!more) break;
  }

  if (list.modifiers.suppress) return input.Status();
  if (list.arrayTarget) {
    if (read > 0) {
      SAFEARRAY* array = nullptr;
      // VARIANT_BOOL values are narrowed to SHORT, so the array has 16-bit elements.
      if (enumList && variantBool) {
        const std::vector<SHORT> shorts(values.begin(), values.end());
        status = CopyToSafeArray(std::span<const SHORT>(shorts), &array);
      } else if (enumList) {
        status = CopyToSafeArray(std::span<const LONG>(values), &array);
      } else {
        texts.Shrink();
        status = CopyToSafeArray(texts, &array);
      }
      if (FAILED(status)) return status;
      status = StoreNewArray(list.arrayTarget, array);
      if (FAILED(status)) return status;
    }
  } else if (enumList) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (variantBool) {
        StoreValue(static_cast<std::int16_t*>(list.elements) + i, static_cast<std::int16_t>(values[i]));
      } else {
        StoreValue(static_cast<std::int32_t*>(list.elements) + i, static_cast<std::int32_t>(values[i]));
      }
    }
  } else if (bstr) {
    status = StoreBstrs(texts, static_cast<BSTR*>(list.elements));
    if (FAILED(status)) return status;
  } else if (wide) {
    auto* targets = static_cast<std::u16string*>(list.elements);
    for (std::size_t i = 0; i < texts.size(); ++i) targets[i] = AnsiToWide(texts[i]);
  } else {
    // Every buffer is checked before any copy, so a null buffer leaves all of them untouched.
    char* const* buffers = static_cast<char* const*>(list.elements);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!buffers[i]) return E_INVALIDARG;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // At most width characters are copied, then a NUL, so with width 4 the text "abc" becomes
      // "abc\0".
      const std::size_t n = std::min(texts[i].size(), static_cast<std::size_t>(width));
      std::memcpy(buffers[i], texts[i].data(), n);
      buffers[i][n] = '\0';
    }
  }
  StoreCount(list.modifiers.countPointer, read);
  return input.Status();
}

}  // namespace

// ---- Shared ----------------------------------------------------------------------

IoArg::Kind ArrayKindOf(NumberType type) {
  // A type not listed maps to IoArg::Kind::Null.
  switch (type) {
    case NumberType::UInt8:
      return IoArg::Kind::UInt8Array;
    case NumberType::Int16:
      return IoArg::Kind::Int16Array;
    case NumberType::Int32:
      return IoArg::Kind::Int32Array;
    case NumberType::Int64:
      return IoArg::Kind::Int64Array;
    case NumberType::Single:
      return IoArg::Kind::SingleArray;
    case NumberType::Double:
      return IoArg::Kind::DoubleArray;
  }
  return IoArg::Kind::Null;
}

// A type not listed counts as 1 byte.
LONG ElementSizeOf(NumberType type) {
  switch (type) {
    case NumberType::UInt8:
      return 1;
    case NumberType::Int16:
      return 2;
    case NumberType::Int32:
    case NumberType::Single:
      return 4;
    case NumberType::Int64:
    case NumberType::Double:
      return 8;
  }
  return 1;
}

VARTYPE VarTypeOf(NumberType type) {
  switch (type) {
    case NumberType::UInt8:
      return VT_UI1;
    case NumberType::Int16:
      return VT_I2;
    case NumberType::Int32:
      return VT_I4;
    case NumberType::Int64:
      return VT_I8;
    case NumberType::Single:
      return VT_R4;
    case NumberType::Double:
      return VT_R8;
  }
  return VT_EMPTY;
}

// The set is either a parenthesised list or, failing that, the first ',' after the leading
// character. In "%10,3d" the comma is erased to give "%103d", then the count 3 right where the
// comma was is read and erased, leaving "%10d". In "%(;s)5d" the set is ";" and " ", the count is
// 5, and "%d" remains.
HRESULT ParseListSeparator(std::string& conversion, LONG& count, std::string& separators) {
  count = kNoListCount;
  separators.clear();
  std::size_t at = conversion.find('(', 1);
  if (at != std::string::npos) {
    const std::size_t close = conversion.find(')', at);
    // An opening parenthesis with no closing one is refused as E_UNEXPECTED.
    if (close == std::string::npos) return E_UNEXPECTED;
    for (std::size_t i = at + 1; i < close; ++i) {
      char separator = '\0';
      if (!TranslateSeparator(conversion[i], separator)) return E_INVALIDARG;
      separators.push_back(separator);
    }
    conversion.erase(at, close - at + 1);
  } else {
    at = conversion.find(',', 1);
    // A list conversion with no separator at all is refused as E_UNEXPECTED.
    if (at == std::string::npos) return E_UNEXPECTED;
    separators.push_back(',');
    conversion.erase(at, 1);
  }

  // The count follows the separator, after blanks; a "*" or "#" may have
  // put a negative one there.
  std::size_t digits = at;
  while (digits < conversion.size() && (conversion[digits] == ' ' || conversion[digits] == '\t')) ++digits;
  const bool negative = digits < conversion.size() && conversion[digits] == '-';
  if (negative) ++digits;
  std::size_t end = digits;
  while (end < conversion.size() && conversion[end] >= '0' && conversion[end] <= '9') ++end;
  // No digits means no count and success, but a lone '-' is refused.
  if (end == digits) return negative ? E_INVALIDARG : S_OK;
  if (negative) return E_INVALIDARG;
  LONG value = 0;
  const auto result = std::from_chars(conversion.data() + digits, conversion.data() + end, value);
  // A count too large for a LONG makes from_chars fail, which is refused as E_INVALIDARG.
  if (result.ec != std::errc()) return E_INVALIDARG;
  // Removing the digits leaves a conversion that reads as a single element's.
  conversion.erase(digits, end - digits);
  count = value;
  return S_OK;
}

// Skips blanks, then decides whether another element follows. The loop goes on only while Next
// returns a success other than S_OK and S_IO_END_NO_CHAR; a blank returned with plain S_OK ends
// the list with more false. A blank that is itself in the set counts as a separator already seen.
HRESULT TakeListSeparator(ScanInput& input, std::string_view separators, bool blankSeen, bool& more) {
  more = false;
  char c = '\0';
  for (;;) {
    const HRESULT status = input.Next(c);
    if (FAILED(status)) return status;
    // Blanks before END end the list cleanly.
    if (status == S_IO_END_NO_CHAR) return S_OK;
    if (!IsScanSpace(c)) break;
    if (IsSeparator(separators, c)) blankSeen = true;
    if (status == S_OK) return S_OK;
  }
  if (IsSeparator(separators, c)) {
    // A separator that ends the response has no element after it.
    const HRESULT status = input.SettledStatus(false);
    more = status == S_IO_MORE_DATA;
    return status;
  }
  // A non-separator character is put back for the next element. The list goes on only if a blank
  // separated it; with separators "," and input " 5", more stays false and '5' remains.
  const HRESULT status = input.Unget();
  if (FAILED(status)) return status;
  more = blankSeen;
  return input.Status();
}

// Any earlier lock is released first, so one object holds at most one array. array_ is set only on
// success, so Release never unlocks an array that was not locked.
HRESULT ArrayDataAccess::Access(SAFEARRAY* array) {
  Release();
  const HRESULT status = SafeArrayAccessData(array, &data_);
  if (SUCCEEDED(status)) array_ = array;
  return status;
}

// Both members are cleared even when unlocking fails; that status is returned.
HRESULT ArrayDataAccess::Release() {
  if (!array_) return S_OK;
  const HRESULT status = SafeArrayUnaccessData(array_);
  array_ = nullptr;
  data_ = nullptr;
  return status;
}

HRESULT RefuseLargeRead(IErrorReporter& reporter, std::int64_t limit, std::u16string_view what) {
  return reporter.ReportOutOfMemory(
      FormatWide(u"A %s read is larger than the %d bytes a new array may take.", what, static_cast<LONG>(limit)));
}

// The cost of keeping one token: its bytes here, a 32-bit end offset, a BSTR slot and the BSTR's
// heap block. With a 4-byte UINT, 2-byte OLECHAR and 8-byte pointers, 10 bytes give text 4 + 20 +
// 2 = 26, block max(32, 48) = 48, and a total of 10 + 4 + 8 + 48 = 70.
std::int64_t TextList::Cost(std::size_t bytes) {
  // A general-purpose heap keeps a word of bookkeeping with each block and
  // hands blocks out in steps of 16 bytes, 32 at least.
  constexpr std::int64_t kBookkeeping = 8;
  constexpr std::int64_t kStep = 16;
  constexpr std::int64_t kSmallestBlock = 32;
  const auto size = static_cast<std::int64_t>(bytes);
  const std::int64_t text = std::int64_t{sizeof(UINT)} + 2 * size + std::int64_t{sizeof(OLECHAR)};
  const std::int64_t block = std::max(kSmallestBlock, (text + kBookkeeping + kStep - 1) / kStep * kStep);
  return size + std::int64_t{sizeof(std::uint32_t)} + std::int64_t{sizeof(BSTR)} + block;
}

// Texts are appended to one string and their running end offsets recorded. Keep itself does not
// consult the budget.
void TextList::Keep(std::string_view text) {
  bytes_.append(text);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

// Finds the most bytes whose Cost fits what is left and returns one more. Under the sizes given
// for Cost, 200 left allows 57 bytes (cost 197; 58 would cost 214), so it returns 58.
LONG TextList::NextLimit() const {
  const std::int64_t left = budget_.Left();
  // A first guess below the answer, as every byte costs at least three.
  std::int64_t bytes = std::max<std::int64_t>((left - 64) / 3, 0);
  while (Cost(static_cast<std::size_t>(bytes + 1)) <= left) ++bytes;
  while (bytes > 0 && Cost(static_cast<std::size_t>(bytes)) > left) --bytes;
  // The cap keeps the added one within LONG.
  return static_cast<LONG>(std::min<std::int64_t>(bytes, std::numeric_limits<LONG>::max() - 1) + 1);
}

HRESULT CopyToSafeArray(const TextList& texts, SAFEARRAY** out) {
  // Each text is widened with AnsiToWide as it goes into the array.
  return CopyTextsToSafeArray(texts.size(), [&](std::size_t i) { return AnsiToWide(texts[i]); }, out);
}

// Slots are written only after every text has been made, so an allocation failure leaves all of
// them as they were.
HRESULT StoreBstrs(const TextList& texts, BSTR* slots) {
  std::vector<BStr> made;
  made.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    made.emplace_back(AnsiToWide(texts[i]));
    if (made.back().IsNull()) return E_OUTOFMEMORY;
  }
  for (std::size_t i = 0; i < made.size(); ++i) slots[i] = made[i].Detach();
  return S_OK;
}

HRESULT FetchSafeArrayArgument(std::string& conversion, IoArgCursor& args, NumberType type, const void*& elements,
                               LONG& count, ArrayDataAccess& access) {
  elements = nullptr;
  count = kNoListCount;
  if (EraseMarker(conversion, "$S")) {
    SAFEARRAY* array = nullptr;
    HRESULT status = args.TakeSafeArray(array);
    if (FAILED(status)) return status;
    // The bytes that leave must be elements of the item's width.
    if (!array || FAILED(CheckSafeArrayArgument(array, VT_NULL, nullptr)) ||
        SafeArrayGetElemsize(array) != static_cast<UINT>(ElementSizeOf(type))) {
      return E_INVALIDARG;
    }
    LONG upper = -1;
    status = SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(status)) return status;
    status = access.Access(array);
    if (FAILED(status)) return status;
    elements = access.Data();
    count = upper + 1;
    return S_OK;
  }
  HRESULT status = E_INVALIDARG;
  // A byte list also accepts an 8-bit text argument, tried before an element array.
  if (type == NumberType::UInt8) {
    // Bytes may come as 8-bit text too.
    const char* text = nullptr;
    status = args.TakeText(text);
    if (SUCCEEDED(status)) {
      elements = text;
    } else {
      status = args.TakeElements(ArrayKindOf(type), TargetKindOf(type), elements);
    }
  } else {
    status = args.TakeElements(ArrayKindOf(type), TargetKindOf(type), elements);
  }
  if (FAILED(status)) return status;
  return elements ? S_OK : E_INVALIDARG;
}

// ---- Item handlers -----------------------------------------------------------

HRESULT WriteIntegerListItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  // "*" arguments are expanded first, so widths and counts taken from the cursor become text
  // before the separator and count are parsed.
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  const NumberType type = IntegerTypeOf(conversion);
  // The byte size is the item's own; the C conversion has none.
  if (type == NumberType::UInt8) conversion.erase(conversion.size() - 2, 1);
  WriteListArgs list;
  ArrayDataAccess access;
  status = FetchNumberListArguments(conversion, args, type, list, access);
  if (FAILED(status)) return status;
  status = WriteElements(buffer, list, [&](LONG i) {
    // Int64 elements tell the formatter to use its 64-bit form.
    return WriteIntegerValue(buffer, conversion, LoadInteger(list.elements, i, type), type == NumberType::Int64);
  });
  // Finish releases any SAFEARRAY lock and is given the write status.
  return access.Finish(status);
}

HRESULT WriteRealListItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  const NumberType type = RealTypeOf(conversion);
  WriteListArgs list;
  ArrayDataAccess access;
  status = FetchNumberListArguments(conversion, args, type, list, access);
  if (FAILED(status)) return status;
  status = WriteElements(buffer, list,
                         [&](LONG i) { return WriteRealValue(buffer, conversion, LoadReal(list.elements, i, type)); });
  return access.Finish(status);
}

HRESULT WriteStringListItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  // "$B" wins when both markers appear; "$C" is looked for only without it.
  const bool bstr = EraseMarker(conversion, "$B");
  const bool wide = !bstr && EraseMarker(conversion, "$C");
  if (!bstr && HoldsAfterPercent(conversion, "$S")) return E_UNEXPECTED;

  WriteListArgs list;
  ArrayDataAccess access;
  if (bstr) {
    status = FetchWriteListArguments(
        conversion, args, VT_BSTR,
        [&](const void*& elements) {
          const BSTR* texts = nullptr;
          const HRESULT taken = args.TakeBstrArray(texts);
          elements = texts;
          return taken;
        },
        list, access);
    if (FAILED(status)) return status;
    const auto* texts = static_cast<const BSTR*>(list.elements);
    // Each BSTR element is written with the item's conversion.
    status = WriteElements(buffer, list, [&](LONG i) { return WriteBstrItem(buffer, conversion, texts[i], false); });
  } else if (wide) {
    status = FetchWriteListArguments(
        conversion, args, VT_EMPTY,
        [&](const void*& elements) {
          const std::u16string* texts = nullptr;
          const HRESULT taken = args.TakeWideText(texts);
          elements = texts;
          return taken;
        },
        list, access);
    if (FAILED(status)) return status;
    const auto* texts = static_cast<const std::u16string*>(list.elements);
    status = WriteElements(buffer, list, [&](LONG i) { return WriteCStringItem(buffer, conversion, texts[i], false); });
  } else {
    status = FetchWriteListArguments(
        conversion, args, VT_EMPTY,
        [&](const void*& elements) {
          const char* const* texts = nullptr;
          const HRESULT taken = args.TakeTextArray(texts);
          elements = texts;
          return taken;
        },
        list, access);
    if (FAILED(status)) return status;
    const auto* texts = static_cast<const char* const*>(list.elements);
    // Every pointer is checked before any text is written, so a null entry writes nothing.
    for (LONG i = 0; i < list.count; ++i) {
      if (!texts[i]) return E_INVALIDARG;
    }
    status =
        WriteElements(buffer, list, [&](LONG i) { return WriteQuotedString(buffer, conversion, texts[i], false); });
  }
  return access.Finish(status);
}

HRESULT WriteEnumListItem(IIoBuffer& buffer, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args) {
  if (!formatter) return E_INVALIDARG;
  std::string conversion(item);
  std::string typeName;
  // The enum type name is filled in while the "*" arguments are expanded.
  HRESULT status = ExpandAsteriskArguments(conversion, args, &typeName);
  if (FAILED(status)) return status;
  // An enum list needs a type name, whether it is written in the item or passed as an argument.
  if (typeName.empty()) return E_INVALIDARG;
  // Only the exact spelling takes 16-bit values, as for one enum name.
  const NumberType type = typeName == "VARIANT_BOOL" ? NumberType::Int16 : NumberType::Int32;
  WriteListArgs list;
  ArrayDataAccess access;
  status = FetchNumberListArguments(conversion, args, type, list, access);
  if (FAILED(status)) return status;
  status = WriteElements(buffer, list, [&](LONG i) {
    // Each element is widened to LONG before its name is looked up.
    const auto value = static_cast<LONG>(LoadInteger(list.elements, i, type));
    return WriteEnumNameItem(buffer, formatter, conversion, typeName, value, false);
  });
  return access.Finish(status);
}

// Both number reads share ReadNumberListItem; only integer or real typing differs.
HRESULT ReadIntegerListItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  return ReadNumberListItem(input, item, args, false);
}

HRESULT ReadRealListItem(ScanInput& input, std::string_view item, IoArgCursor& args) {
  return ReadNumberListItem(input, item, args, true);
}

// String and enum lists share ReadTokenListItem, which takes the formatter only for enum names.
HRESULT ReadStringListItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args) {
  return ReadTokenListItem(input, formatter, item, args, false);
}

HRESULT ReadEnumListItem(ScanInput& input, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args) {
  return ReadTokenListItem(input, formatter, item, args, true);
}

}  // namespace kd
