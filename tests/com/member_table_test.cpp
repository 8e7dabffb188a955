// The member table against what clients and the IVI type libraries fix: its
// rows stand in vtable order, the members without the initialized check are
// exactly the ones that must work before Initialize, and the descriptors
// read as the messages and converters expect.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>

#include "com/entry_point.h"
#include "com/member_info.h"
#include "keldarion_errors.h"
#include "platform/text.h"

// C linkage lets the last test compare the first error code as a C caller of the header reads it
// with the value C++ sees.
extern "C" int KdErrorsHeaderFirstCode(void);

namespace {

using kd::com::MemberCheck;
using kd::com::MemberInfo;

// Under the Itanium C++ ABI a pointer to a virtual member function holds the
// member's byte offset in the vtable plus one.
struct VirtualPointer {
  // For a virtual member, the vtable byte offset plus one, so its low bit is set; otherwise the
  // function's address.
  std::uintptr_t ptr;
  // The adjustment added to the object pointer before the call; nonzero when the member is reached
  // through a base at a nonzero offset.
  std::ptrdiff_t adj;
};
template <class C, class R, class... A>
int SlotOf(R (C::*member)(A...)) {
  // std::bit_cast needs equal sizes, which holds because an Itanium member function pointer is
  // these two words.
  const auto rep = std::bit_cast<VirtualPointer>(member);
  // Gives -1 for a non-virtual member or one needing a this-adjustment, which then fails the slot
  // comparison.
  if ((rep.ptr & 1) == 0 || rep.adj != 0) return -1;
  // On a 64-bit target, a member at byte offset 24 is stored as 25, and (25 - 1) / 8 gives slot 3,
  // the first after IUnknown's three.
  return static_cast<int>((rep.ptr - 1) / sizeof(void*));
}

struct RowSlot {
  const MemberInfo* row;
  int slot;
};

// Pastes Interface_Member into the row's type name; the member pointer is taken on the global
// interface type, so the slot is the one in that interface's vtable.
#define KD_TEST_ROW_SLOT(Interface, Member, ...) \
  RowSlot{&kd::com::rows::Interface##_##Member::kInfo, SlotOf(&::Interface::Member)},
// Expands each interface's member list through KD_TEST_ROW_SLOT; the base and kind arguments are
// not used here.
#define KD_TEST_INTERFACE_SLOTS(Iface, BaseIface, Kind) KD_COM_MEMBERS_##Iface(KD_TEST_ROW_SLOT)
// Entries follow macro expansion order, but lookups below go by row address, so that order does
// not matter.
const RowSlot kSlots[] = {KD_COM_INTERFACES(KD_TEST_INTERFACE_SLOTS)};

// Gives "Interface.member" in ANSI, used both as a set key and in failure messages.
std::string Name(const MemberInfo& row) {
  return kd::WideToAnsi(row.interfaceName) + "." + kd::WideToAnsi(row.memberName);
}

TEST(MemberTable, HoldsEveryMemberOfBothObjectsOnce) {
  std::size_t driverMembers = 0;
  std::size_t channelMembers = 0;
  // Any object kind other than Driver is counted as a channel member.
  for (const kd::com::InterfaceInfo& face : kd::com::Interfaces()) {
    (face.object == kd::com::ObjectKind::Driver ? driverMembers : channelMembers) += face.members.size();
  }
  EXPECT_EQ(driverMembers, 147u);
  EXPECT_EQ(channelMembers, 23u);
  EXPECT_EQ(kd::com::Members().size(), 170u);

  // The count alone would not catch a member listed twice; the set drops duplicates, so fewer than
  // 170 names means a repeated row.
  std::set<std::string> names;
  for (const MemberInfo* row : kd::com::Members()) names.insert(Name(*row));
  EXPECT_EQ(names.size(), 170u);
}

TEST(MemberTable, EachRowStandsAtItsMembersVtableSlot) {
  // The rows of an interface follow its base's members, which follow
  // IUnknown's three.
  std::size_t checked = 0;
  for (const kd::com::InterfaceInfo& face : kd::com::Interfaces()) {
    // Counts only the direct base's own rows: if the base has 4 members, the first row is expected
    // at slot 7 and the next at 8.
    int slot = 3;
    for (const kd::com::InterfaceInfo& base : kd::com::Interfaces()) {
      if (base.name == face.baseName) slot += static_cast<int>(base.members.size());
    }
    for (const MemberInfo* row : face.members) {
      const auto it = std::find_if(std::begin(kSlots), std::end(kSlots),
                                   [&](const RowSlot& entry) { return entry.row == row; });
      // Stops this test if a row from Interfaces() has no entry in kSlots, since dereferencing the
      // end iterator would be invalid.
      ASSERT_NE(it, std::end(kSlots));
      EXPECT_EQ(it->slot, slot++) << Name(*row);
      ++checked;
    }
  }
  // Shows that every one of the 170 rows was compared.
  EXPECT_EQ(checked, 170u);
}

TEST(MemberTable, OnlyTheMembersAClientNeedsBeforeInitializeSkipTheCheck) {
  const std::set<std::string> expected = {
      "IKeldarion.get_Channels",
      "IIviDriver.Initialize",
      "IIviDriver.get_DriverOperation",
      "IIviDriver.get_Identity",
      "IIviDriver.get_Utility",
      "IIviDriver.get_Initialized",
      "IIviDriverIdentity.get_Identifier",
      "IIviDriverIdentity.get_SupportedInstrumentModels",
      "IIviDriverIdentity.get_SpecificationMajorVersion",
      "IIviDriverIdentity.get_SpecificationMinorVersion",
      "IIviComponentIdentity.get_Description",
      "IIviComponentIdentity.get_Revision",
      "IIviComponentIdentity.get_Vendor",
      "IIviScope.get_Acquisition",
      "IIviScope.get_Channels",
      "IIviScope.get_Measurements",
      "IIviScope.get_ReferenceLevel",
      "IIviScope.get_Trigger",
      "IIviScopeTrigger.get_AcLine",
      "IIviScopeTrigger.get_Edge",
      "IIviScopeTrigger.get_Glitch",
      "IIviScopeTrigger.get_Runt",
      "IIviScopeTrigger.get_TV",
      "IIviScopeTrigger.get_Width",
  };
  std::set<std::string> unchecked;
  for (const MemberInfo* row : kd::com::Members()) {
    if (row->check == MemberCheck::Unchecked) unchecked.insert(Name(*row));
  }
  // Comparing whole sets fails both on a missing unchecked member and on an extra one.
  EXPECT_EQ(unchecked, expected);
}

TEST(MemberTable, DescriptorsNameTheDeclaringInterfaceAndTheShortMember) {
  struct Case {
    const kd::CCallContext& descriptor;
    const IID& iid;
    std::u16string_view member;
    std::u16string_view display;
  } const cases[] = {
      {kd::com::Descriptor<kd::com::rows::IIviScopeTrigger_get_TV>(), IID_IIviScopeTrigger, u"get_TV",
       u"IIviScopeTrigger.TV"},
      {kd::com::Descriptor<kd::com::rows::IIviDriverOperation_GetNextCoercionRecord>(), IID_IIviDriverOperation,
       u"GetNextCoercionRecord", u"IIviDriverOperation.GetNextCoercionRecord"},
      {kd::com::Descriptor<kd::com::rows::IIviDriver_Initialize>(), IID_IIviDriver, u"Initialize",
       u"IIviDriver.Initialize"},
      {kd::com::Descriptor<kd::com::rows::IIviComponentIdentity_get_Vendor>(), IID_IIviComponentIdentity,
       u"get_Vendor", u"IIviComponentIdentity.Vendor"},
  };
  for (const Case& c : cases) {
    // For get_TV, MemberName keeps the get_ prefix while DisplayName drops it
    // ("IIviScopeTrigger.TV"); Initialize reads the same in both.
    EXPECT_EQ(c.descriptor.InterfaceId(), c.iid);
    EXPECT_EQ(c.descriptor.MemberName(), c.member);
    EXPECT_EQ(c.descriptor.DisplayName(), c.display);
  }
  // One descriptor per member for the process.
  EXPECT_EQ(&kd::com::Descriptor<kd::com::rows::IIviScopeTrigger_get_TV>(),
            &kd::com::Descriptor<kd::com::rows::IIviScopeTrigger_get_TV>());
}

TEST(MemberTable, TheErrorCodesReadTheSameFromC) {
  EXPECT_EQ(KdErrorsHeaderFirstCode(), E_KELDARION_IO_GENERAL);
  // Pins the constant to its literal value, so the C++ side cannot drift either.
  EXPECT_EQ(E_KELDARION_IO_GENERAL, KD_HR(0x80044214));
}

}  // namespace
