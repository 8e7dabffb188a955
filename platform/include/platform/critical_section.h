// RAII holders for a recursive critical section: CriticalSection owns one and
// deletes it; CriticalSectionLock holds it for a scope.
#pragma once

#include <atomic>
#include <cstdint>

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
  void Lock() { EnterCriticalSection(&section_); }
  bool TryLock() { return TryEnterCriticalSection(&section_) != FALSE; }
  void Unlock() { LeaveCriticalSection(&section_); }
  // Whether the calling thread holds the section, as the owning thread of a
  // Windows critical section tells.
  bool IsHeldByCurrentThread() const {
    // atomic_ref only reads here, but takes a non-const reference.
    const HANDLE owner = std::atomic_ref(const_cast<HANDLE&>(section_.OwningThread)).load(std::memory_order_relaxed);
    return owner == reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentThreadId()));
  }
  // Only for the thread that holds the section: whether it entered once, so
  // that leaving lets other threads in.
  bool IsHeldOnce() const { return section_.RecursionCount == 1; }

  CRITICAL_SECTION* get() { return &section_; }

 private:
  CRITICAL_SECTION section_{};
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
