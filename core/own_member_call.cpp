// The default of the seam through which the framework calls members of the
// object's own COM interfaces (Initialize's reset, ApplyConfiguredFlags).
#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "core/driver.h"
#include "core/member_call.h"
#include "ivi/ivi_driver.h"

namespace kd {

namespace {

struct OwnMemberEntry {
  CDriver::OwnMember member;
  const IID* iid;
  std::u16string_view interfaceName;
  std::u16string_view memberName;
  // Null for Reset, which takes no argument.
  HRESULT (CDriver::*setter)(VARIANT_BOOL);
};

// In the order of CDriver::OwnMember.
constexpr OwnMemberEntry kOwnMembers[] = {
    {CDriver::OwnMember::UtilityReset, &IID_IIviDriverUtility, u"IIviDriverUtility", u"Reset", nullptr},
    {CDriver::OwnMember::PutCache, &IID_IIviDriverOperation, u"IIviDriverOperation", u"put_Cache",
     &CDriver::put_Cache},
    {CDriver::OwnMember::PutInterchangeCheck, &IID_IIviDriverOperation, u"IIviDriverOperation",
     u"put_InterchangeCheck", &CDriver::put_InterchangeCheck},
    {CDriver::OwnMember::PutQueryInstrumentStatus, &IID_IIviDriverOperation, u"IIviDriverOperation",
     u"put_QueryInstrumentStatus", &CDriver::put_QueryInstrumentStatus},
    {CDriver::OwnMember::PutRangeCheck, &IID_IIviDriverOperation, u"IIviDriverOperation", u"put_RangeCheck",
     &CDriver::put_RangeCheck},
    {CDriver::OwnMember::PutRecordCoercions, &IID_IIviDriverOperation, u"IIviDriverOperation",
     u"put_RecordCoercions", &CDriver::put_RecordCoercions},
    {CDriver::OwnMember::PutSimulate, &IID_IIviDriverOperation, u"IIviDriverOperation", u"put_Simulate",
     &CDriver::put_Simulate},
};
constexpr std::size_t kOwnMemberCount = std::size(kOwnMembers);

constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < kOwnMemberCount; ++i) {
    if (static_cast<std::size_t>(kOwnMembers[i].member) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder(), "kOwnMembers is indexed by CDriver::OwnMember");

// One descriptor per member for the whole process, built at the first
// nested call (thread-safe).
const CCallContext& DescriptorOf(std::size_t index) {
  static const auto descriptors = [] {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<CCallContext, kOwnMemberCount>{
          CCallContext(*kOwnMembers[I].iid, kOwnMembers[I].interfaceName, kOwnMembers[I].memberName)...};
    }(std::make_index_sequence<kOwnMemberCount>());
  }();
  return descriptors[index];
}

}  // namespace

HRESULT CDriver::CallOwnMember(OwnMember member, VARIANT_BOOL value) {
  const auto index = static_cast<std::size_t>(member);
  if (index >= kOwnMemberCount) return E_INVALIDARG;
  const OwnMemberEntry& entry = kOwnMembers[index];
  if (!entry.setter) {
    // The driver class's reset, whatever it replaced the default with.
    return CallAsMember(*this, DescriptorOf(index), MemberCheck::Initialized, [&] { return Reset(); });
  }
  const CTraceParameter parameter = CTraceParameter::InBoolean("val", value);
  return CallAsMember(*this, DescriptorOf(index), MemberCheck::Initialized, {&parameter},
                      [&] { return (this->*entry.setter)(value); });
}

}  // namespace kd
