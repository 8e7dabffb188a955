// Makes one allocation fail: the n-th that the test program's own code (the
// driver's code linked into it, not the stand-in libraries) asks for on this
// thread while a FailingAllocation lives. Shows what a std::bad_alloc at each
// point of an operation leaves behind.
#pragma once

namespace digitizer_test {

class FailingAllocation {
 public:
  // False where the allocator cannot be replaced (sanitizer builds bring
  // their own); tests then skip.
  static bool Available();

  explicit FailingAllocation(int n);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the n-th allocation came, and failed.
  bool Fired() const;
};

}  // namespace digitizer_test
