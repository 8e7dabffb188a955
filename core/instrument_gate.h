// The order in which callers reach one instrument. A caller that ends what
// the instrument is doing (Close, Abort) goes ahead of the others: it
// announces itself before it waits for the instrument's lock, a wait in
// progress gives way at its next poll, and the calls that start while it is
// announced queue behind it. Without this a caller that calls again and
// again would take the lock back each time, and a Close on another thread
// would wait for it for ever. Everything runs on the callers' threads.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/critical_section.h"

namespace kd {

// What a caller that goes ahead asks of a wait in progress.
enum class StopRequest { kNone, kAbort, kClose };

class InstrumentGate {
 public:
  InstrumentGate() = default;
  InstrumentGate(const InstrumentGate&) = delete;
  InstrumentGate& operator=(const InstrumentGate&) = delete;

  // What an announced caller asks: kClose before kAbort, kNone while no one
  // is announced.
  StopRequest Pending() const;

 private:
  friend class InstrumentTurn;

  std::atomic<int>& Announced(StopRequest request) { return request == StopRequest::kClose ? closes_ : aborts_; }

  // Held by the caller that goes ahead from before it announces itself
  // until it holds the instrument's lock; the calls that start meanwhile
  // pass through it.
  std::mutex turnstile_;
  std::atomic<int> closes_{0};
  std::atomic<int> aborts_{0};
};

// Holds the instrument's lock for one call, taken in the call's turn. A call
// on a thread that holds the lock already (a call made by a call) takes it
// again at once: its caller has had its turn.
class InstrumentTurn {
 public:
  // `request` is kNone for every call but those that go ahead.
  InstrumentTurn(InstrumentGate& gate, CriticalSection& lock, StopRequest request);
  ~InstrumentTurn() { lock_.Unlock(); }
  InstrumentTurn(const InstrumentTurn&) = delete;
  InstrumentTurn& operator=(const InstrumentTurn&) = delete;

  // Whether the thread did not hold the lock before: giving it back then
  // lets the other callers in.
  bool IsOutermost() const { return outermost_; }

 private:
  CriticalSection& lock_;
  bool outermost_ = true;
};

}  // namespace kd
