// The text that a trace writes next. A record is built from a few dozen
// short pieces, so appending is inline (a std::string appends through a
// call), and the buffer keeps its room from record to record.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace kd {

// Copies `text` to `to` and returns the end. The pieces of a record are
// mostly names and numbers of a few to twenty bytes: those are copied by two
// overlapping moves of a fixed size instead of a call.
inline char* CopyText(char* to, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

class TraceText {
 public:
  TraceText() = default;
  TraceText(const TraceText&) = delete;
  TraceText& operator=(const TraceText&) = delete;

  TraceText& operator+=(std::string_view text) {
    size_ = static_cast<std::size_t>(CopyText(Room(text.size()), text) - data_.get());
    return *this;
  }
  TraceText& operator+=(char c) {
    *Room(1) = c;
    ++size_;
    return *this;
  }

  // Where at least `count` more characters may be written; Extend then
  // takes what was written. May throw std::bad_alloc.
  char* Room(std::size_t count) {
    if (capacity_ - size_ < count) Reserve(size_ + count);
    return data_.get() + size_;
  }
  // `end`: one past the last character written at Room.
  void Extend(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  std::string_view View() const { return std::string_view(data_.get(), size_); }

 private:
  void Reserve(std::size_t size);

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kd
