#include "core/instrument_gate.h"

namespace kd {
namespace {

// Counts one announced caller for as long as it lives.
class Announcement {
 public:
  explicit Announcement(std::atomic<int>& announced) : announced_(announced) { ++announced_; }
  ~Announcement() { --announced_; }
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

 private:
  std::atomic<int>& announced_;
};

}  // namespace

StopRequest InstrumentGate::Pending() const {
  if (closes_ > 0) return StopRequest::kClose;
  return aborts_ > 0 ? StopRequest::kAbort : StopRequest::kNone;
}

InstrumentTurn::InstrumentTurn(InstrumentGate& gate, CriticalSection& lock, StopRequest request) : lock_(lock) {
  if (lock_.IsHeldByCurrentThread()) {
    outermost_ = false;
    lock_.Lock();
    return;
  }
  if (request == StopRequest::kNone) {
    // While a caller is announced, it holds the turnstile until it holds the
    // lock: this call then queues for the lock behind it.
    if (gate.Pending() != StopRequest::kNone) {
      const std::lock_guard passage(gate.turnstile_);
    }
    lock_.Lock();
    return;
  }
  const std::lock_guard ahead(gate.turnstile_);
  const Announcement announced(gate.Announced(request));
  lock_.Lock();
}

}  // namespace kd
