// RAII holders for a recursive critical section: CriticalSection owns one and
// deletes it; CriticalSectionLock holds it for a scope.
#pragma once

#include <atomic>
#include <thread>

#include "platform/kernel.h"

namespace kd {

class CriticalSection {
 public:
  CriticalSection() = default;
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // Sets the section up; calling it again once it succeeded does nothing.
  // Fails only for lack of memory.
  HRESULT Init() {
    if (IsInitialized()) return S_OK;
    if (!InitializeCriticalSectionAndSpinCount(&section_, 0)) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
  }
  bool IsInitialized() const { return section_.impl != nullptr; }

  // Only after a successful Init().
  void Lock() {
    EnterCriticalSection(&section_);
    Entered();
  }
  bool TryLock() {
    if (TryEnterCriticalSection(&section_) == FALSE) return false;
    Entered();
    return true;
  }
  void Unlock() {
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
    LeaveCriticalSection(&section_);
  }
  // Whether the calling thread holds the section, as the owning thread of a
  // Windows critical section tells. Through Lock and TryLock only: entering
  // get() directly is not seen.
  bool IsHeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

  CRITICAL_SECTION* get() { return &section_; }

 private:
  // Written only by the holder, so a thread that does not hold the section
  // never finds its own id in owner_.
  void Entered() {
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }

  CRITICAL_SECTION section_{nullptr};
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;
};

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Lock(); }
  ~CriticalSectionLock() { section_.Unlock(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace kd
