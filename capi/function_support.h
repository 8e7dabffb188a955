// The one shape of the exported IVI-C functions: output pointers tested
// first, the session turned into the member's interface, the member called,
// its HRESULT converted, the outputs written when the call did not fail, and
// nothing leaving as an exception.
#pragma once

#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Keldarion.h"
#include "capi/bridge.h"
#include "capi/channel_resolution.h"
#include "capi/conversions.h"
#include "capi/status_codes.h"
#include "capi/string_copy.h"
#include "ivi/ivi_driver.h"
#include "platform/bstr.h"
#include "platform/com_boundary.h"
#include "platform/comptr.h"

namespace kd::capi {

// The body of an export: an escaping exception becomes a status, recorded
// with its own text.
template <class Body>
ViStatus GuardedStatus(ViSession vi, Body&& body) noexcept {
  ViStatus status;
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    status = IVI_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    status = KELDARION_ERROR_UNMAPPED_COM_STATUS;
  }
  GuardedVoid([&] { ReportStatus(vi, status); });
  return status;
}

// 0, or the null-pointer report for `pointer`.
inline ViStatus RequireOutput(ViSession vi, const void* pointer, std::string_view parameter) {
  return pointer ? VI_SUCCESS : ReportNullPointer(vi, parameter);
}

// The inherent interfaces' members write their outputs when the HRESULT is
// not negative; all others when the converted status is not negative (a
// success code without a row converts to an error).
template <class Interface>
inline constexpr bool kOutputsFollowHresult = std::is_same_v<Interface, IIviDriverIdentity> ||
                                              std::is_same_v<Interface, IIviDriverOperation> ||
                                              std::is_same_v<Interface, IIviDriverUtility>;

template <class Interface>
bool MayWriteOutputs(HRESULT hr, ViStatus status) {
  return kOutputsFollowHresult<Interface> ? hr >= 0 : status >= 0;
}

inline ViInt32 ToCValue(LONG value) { return value; }
inline ViReal64 ToCValue(double value) { return value; }
inline ViBoolean ToCValue(VARIANT_BOOL value) { return ToViBoolean(value); }

// A text output copied by the IVI buffer rules; the copy's result becomes the
// status when the member's was 0.
inline ViStatus CopyTextOutput(ViStatus status, const BStr& text, ViInt32 bufferSize, ViChar buffer[]) {
  const ViInt32 copied = CopyToIviBuffer(text, buffer, bufferSize);
  return status == VI_SUCCESS ? copied : status;
}

// One member of the session's driver object: `call(Interface*)` returns its
// HRESULT.
template <class Interface, class Call>
ViStatus CallDriver(ViSession vi, Call&& call) {
  ComPtr<Interface> face;
  if (const ViStatus status = GetDriverInterface(vi, &face)) return status;
  return ConvertComStatus(vi, call(face.Get()));
}

// A value read through `getter`, a member of Interface or of one of its
// bases, into `*out`, whose null pointer is answered first.
template <class Interface, class Owner, class Value, class Out>
ViStatus ReadDriverValue(ViSession vi, Out* out, std::string_view parameter,
                         HRESULT (STDMETHODCALLTYPE Owner::*getter)(Value*)) {
  if (const ViStatus status = RequireOutput(vi, out, parameter)) return status;
  ComPtr<Interface> face;
  if (const ViStatus status = GetDriverInterface(vi, &face)) return status;
  Value value{};
  const HRESULT hr = (face.Get()->*getter)(&value);
  const ViStatus status = ConvertComStatus(vi, hr);
  if (MayWriteOutputs<Interface>(hr, status)) *out = ToCValue(value);
  return status;
}

// A text read by `call(Interface*, BSTR*)` into the caller's buffer.
template <class Interface, class Call>
ViStatus ReadDriverText(ViSession vi, ViInt32 bufferSize, ViChar buffer[], Call&& call) {
  ComPtr<Interface> face;
  if (const ViStatus status = GetDriverInterface(vi, &face)) return status;
  BStr text;
  const HRESULT hr = call(face.Get(), text.ReleaseAndGetAddressOf());
  const ViStatus status = ConvertComStatus(vi, hr);
  return MayWriteOutputs<Interface>(hr, status) ? CopyTextOutput(status, text, bufferSize, buffer) : status;
}

// The first channel a selector names, ranges refused.
template <class Interface>
ViStatus FirstChannel(ViSession vi, ViConstString selector, ComPtr<Interface>* out) {
  std::vector<ComPtr<Interface>> channels;
  if (const ViStatus status = ResolveChannelFaces(vi, selector, ChannelUse::First, &channels)) return status;
  *out = std::move(channels.front());
  return VI_SUCCESS;
}

// `call(Interface*)` on every channel a selector names, ranges allowed, in
// the selector's order. Every name is resolved before the first call; the
// calls stop at the first nonzero status, a warning included.
template <class Interface, class Call>
ViStatus CallEachChannel(ViSession vi, ViConstString selector, Call&& call) {
  std::vector<ComPtr<Interface>> channels;
  if (const ViStatus status = ResolveChannelFaces(vi, selector, ChannelUse::Each, &channels)) return status;
  for (const ComPtr<Interface>& channel : channels) {
    if (const ViStatus status = ConvertComStatus(vi, call(channel.Get()))) return status;
  }
  return VI_SUCCESS;
}

}  // namespace kd::capi
