/*
 * Removes and returns the oldest record, moving its text out; an empty queue gives "".
 */
#include "core/coercion_queue.h"

#include <utility>

namespace kd {

std::u16string CoercionRecordQueue::PopCoercionRecord() {
  if (records_.empty()) return {};
  std::u16string oldest = std::move(records_.front());
  records_.pop_front();
  return oldest;
}

}  // namespace kd
