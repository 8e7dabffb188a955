#include "digitizer/card_error.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "platform/library_static.h"
#include "vlkd_win32.h"

namespace kd {
namespace {

// Which log each attached handle's failures land in. The card library hands
// out no handle twice, so a handle names one card of one instrument.
struct LogRegistry {
  std::mutex lock;
  std::map<LONG, CardErrorLog*> logs;
};

// Lives as long as the library: a log may go with its driver object at any
// time up to the end of the process, also after the statics are gone.
LogRegistry& Registry() {
  static LibraryStatic<LogRegistry> registry;
  return registry.get();
}

CardErrorLog* LogOf(LogRegistry& registry, LONG handle) {
  const auto it = registry.logs.find(handle);
  return it == registry.logs.end() ? nullptr : it->second;
}

CardError DriverError(std::string_view text) {
  return CardError{std::string(text.substr(0, kCardErrorTextCapacity)), kDriverCardErrorValue};
}

}  // namespace

// Every member below holds the registry's lock: it guards the logs too.

CardErrorLog::~CardErrorLog() {
  LogRegistry& registry = Registry();
  const std::lock_guard guard(registry.lock);
  for (const LONG handle : handles_) registry.logs.erase(handle);
}

void CardErrorLog::Attach(LONG handle) {
  LogRegistry& registry = Registry();
  const std::lock_guard guard(registry.lock);
  CardErrorLog* const before = LogOf(registry, handle);
  if (before == this) return;
  handles_.push_back(handle);
  try {
    registry.logs[handle] = this;
  } catch (...) {
    handles_.pop_back();
    throw;
  }
  if (before) before->Forget(handle);
}

void CardErrorLog::Detach(LONG handle) {
  LogRegistry& registry = Registry();
  const std::lock_guard guard(registry.lock);
  if (LogOf(registry, handle) != this) return;
  registry.logs.erase(handle);
  Forget(handle);
}

void CardErrorLog::Forget(LONG handle) {
  handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
}

std::optional<CardError> CardErrorLog::Peek() const {
  const std::lock_guard guard(Registry().lock);
  return error_;
}

void CardErrorLog::Clear() {
  const std::lock_guard guard(Registry().lock);
  error_.reset();
}

void CardErrorLog::SetText(std::string_view text) {
  const std::lock_guard guard(Registry().lock);
  error_ = DriverError(text);
}

void StoreCardErrorFrom(LONG handle) {
  LogRegistry& registry = Registry();
  const std::lock_guard guard(registry.lock);
  CardErrorLog* const log = LogOf(registry, handle);
  if (!log) return;
  std::array<char, kCardErrorTextCapacity + 1> text{};
  int32_t value = 0;
  vlkd_dwGetErrorInfo_i32(handle, nullptr, &value, text.data());
  // A library that filled every byte must not make the stored text run on.
  text.back() = '\0';
  log->error_ = CardError{std::string(text.data()), value};
}

void SetCardErrorText(LONG handle, std::string_view text) {
  LogRegistry& registry = Registry();
  const std::lock_guard guard(registry.lock);
  if (CardErrorLog* const log = LogOf(registry, handle)) log->error_ = DriverError(text);
}

}  // namespace kd
