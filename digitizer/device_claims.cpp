#include "digitizer/device_claims.h"

#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "core/ascii_text.h"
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

// A host name is the same in any letter case, and the device names that
// the driver makes differ only in their hosts and numbers: the claims
// compare them in any letter case.
std::string ClaimKey(std::string_view device) {
  std::string key(device);
  for (char& c : key) c = ToLowerAscii(c);
  return key;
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
  devices_.push_back(ClaimKey(device));
  try {
    ClaimRegistry& registry = Registry();
    const std::lock_guard guard(registry.lock);
    registry.devices.emplace(devices_.back());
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
  const std::string key = ClaimKey(device);
  ClaimRegistry& registry = Registry();
  const std::lock_guard guard(registry.lock);
  return registry.devices.find(key) != registry.devices.end();
}

}  // namespace kd
