// The card-library devices that the card sessions of this process hold open.
// The library answers an open of a device that another handle holds as it
// answers one of a device that is not there; the claims let a session that
// finds nothing tell its client that the cards are in use here instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kd {

// One owner's claims, given back when it is destroyed or released.
class DeviceClaims {
 public:
  DeviceClaims() = default;
  ~DeviceClaims() { Release(); }
  DeviceClaims(DeviceClaims&& other) noexcept;
  DeviceClaims& operator=(DeviceClaims&& other) noexcept;
  DeviceClaims(const DeviceClaims&) = delete;
  DeviceClaims& operator=(const DeviceClaims&) = delete;

  // Claims the device of that name. May throw std::bad_alloc, claiming
  // nothing then.
  void Add(std::string_view device);
  void Release() noexcept;

 private:
  std::vector<std::string> devices_;
};

// Whether a card session of this process holds the device open. Names
// compare in any letter case, as the hosts in them do.
bool IsDeviceClaimed(std::string_view device);

}  // namespace kd
