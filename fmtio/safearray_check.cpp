/*
 * Validates a SAFEARRAY argument's shape and element type, reporting each fault through an
 * IErrorReporter under the argument name "psa".
 */
#include "fmtio/safearray_check.h"

#include <string_view>

namespace kd {
namespace {

// Without a reporter, a shape or type fault has nowhere to go and becomes a bare E_INVALIDARG.
HRESULT ReportBadArray(IErrorReporter* reporter, std::u16string_view fault) {
  if (!reporter) return E_INVALIDARG;
  return reporter->ReportInvalidValue(u"psa", u"<Unknown Value>", fault, u"");
}

}  // namespace

HRESULT CheckSafeArrayArgument(SAFEARRAY* psa, VARTYPE expected, IErrorReporter* reporter) {
  if (!psa) return reporter ? reporter->ReportNullPointer(u"SAFEARRAY is NULL.", u"") : E_POINTER;
  if (SafeArrayGetDim(psa) != 1) return ReportBadArray(reporter, u"SAFEARRAY is not one-dimensional.");
  LONG lowerBound = -1;
  // A failed bound query counts the same as a nonzero lower bound.
  if (FAILED(SafeArrayGetLBound(psa, 1, &lowerBound)) || lowerBound != 0)
    return ReportBadArray(reporter, u"SAFEARRAY is not zero-based.");
  // The shape is checked before this, so VT_NULL still demands one zero-based dimension.
  if (expected == VT_NULL) return S_OK;
  VARTYPE actual = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(psa, &actual)) || actual != expected)
    return ReportBadArray(reporter, u"SAFEARRAY was not of the expected type.");
  return S_OK;
}

}  // namespace kd
