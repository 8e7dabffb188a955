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
  StopRequest Pending() const {
    const unsigned announced = announced_.load(std::memory_order_relaxed);
    if (announced >= kOneClose) return StopRequest::kClose;
    return announced != 0 ? StopRequest::kAbort : StopRequest::kNone;
  }

 private:
  friend class InstrumentTurn;

  // One count for both kinds, so that a call finds out with one read that
  // no one is announced.
  static constexpr unsigned kOneAbort = 1;
  static constexpr unsigned kOneClose = 1u << 16;

  bool NoneAnnounced() const { return announced_.load(std::memory_order_relaxed) == 0; }

  // Held by the caller that goes ahead from before it announces itself
  // until it holds the instrument's lock; the calls that start meanwhile
  // pass through it.
  std::mutex turnstile_;
  // Closes times kOneClose plus aborts.
  std::atomic<unsigned> announced_{0};
};

// Holds the instrument's lock for one call, taken in the call's turn. A call
// on a thread that holds the lock already (a call made by a call) takes it
// again at once: its caller has had its turn.
class InstrumentTurn {
 public:
  // `request` is kNone for every call but those that go ahead. While no one
  // is announced, a call takes the lock as it is.
  InstrumentTurn(InstrumentGate& gate, CriticalSection& lock, StopRequest request) : lock_(lock) {
    if (request == StopRequest::kNone && gate.NoneAnnounced())
      lock_.Lock();
    else
      TakeTurn(gate, request);
  }
  ~InstrumentTurn() { lock_.Unlock(); }
  InstrumentTurn(const InstrumentTurn&) = delete;
  InstrumentTurn& operator=(const InstrumentTurn&) = delete;

  // Whether the thread held the lock only for this call: giving it back
  // then lets the other callers in.
  bool IsOutermost() const { return lock_.IsHeldOnce(); }

 private:
  void TakeTurn(InstrumentGate& gate, StopRequest request);

  CriticalSection& lock_;
};

}  // namespace kd
