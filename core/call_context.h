// The descriptor of one COM member and the faces through which code deep
// inside a call asks which member it serves.
#pragma once

#include <string>
#include <string_view>

#include "platform/windows.h"

namespace kd {

// One per COM member for the whole process, built at the member's first call.
class CCallContext {
 public:
  CCallContext(REFIID iid, std::u16string_view interfaceName, std::u16string_view memberName);

  const IID& InterfaceId() const { return iid_; }
  const std::u16string& InterfaceName() const { return interfaceName_; }
  // As declared, with a leading "get_" or "put_".
  const std::u16string& MemberName() const { return memberName_; }
  // "Interface.Member" with the accessor prefix dropped.
  const std::u16string& DisplayName() const { return displayName_; }

 private:
  IID iid_;
  std::u16string interfaceName_;
  std::u16string memberName_;
  std::u16string displayName_;
};

// The driver's stack of running members; a channel asks its driver.
struct ICallContextProvider {
  // E_FAIL and null when no member runs.
  virtual HRESULT GetCallContext(const CCallContext** context) = 0;

 protected:
  ~ICallContextProvider() = default;
};

// The instrument status poll that the I/O session runs after a checked command.
struct IInstrErrorPoller {
  virtual HRESULT PollInstrumentStatus() = 0;

 protected:
  ~IInstrErrorPoller() = default;
};

}  // namespace kd
