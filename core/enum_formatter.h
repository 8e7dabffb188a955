// IEnumFormatter: the driver object's face through which the formatted-I/O
// engines turn enumeration values into instrument command words and back.
#pragma once

#include <string>
#include <string_view>

#include "core/call_context.h"
#include "core/error_reporter.h"
#include "platform/windows.h"

namespace kd {

// Slot order: FormatEnumValue, ParseEnumName, GetMaxEnumNameLength.
struct IEnumFormatter {
  // The command word of `value` for the instrument model; a value without a
  // command (values outside 16 bits included) reports 0x80047010 (message
  // 0x08), a type without a converter 0x80047000.
  virtual HRESULT FormatEnumValue(std::u16string_view typeName, LONG value, std::u16string& text) = 0;
  // The value of the command word `text` (blanks around it ignored), a
  // 16-bit value sign-extended into `value`; an unknown word reports
  // 0x80047059, a type without a converter 0x80047000. `value` is written
  // only on success.
  virtual HRESULT ParseEnumName(std::u16string_view typeName, std::u16string_view text, LONG& value) = 0;
  // The longest command word of the type's converter; 0 without one.
  virtual LONG GetMaxEnumNameLength(std::u16string_view typeName) = 0;

 protected:
  ~IEnumFormatter() = default;
};

// What CDriver's three IEnumFormatter operations do, given what they need of
// the driver at the time of the call. CDriver forwards in one line each:
//
//   return CEnumFormatterImpl(GetErrorReporter(), this, GetInstrumentModel())
//       .FormatEnumValue(typeName, value, text);
//
// It holds only borrowed references for the length of that one call.
class CEnumFormatterImpl {
 public:
  // `reporter` null (no reporter made yet): failures return their HRESULT
  // without publishing. `calls` null: no current member ("").
  CEnumFormatterImpl(IErrorReporter* reporter, ICallContextProvider* calls,
                     std::u16string_view instrumentModel)
      : reporter_(reporter), calls_(calls), instrumentModel_(instrumentModel) {}

  HRESULT FormatEnumValue(std::u16string_view typeName, LONG value, std::u16string& text) const;
  HRESULT ParseEnumName(std::u16string_view typeName, std::u16string_view text, LONG& value) const;
  LONG GetMaxEnumNameLength(std::u16string_view typeName) const;

 private:
  std::u16string CurrentDisplayName() const;
  HRESULT ReportUnknownType(std::u16string_view typeName) const;

  IErrorReporter* reporter_;
  ICallContextProvider* calls_;
  std::u16string_view instrumentModel_;
};

}  // namespace kd
