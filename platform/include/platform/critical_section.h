// RAII holders for a recursive critical section: CriticalSection owns one and
// deletes it; CriticalSectionLock holds it for a scope.
#pragma once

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

  CRITICAL_SECTION* get() { return &section_; }

 private:
  CRITICAL_SECTION section_{nullptr};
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
