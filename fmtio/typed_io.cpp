// The session's typed number and list members: numbers travel as text, a
// number read is read as a real and range-checked into its type.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fmtio/io_session.h"
#include "fmtio/list_items.h"
#include "fmtio/number_text.h"
#include "fmtio/read_items.h"
#include "fmtio/safearray_check.h"
#include "fmtio/scan_input.h"
#include "fmtio/timeout_scope.h"
#include "fmtio/write_items.h"
#include "platform/bstr.h"
#include "platform/com_boundary.h"

namespace kd {
namespace {

// Empty extra text for the reporter's null-pointer report.
constexpr std::u16string_view kNoExtra = u"";
// A number of the response is at most this long.
constexpr LONG kNumberWidth = 100;

// Any type other than BYTE, SHORT, LONG and float maps to VT_R8.
template <class T>
constexpr VARTYPE kVarTypeOf = std::is_same_v<T, BYTE>    ? VT_UI1
                               : std::is_same_v<T, SHORT> ? VT_I2
                               : std::is_same_v<T, LONG>  ? VT_I4
                               : std::is_same_v<T, float> ? VT_R4
                                                          : VT_R8;

// The value read as a double, in its type: singles rounded, integers cut
// toward zero (the range was checked before).
template <class T>
T Narrow(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else {
    // std::trunc cuts toward zero: -2.7 becomes -2, and 255.9 becomes 255 for a BYTE.
    return static_cast<T>(std::trunc(value));
  }
}

// The range report of a value outside its target type.
HRESULT CheckReadRange(IErrorReporter& reporter, VARTYPE target, double value) {
  // Out of range, the first kReadRanges entry for the target formats its overflow text with the
  // value, and the reporter's answer is returned; a target with no entry gives E_UNEXPECTED.
  if (IsInReadRange(target, value)) return S_OK;
  for (const ReadRange& range : kReadRanges) {
    if (range.target == target) return reporter.ReportIoGeneral(FormatWide(range.overflowText, value));
  }
  return E_UNEXPECTED;
}

// One number of the response, read as a real.
HRESULT ReadReal(ScanInput& input, double& value) {
  NumberValue number;
  // Every typed read parses a decimal double of at most kNumberWidth characters, whatever the
  // final type, so "12.5" bound for a LONG is range-checked as 12.5 and later cut to 12.
  const HRESULT status = ReadDecimalNumber(input, kNumberWidth, NumberType::Double, number);
  if (SUCCEEDED(status)) value = number.real;
  return status;
}

// The numbers of one list, range-checked for `target`, each handed to
// `store` (which may refuse it); a negative `maxCount` reads up to the end
// of the response.
template <class Store>
HRESULT ReadRealList(ScanInput& input, IErrorReporter& reporter, std::string_view separators, LONG maxCount,
                     VARTYPE target, Store&& store) {
  // stored counts the values that store accepted; with maxCount 0 the loop never runs and S_OK
  // comes back with nothing read.
  for (LONG stored = 0; maxCount < 0 || stored < maxCount;) {
    double value = 0.0;
    HRESULT status = ReadReal(input, value);
    if (FAILED(status)) return status;
    status = CheckReadRange(reporter, target, value);
    if (FAILED(status)) return status;
    status = store(value);
    if (FAILED(status)) return status;
    // No separator is sought after the maxCount-th value or once END is consumed: with maxCount 3
    // and "1,2,3,4" the loop stops after 3, leaving ",4" unread.
    if (++stored == maxCount || input.Ended()) break;
    bool more = false;
    status = TakeListSeparator(input, separators, false, more);
    if (FAILED(status)) return status;
    // A missing separator ends the list with S_OK, even short of maxCount.
    if (!more) break;
  }
  return S_OK;
}

// The numbers of one list up to the end of the response, in their own type
// and within the new-array limit.
template <class T>
HRESULT ReadNumbersToEnd(ScanInput& input, IErrorReporter& reporter, std::string_view separators,
                         std::vector<T>& elements) {
  // Each accepted element first charges sizeof(T) to a budget built from the new-array limit; a
  // refused charge stops the read with RefuseLargeRead's result before the element is pushed.
  ListBudget budget(input.NewArrayLimit());
  return ReadRealList(input, reporter, separators, -1, kVarTypeOf<T>, [&](double value) {
    if (!budget.Take(sizeof(T))) return RefuseLargeRead(reporter, input.NewArrayLimit(), u"list");
    elements.push_back(Narrow<T>(value));
    return S_OK;
  });
}

// The strings of one list: tokens ended by a separator; empty ones are no
// elements. The read terminator is cut off the last one. Within the
// new-array limit, as for numbers, by what the texts really take.
HRESULT ReadStringList(ScanInput& input, IErrorReporter& reporter, std::string_view separators,
                       std::string_view readTerminator, LONG maxCount, TextList& values) {
  // Only the separators end a token; with none, each token runs until END or the length limit.
  const TokenTerminators terminators = TokenTerminators::Of(separators);
  while (maxCount < 0 || static_cast<LONG>(values.size()) < maxCount) {
    std::string token;
    char ending = '\0';
    // NextLimit bounds the token, and kConsumeTerminator keeps the ending separator consumed;
    // `ending` receives that separator, or 0 when END or the limit ended the token.
    HRESULT status = ReadToken(input, values.NextLimit(), terminators, kConsumeTerminator, token, &ending);
    if (FAILED(status)) return status;
    // Count is charged for every token, empty ones included, before any is kept.
    if (!values.Count(token.size())) return RefuseLargeRead(reporter, input.NewArrayLimit(), u"list");
    if (!token.empty()) {
      // The read terminator is cut only from the element that is the maxCount-th or that met END:
      // with terminator "\n", a last token "3.5\n" is kept as "3.5", while earlier tokens keep
      // theirs.
      const bool last = static_cast<LONG>(values.size()) + 1 == maxCount || input.Ended();
      if (last && !readTerminator.empty() && token.ends_with(readTerminator)) {
        token.resize(token.size() - readTerminator.size());
      }
      values.Keep(token);
    }
    // Stop when END or the limit ended the token, when no separator can follow, or once END is
    // consumed.
    if (ending == '\0' || separators.empty() || input.Ended()) break;
    if (static_cast<LONG>(values.size()) == maxCount) break;
    // ReadToken has already consumed a non-blank separator, so the loop simply goes on; after a
    // blank, the rest of the separator run is left to TakeListSeparator, whose false `more` ends
    // the list.
    if (IsScanSpace(ending)) {
      bool more = false;
      status = TakeListSeparator(input, separators, true, more);
      if (FAILED(status)) return status;
      if (!more) break;
    }
  }
  return S_OK;
}

}  // namespace

// ---- Numbers -----------------------------------------------------------------------

template <class T>
HRESULT CIoSession::WriteNumberAs(T value, bool flushEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  std::string text;
  // Reals use "%f" and integers "%d" after widening to 64 bits, so every type shares the two
  // formatters.
  const HRESULT status = std::is_floating_point_v<T>
                             ? FormatRealValue("%f", static_cast<double>(value), text)
                             : FormatIntegerValue("%d", static_cast<std::int64_t>(value), false, text);
  if (FAILED(status)) return status;
  // Each number is written through WriteStringCstr, which receives flushEnd and the time-out.
  return WriteStringCstr(AnsiToWide(text), flushEnd, timeout);
}

template <class T>
HRESULT CIoSession::ReadNumberAs(T& value, bool flushRead, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  // The scope outlives the read, the flush and the range check, so the caller's time-out covers
  // all of them.
  TimeoutScope scope(*this, timeout);
  double real = 0.0;
  HRESULT status = S_OK;
  {
    // The reader ends with this block, handing back its run and ending the buffer operation before
    // FlushRead reaches the buffer directly.
    ScanInput input(*buffer_);
    status = ReadReal(input, real);
  }
  if (FAILED(status)) return status;
  // The flush comes before the range check, so an out-of-range value still drops the rest of the
  // response before the report.
  if (flushRead) {
    status = buffer_->FlushRead();
    if (FAILED(status)) return status;
  }
  status = CheckReadRange(*reporter_, kVarTypeOf<T>, real);
  if (FAILED(status)) return status;
  // The caller's value is written only after the read, the flush and the range check have
  // succeeded.
  value = Narrow<T>(real);
  return S_OK;
}

// Each typed member only picks the template instance for its value type.
HRESULT CIoSession::WriteNumberUI1(BYTE value, bool flushEnd, LONG timeout) {
  return WriteNumberAs(value, flushEnd, timeout);
}
HRESULT CIoSession::WriteNumberI2(SHORT value, bool flushEnd, LONG timeout) {
  return WriteNumberAs(value, flushEnd, timeout);
}
HRESULT CIoSession::WriteNumberI4(LONG value, bool flushEnd, LONG timeout) {
  return WriteNumberAs(value, flushEnd, timeout);
}
HRESULT CIoSession::WriteNumberR4(float value, bool flushEnd, LONG timeout) {
  return WriteNumberAs(value, flushEnd, timeout);
}
HRESULT CIoSession::WriteNumberR8(double value, bool flushEnd, LONG timeout) {
  return WriteNumberAs(value, flushEnd, timeout);
}

HRESULT CIoSession::ReadNumberUI1(BYTE& value, bool flushRead, LONG timeout) {
  return ReadNumberAs(value, flushRead, timeout);
}
HRESULT CIoSession::ReadNumberI2(SHORT& value, bool flushRead, LONG timeout) {
  return ReadNumberAs(value, flushRead, timeout);
}
HRESULT CIoSession::ReadNumberI4(LONG& value, bool flushRead, LONG timeout) {
  return ReadNumberAs(value, flushRead, timeout);
}
HRESULT CIoSession::ReadNumberR4(float& value, bool flushRead, LONG timeout) {
  return ReadNumberAs(value, flushRead, timeout);
}
HRESULT CIoSession::ReadNumberR8(double& value, bool flushRead, LONG timeout) {
  return ReadNumberAs(value, flushRead, timeout);
}

// ---- Lists ---------------------------------------------------------------------------

template <class T>
HRESULT CIoSession::WriteListAs(const T* values, LONG count, std::u16string_view separator, bool flushEnd,
                                LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  if (count < 0) return RefuseNegative(u"count", count);
  // A null array is accepted only with count 0, which writes no number.
  if (!values && count > 0) return reporter_->ReportNullPointer(u"values", kNoExtra);
  // One scope spans the whole list, so the inner writes pass kKeepSessionTimeout and leave the
  // session's time-out untouched.
  TimeoutScope scope(*this, timeout);
  for (LONG i = 0; i < count; ++i) {
    if (i > 0) {
      // A separator precedes every element but the first: 1, 2, 3 with ", " go out as "1, 2, 3".
      const HRESULT status = WriteStringCstr(separator, false, kKeepSessionTimeout);
      if (FAILED(status)) return status;
    }
    const HRESULT status = WriteNumberAs(values[i], false, kKeepSessionTimeout);
    if (FAILED(status)) return status;
  }
  // The inner writes never flush, so with flushEnd the end goes out once, after the last element,
  // and on its own when count is 0.
  return flushEnd ? FlushWrite(true, kKeepSessionTimeout) : S_OK;
}

template <class T>
HRESULT CIoSession::ReadListAs(T* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout) {
  const HRESULT refused = RefuseListTarget(values, maxCount);
  if (FAILED(refused)) return refused;
  TimeoutScope scope(*this, timeout);
  return Guarded([&] {
    LONG stored = 0;
    // maxCount 0 opens no reader, yet *count still becomes 0 and the response is flushed.
    if (maxCount > 0) {
      ScanInput input(*buffer_);
      // Straight into the caller's array, which holds maxCount elements.
      const HRESULT status =
          ReadRealList(input, *reporter_, WideToAnsi(separators), maxCount, kVarTypeOf<T>, [&](double value) {
            // ReadRealList calls store at most maxCount times, so stored never indexes past the
            // array's end.
            values[stored++] = Narrow<T>(value);
            return S_OK;
          });
      if (FAILED(status)) return status;
    }
    if (count) *count = stored;
    // The flush follows even when fewer than maxCount values were found.
    return FlushRead(kKeepSessionTimeout);
  });
}

HRESULT CIoSession::WriteListUI1(const BYTE* values, LONG count, std::u16string_view separator, bool flushEnd,
                                 LONG timeout) {
  return WriteListAs(values, count, separator, flushEnd, timeout);
}
HRESULT CIoSession::WriteListI2(const SHORT* values, LONG count, std::u16string_view separator, bool flushEnd,
                                LONG timeout) {
  return WriteListAs(values, count, separator, flushEnd, timeout);
}
HRESULT CIoSession::WriteListI4(const LONG* values, LONG count, std::u16string_view separator, bool flushEnd,
                                LONG timeout) {
  return WriteListAs(values, count, separator, flushEnd, timeout);
}
HRESULT CIoSession::WriteListR4(const float* values, LONG count, std::u16string_view separator, bool flushEnd,
                                LONG timeout) {
  return WriteListAs(values, count, separator, flushEnd, timeout);
}
HRESULT CIoSession::WriteListR8(const double* values, LONG count, std::u16string_view separator, bool flushEnd,
                                LONG timeout) {
  return WriteListAs(values, count, separator, flushEnd, timeout);
}

HRESULT CIoSession::WriteListSafeArray(SAFEARRAY* psa, std::u16string_view separator, bool flushEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  return WriteSafeArrayElements(psa, reporter_, [&](const auto* values, LONG count) {
    return WriteListAs(values, count, separator, flushEnd, timeout);
  });
}

HRESULT CIoSession::ReadListUI1(BYTE* values, LONG maxCount, LONG* count, std::u16string_view separators,
                                LONG timeout) {
  return ReadListAs(values, maxCount, count, separators, timeout);
}
HRESULT CIoSession::ReadListI2(SHORT* values, LONG maxCount, LONG* count, std::u16string_view separators,
                               LONG timeout) {
  return ReadListAs(values, maxCount, count, separators, timeout);
}
HRESULT CIoSession::ReadListI4(LONG* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout) {
  return ReadListAs(values, maxCount, count, separators, timeout);
}
HRESULT CIoSession::ReadListR4(float* values, LONG maxCount, LONG* count, std::u16string_view separators,
                               LONG timeout) {
  return ReadListAs(values, maxCount, count, separators, timeout);
}
HRESULT CIoSession::ReadListR8(double* values, LONG maxCount, LONG* count, std::u16string_view separators,
                               LONG timeout) {
  return ReadListAs(values, maxCount, count, separators, timeout);
}

HRESULT CIoSession::ReadListBstr(BSTR* values, LONG maxCount, LONG* count, std::u16string_view separators,
                                 LONG timeout) {
  const HRESULT refused = RefuseListTarget(values, maxCount);
  if (FAILED(refused)) return refused;
  TimeoutScope scope(*this, timeout);
  return Guarded([&] {
    // The strings are gathered under the new-array limit before any BSTR is made.
    TextList read(buffer_->NewArrayLimit());
    if (maxCount > 0) {
      ScanInput input(*buffer_);
      const HRESULT status =
          ReadStringList(input, *reporter_, WideToAnsi(separators), WideToAnsi(readTerminator_), maxCount, read);
      if (FAILED(status)) return status;
    }
    // Every string is made before a slot is written: a failure leaves them all.
    const HRESULT stored = StoreBstrs(read, values);
    if (FAILED(stored)) return stored;
    // *count is set only after StoreBstrs has succeeded.
    if (count) *count = static_cast<LONG>(read.size());
    return FlushRead(kKeepSessionTimeout);
  });
}

HRESULT CIoSession::ReadListSafeArray(SAFEARRAY** ppsaData, LONG elementType, std::u16string_view separators,
                                      LONG timeout) {
  HRESULT refused = RefuseNullOut(ppsaData, u"ppsaData");
  if (FAILED(refused)) return refused;
  // An array already in the out slot is destroyed and the slot cleared before the element code is
  // checked, so a refused code still leaves *ppsaData null.
  if (*ppsaData) {
    const HRESULT destroyed = SafeArrayDestroy(*ppsaData);
    if (FAILED(destroyed)) return destroyed;
    *ppsaData = nullptr;
  }
  refused = RefuseElementCode(elementType, true);
  if (FAILED(refused)) return refused;

  TimeoutScope scope(*this, timeout);
  return Guarded([&] {
    const std::string separatorBytes = WideToAnsi(separators);
    // The list to the end of the response, the rest dropped, then the
    // array made: the result is the drop's.
    const auto finish = [&](HRESULT status, auto makeArray) {
      // A read failure returns here, before the flush and without making an array.
      if (FAILED(status)) return status;
      status = FlushRead(kKeepSessionTimeout);
      if (FAILED(status)) return status;
      const HRESULT made = makeArray();
      return FAILED(made) ? made : status;
    };
    // The type_identity tag lets one generic lambda read, check and store each numeric element
    // type.
    const auto readNumbers = [&]<class T>(std::type_identity<T>) {
      std::vector<T> elements;
      HRESULT status = S_OK;
      {
        // The reader closes before finish, so its run is handed back before FlushRead reaches the
        // buffer.
        ScanInput input(*buffer_);
        status = ReadNumbersToEnd(input, *reporter_, separatorBytes, elements);
      }
      return finish(status, [&] { return CopyToSafeArray(std::span<const T>(elements), ppsaData); });
    };
    switch (ElementVarTypeOf(elementType)) {
      case VT_UI1:
        return readNumbers(std::type_identity<BYTE>());
      case VT_I2:
        return readNumbers(std::type_identity<SHORT>());
      case VT_I4:
        return readNumbers(std::type_identity<LONG>());
      case VT_R4:
        return readNumbers(std::type_identity<float>());
      case VT_R8:
        return readNumbers(std::type_identity<double>());
      // Every other element code reads strings up to the end of the response.
      default: {
        TextList texts(buffer_->NewArrayLimit());
        HRESULT status = S_OK;
        {
          ScanInput input(*buffer_);
          status = ReadStringList(input, *reporter_, separatorBytes, WideToAnsi(readTerminator_), -1, texts);
        }
        return finish(status, [&] {
          // Shrink is called only after a successful read and flush, just before the copy.
          texts.Shrink();
          return CopyToSafeArray(texts, ppsaData);
        });
      }
    }
  });
}

}  // namespace kd
