#include "digitizer/card_error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "vlkd_win32.h"

namespace kd {
namespace {

struct LastCardError {
  std::mutex lock;
  std::array<char, kCardErrorTextCapacity + 1> text{};  // always NUL-terminated
  LONG value = 0;
};

// Constant-initialized, so it is usable from any static initializer too.
constinit LastCardError g_last;

}  // namespace

CardError GetLastCardError() {
  const std::lock_guard guard(g_last.lock);
  return CardError{std::string(g_last.text.data()), g_last.value};
}

void StoreCardErrorFrom(LONG handle) {
  const std::lock_guard guard(g_last.lock);
  std::array<char, kCardErrorTextCapacity + 1> text{};
  int32_t value = g_last.value;
  vlkd_dwGetErrorInfo_i32(handle, nullptr, &value, text.data());
  // A library that filled every byte must not make the stored text run on.
  text.back() = '\0';
  g_last.text = text;
  g_last.value = value;
}

void SetCardErrorText(std::string_view text) {
  const std::lock_guard guard(g_last.lock);
  const std::size_t length = std::min(text.size(), kCardErrorTextCapacity);
  g_last.text.fill('\0');
  std::memcpy(g_last.text.data(), text.data(), length);
  g_last.value = kDriverCardErrorValue;
}

}  // namespace kd
