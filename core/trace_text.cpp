#include "core/trace_text.h"

#include <algorithm>

namespace kd {

void TraceText::Reserve(std::size_t size) {
  // Doubling, so that a long trace grows its buffer a few times only.
  const std::size_t capacity = std::max({size, capacity_ * 2, std::size_t{256}});
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

}  // namespace kd
