/*
 * Carries out the driver's three enumeration operations. Each one first finds the converter for
 * the type name, passing the current call's display name, and then asks it for the command word or
 * the value for the instrument model. When a reporter is present, failures are published through
 * it and its status is returned. Without one, a fixed status is returned unpublished.
 */
#include "core/enum_formatter.h"

#include <algorithm>
#include <limits>

#include "core/enum_converters.h"

namespace kd {
namespace {

// The statuses of the three failures, for when no reporter is there to
// publish them.
constexpr HRESULT kInvalidValueStatus = KD_HR(0x80047010);
constexpr HRESULT kUnexpectedResponseStatus = KD_HR(0x80047059);
constexpr HRESULT kCannotRecoverStatus = KD_HR(0x80047000);

// The check is against the SHORT range, -32768 to 32767. For example, 65537 fails it, even though
// its low 16 bits equal 1.
bool FitsIn16Bits(LONG value) {
  return value >= std::numeric_limits<SHORT>::min() && value <= std::numeric_limits<SHORT>::max();
}

}  // namespace

// Returns "" in three cases: there is no provider, the provider fails, or it gives a null context.
std::u16string CEnumFormatterImpl::CurrentDisplayName() const {
  const CCallContext* context = nullptr;
  if (!calls_ || FAILED(calls_->GetCallContext(&context)) || !context) return {};
  return context->DisplayName();
}

HRESULT CEnumFormatterImpl::ReportUnknownType(std::u16string_view typeName) const {
  if (!reporter_) return kCannotRecoverStatus;
  return reporter_->ReportCannotRecover(FormatWide(u"Unrecognized enum name '%s'.", typeName));
}

HRESULT CEnumFormatterImpl::FormatEnumValue(std::u16string_view typeName, LONG value, std::u16string& text) const {
  const IEnumCommandConverter16* converter = FindEnumConverter(typeName, CurrentDisplayName());
  if (!converter) return ReportUnknownType(typeName);

  // A value outside 16 bits is not a value of the enumeration; cutting it to
  // its low bits would write the command of another value.
  if (FitsIn16Bits(value) && converter->FormatValue(instrumentModel_, static_cast<SHORT>(value), text)) {
    return S_OK;
  }
  // Two cases land here with the same report: an out-of-range value, and a value the model has no
  // command word for. The parameter is named "nVal" and the value is printed with "%d".
  if (!reporter_) return kInvalidValueStatus;
  return reporter_->ReportInvalidValue(u"nVal", value, u"%d", u"");
}

HRESULT CEnumFormatterImpl::ParseEnumName(std::u16string_view typeName, std::u16string_view text,
                                          LONG& value) const {
  const IEnumCommandConverter16* converter = FindEnumConverter(typeName, CurrentDisplayName());
  if (!converter) return ReportUnknownType(typeName);

  // The parsed SHORT is widened with its sign. A parsed -1 gives a LONG of -1, not 65535.
  SHORT parsed = 0;
  if (converter->ParseCommand(instrumentModel_, text, parsed)) {
    value = parsed;
    return S_OK;
  }
  if (!reporter_) return kUnexpectedResponseStatus;
  return reporter_->ReportUnexpectedResponse(FormatWide(u"Unexpected value '%s' for enum '%s'.", text, typeName));
}

LONG CEnumFormatterImpl::GetMaxEnumNameLength(std::u16string_view typeName) const {
  const IEnumCommandConverter16* converter = FindEnumConverter(typeName, CurrentDisplayName());
  // Unlike the other two operations, a missing converter gives 0 and nothing is reported. A
  // negative length is clamped to 0.
  return converter ? std::max<LONG>(converter->GetMaxCommandLength(), 0) : 0;
}

}  // namespace kd
