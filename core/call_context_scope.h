// CCallContextScope: makes one COM member the current call of its
// instrument for as long as the scope lives.
#pragma once

#include "core/call_context.h"
#include "core/driver.h"

namespace kd {

// Held by an entry point for its whole call, under the instrument's lock.
// Scopes nest: an inner member's scope pops before the outer one continues.
class CCallContextScope {
 public:
  CCallContextScope(CDriver& driver, const CCallContext& context) : driver_(driver) {
    driver_.PushCallContext(context);
  }
  ~CCallContextScope() { driver_.PopCallContext(); }

  CCallContextScope(const CCallContextScope&) = delete;
  CCallContextScope& operator=(const CCallContextScope&) = delete;

 private:
  CDriver& driver_;
};

}  // namespace kd
