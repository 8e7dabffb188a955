/*
 * Builds a member descriptor's display name once, at construction: interface name, a dot, then the
 * member name without a "get_" or "put_" prefix.
 */
#include "core/call_context.h"

namespace kd {

namespace {

// Property accessors show under the property's own name.
std::u16string_view WithoutAccessorPrefix(std::u16string_view member) {
  // Only an exact lower-case prefix is dropped, so "get_Range" gives "Range" while "Get_Range"
  // stays whole.
  if (member.starts_with(u"get_") || member.starts_with(u"put_")) member.remove_prefix(4);
  return member;
}

}  // namespace

CCallContext::CCallContext(REFIID iid, std::u16string_view interfaceName,
                           std::u16string_view memberName)
    : iid_(iid), interfaceName_(interfaceName), memberName_(memberName) {
  // With interface "IScope" and member "put_Range" the result is "IScope.Range".
  displayName_.reserve(interfaceName.size() + 1 + memberName.size());
  displayName_.append(interfaceName).append(u".").append(WithoutAccessorPrefix(memberName));
}

}  // namespace kd
