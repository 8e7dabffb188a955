#include "digitizer/device_claims.h"

#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "platform/library_static.h"

namespace kd {
namespace {

struct ClaimRegistry {
  std::mutex lock;
  std::multiset<std::string, std::less<>> devices;
};

// Lives as long as the library: a session destroyed by a static destructor
// still gives its claims back.
ClaimRegistry& Registry() {
  static LibraryStatic<ClaimRegistry> registry;
  return registry.get();
}

}  // namespace

DeviceClaims::DeviceClaims(DeviceClaims&& other) noexcept : devices_(std::exchange(other.devices_, {})) {}

DeviceClaims& DeviceClaims::operator=(DeviceClaims&& other) noexcept {
  if (this != &other) {
    Release();
    devices_ = std::exchange(other.devices_, {});
  }
  return *this;
}

void DeviceClaims::Add(std::string_view device) {
  devices_.emplace_back(device);
  try {
    ClaimRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    registry.devices.emplace(device);
  } catch (...) {
    devices_.pop_back();
    throw;
  }
}

void DeviceClaims::Release() noexcept {
  if (devices_.empty()) return;
  ClaimRegistry& registry = Registry();
  const std::lock_guard guard(registry.lock);
  for (const std::string& device : devices_) {
    const auto it = registry.devices.find(device);
    if (it != registry.devices.end()) registry.devices.erase(it);
  }
  devices_.clear();
}

bool IsDeviceClaimed(std::string_view device) {
  ClaimRegistry& registry = Registry();
  const std::lock_guard guard(registry.lock);
  return registry.devices.find(device) != registry.devices.end();
}

}  // namespace kd
