// CallAsMember: runs an operation of the driver the way a COM member's entry
// point runs its implementation, for the calls the framework makes of the
// object's own members before there is a COM face to call them through.
#pragma once

#include <initializer_list>
#include <span>
#include <utility>

#include "core/call_context.h"
#include "core/call_context_scope.h"
#include "core/driver.h"
#include "core/message_ids.h"
#include "core/method_trace.h"
#include "core/trace_parameter.h"
#include "platform/com_boundary.h"
#include "platform/critical_section.h"
#include "platform/windows.h"

namespace kd {

enum class MemberCheck {
  None,         // members that also run before Initialize
  Initialized,  // every other member
};

// Under the instrument's lock and with `member` as the current call: the
// initialized check, the thread's error information cleared, a trace record
// with `parameters` (declared order, as the method trace takes them) around
// `body`, whose HRESULT is returned unchanged. Nothing escapes as an
// exception.
template <class Body>
HRESULT CallAsMember(CDriver& driver, const CCallContext& member, MemberCheck check,
                     std::span<const CTraceParameter* const> parameters, Body&& body) noexcept {
  CriticalSectionLock lock(driver.InstrumentLock());
  return Guarded([&]() -> HRESULT {
    const CCallContextScope scope(driver, member);
    if (check == MemberCheck::Initialized && !driver.IsInitialized()) {
      return driver.ReportError(msg::kNotInitialized);
    }
    SetErrorInfo(0, nullptr);
    HRESULT result = S_OK;
    CMethodTrace trace(driver.GetTraceWriter(), member.InterfaceName(), member.MemberName(), &result,
                       parameters);
    // Caught here, so that the record carries what the caller receives.
    result = Guarded(body);
    trace.End();
    return result;
  });
}

template <class Body>
HRESULT CallAsMember(CDriver& driver, const CCallContext& member, MemberCheck check,
                     std::initializer_list<const CTraceParameter*> parameters, Body&& body) noexcept {
  return CallAsMember(driver, member, check,
                      std::span<const CTraceParameter* const>(parameters.begin(), parameters.size()),
                      std::forward<Body>(body));
}

// A member without parameters.
template <class Body>
HRESULT CallAsMember(CDriver& driver, const CCallContext& member, MemberCheck check, Body&& body) noexcept {
  return CallAsMember(driver, member, check, std::span<const CTraceParameter* const>(),
                      std::forward<Body>(body));
}

}  // namespace kd
