#include "core/instrument_gate.h"

namespace kd {
namespace {

// Counts one announced caller for as long as it lives.
class Announcement {
 public:
  Announcement(std::atomic<unsigned>& announced, unsigned one) : announced_(announced), one_(one) {
    announced_.fetch_add(one_, std::memory_order_relaxed);
  }
  ~Announcement() { announced_.fetch_sub(one_, std::memory_order_relaxed); }
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

 private:
  std::atomic<unsigned>& announced_;
  const unsigned one_;
};

}  // namespace

void InstrumentTurn::TakeTurn(InstrumentGate& gate, StopRequest request) {
  if (lock_.IsHeldByCurrentThread()) {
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
  const Announcement announced(gate.announced_,
                               request == StopRequest::kClose ? InstrumentGate::kOneClose : InstrumentGate::kOneAbort);
  lock_.Lock();
}

}  // namespace kd
