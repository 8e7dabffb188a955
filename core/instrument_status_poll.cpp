// The instrument status poll that the I/O session runs after each checked
// command while QueryInstrumentStatus is on.
#include <string>
#include <string_view>

#include "core/ascii_text.h"
#include "core/driver.h"
#include "core/message_ids.h"
#include "fmtio/io_session.h"
#include "fmtio/io_status.h"

namespace kd {

namespace {

// Query error, device-dependent error, execution error and command error
// of the IEEE 488.2 standard event status register.
constexpr LONG kEventErrorBits = 0x3C;

// The reply read as the C library's wide-to-long conversion reads it with a
// 32-bit long: leading white space, an optional sign, decimal digits up to
// the first other character (none: 0); beyond the range it saturates.
LONG ReadEventStatus(std::u16string_view reply) {
  std::size_t at = 0;
  while (at < reply.size() && IsSpace(reply[at])) ++at;
  bool negative = false;
  if (at < reply.size() && (reply[at] == u'+' || reply[at] == u'-')) negative = reply[at++] == u'-';
  LONGLONG magnitude = 0;
  for (; at < reply.size() && reply[at] >= u'0' && reply[at] <= u'9'; ++at) {
    if (magnitude <= 0x80000000LL) magnitude = magnitude * 10 + (reply[at] - u'0');
  }
  if (negative) return magnitude >= 0x80000000LL ? LONG{-0x7FFFFFFF - 1} : static_cast<LONG>(-magnitude);
  return magnitude > 0x7FFFFFFFLL ? LONG{0x7FFFFFFF} : static_cast<LONG>(magnitude);
}

}  // namespace

HRESULT CDriver::PollInstrumentStatus() {
  if (!flags_.queryInstrStatus) return S_OK;
  IIoSession* session = GetIoSession();
  HRESULT hr = session ? session->WriteStringCstr(u"*ESR?", true, kKeepSessionTimeout) : E_POINTER;
  if (SUCCEEDED(hr)) {
    std::u16string reply;
    hr = session->ReadStringCstr(reply, kKeepSessionTimeout);
    if (SUCCEEDED(hr) && (ReadEventStatus(reply) & kEventErrorBits) != 0) {
      hr = E_FAIL;
    } else if (FAILED(hr)) {
      session->Clear();
    }
  } else if (session) {
    // The next command must not meet what is left of this one.
    session->Clear();
  }
  return FAILED(hr) ? ReportError(msg::kInstrumentStatus) : hr;
}

}  // namespace kd
