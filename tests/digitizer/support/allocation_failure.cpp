/*
 * Replaces the global operator new and delete, outside sanitizer builds, so that while a
 * FailingAllocation is armed on a thread, the n-th allocation asked for by code in the test
 * program's own image throws std::bad_alloc. The constructor arms a thread-local countdown.
 * Allocate lowers it only for callers whose return address dladdr places in the program's image,
 * and the destructor resets it. All other allocations go to malloc, and every delete form frees
 * with free.
 */
#include "support/allocation_failure.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KD_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KD_TEST_SANITIZED 1
#endif
#endif

namespace digitizer_test {
namespace {

// Per-thread state: armed until the countdown reaches zero, fired once it has thrown, and left is
// the number of counted allocations still to come.
struct Countdown {
  bool armed = false;
  bool fired = false;
  int left = 0;
};
thread_local Countdown t_countdown;

void* ProgramBase() {
  // Computed once: the load base of the image holding this function, or null when dladdr cannot
  // resolve it, which makes Available false.
  static void* const base = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&ProgramBase), &info) != 0 ? info.dli_fbase : nullptr;
  }();
  return base;
}

// Whether the code at `caller` is the test program's own.
bool FromProgram(void* caller) {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fbase == ProgramBase();
}

[[maybe_unused]] void* Allocate(std::size_t size, void* caller) {
  Countdown& countdown = t_countdown;
  // Only program-code allocations count. With n=3 the first two pass and the third throws.
  // Disarming first keeps every later allocation succeeding, and an n of zero or less does not
  // reach zero here.
  if (countdown.armed && FromProgram(caller) && --countdown.left == 0) {
    countdown.armed = false;
    countdown.fired = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, so a zero-size request asks for one byte and keeps operator new's
  // non-null result.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

#ifdef KD_TEST_SANITIZED
bool FailingAllocation::Available() { return false; }
#else
bool FailingAllocation::Available() { return ProgramBase() != nullptr; }
#endif

FailingAllocation::FailingAllocation(int n) {
  // Resolves the cached base now, before the countdown is armed, so its one-time setup runs
  // outside the counted window.
  ProgramBase();
  t_countdown = Countdown{true, false, n};
}

FailingAllocation::~FailingAllocation() { t_countdown = Countdown{}; }

bool FailingAllocation::Fired() const { return t_countdown.fired; }

}  // namespace digitizer_test

#ifndef KD_TEST_SANITIZED
// __builtin_return_address(0) is the code that called operator new, which FromProgram matches
// against the program's image.
void* operator new(std::size_t size) { return digitizer_test::Allocate(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return digitizer_test::Allocate(size, __builtin_return_address(0)); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#endif
