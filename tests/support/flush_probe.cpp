/*
 * Replaces FlushFileBuffers with a wrapper that records each call in one Probe shared by the whole
 * process. The wrapper counts the flush, notes its thread and wakes waiters, then blocks while
 * flushes are held. It then either fails with ERROR_WRITE_FAULT or passes the call on to the next
 * definition that dlsym finds. The kd_test control functions read or change that same state under
 * the Probe's mutex.
 */
#include "tests/support/flush_probe.h"

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>

#include "platform/kernel.h"

namespace kd_test {
namespace {

// Shared flush state; every field is read and written only while mutex is locked, and changed is
// notified when a flush begins or the hold is changed.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool failing = false;
  int begun = 0;
  std::thread::id lastThread;
};

Probe& TheProbe() {
  static Probe probe;
  return probe;
}

}  // namespace

void HoldFlushes(bool hold) {
  Probe& probe = TheProbe();
  const std::lock_guard lock(probe.mutex);
  probe.held = hold;
  probe.changed.notify_all();
}

void FailFlushes(bool fail) {
  Probe& probe = TheProbe();
  const std::lock_guard lock(probe.mutex);
  probe.failing = fail;
}

int FlushesBegun() {
  Probe& probe = TheProbe();
  const std::lock_guard lock(probe.mutex);
  return probe.begun;
}

std::thread::id LastFlushThread() {
  Probe& probe = TheProbe();
  const std::lock_guard lock(probe.mutex);
  return probe.lastThread;
}

void ResetFlushes() {
  Probe& probe = TheProbe();
  const std::lock_guard lock(probe.mutex);
  probe.begun = 0;
  probe.lastThread = {};
}

bool WaitForFlushesBegun(int count, std::chrono::milliseconds limit) {
  Probe& probe = TheProbe();
  std::unique_lock lock(probe.mutex);
  // The predicate is checked again on each wake-up; the call returns false only when the limit
  // passes with fewer than count flushes begun.
  return probe.changed.wait_for(lock, limit, [&] { return probe.begun >= count; });
}

}  // namespace kd_test

BOOL FlushFileBuffers(HANDLE file) {
  // Resolved once, on the first flush; RTLD_NEXT skips this definition, so the call reaches the
  // next FlushFileBuffers in lookup order.
  static const auto next = reinterpret_cast<decltype(&FlushFileBuffers)>(::dlsym(RTLD_NEXT, "FlushFileBuffers"));
  kd_test::Probe& probe = kd_test::TheProbe();
  {
    std::unique_lock lock(probe.mutex);
    ++probe.begun;
    probe.lastThread = std::this_thread::get_id();
    probe.changed.notify_all();
    // The count and thread are recorded before the hold, so a held flush already counts as begun
    // for WaitForFlushesBegun and FlushesBegun.
    probe.changed.wait(lock, [&] { return !probe.held; });
    if (probe.failing) {
      SetLastError(static_cast<DWORD>(ERROR_WRITE_FAULT));
      return FALSE;
    }
  }
  return next(file);
}
