// The coercion records of one driver, oldest first.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace kd {

class CoercionRecordQueue {
 public:
  explicit CoercionRecordQueue(LONG limit) : limit_(limit) {}

  LONG Limit() const { return limit_; }

  // The oldest record, removed; "" when there is none.
  std::u16string PopCoercionRecord();

 private:
  std::deque<std::u16string> records_;
  LONG limit_;
};

}  // namespace kd
