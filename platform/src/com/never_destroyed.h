// Storage for a process-wide object that is never destroyed, so that code
// running during process exit (or a module's late teardown) still finds it.
#pragma once

#include <new>
#include <utility>

namespace kd::com {

template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (&value_) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  ~NeverDestroyed() {}

  T& get() { return value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace kd::com
