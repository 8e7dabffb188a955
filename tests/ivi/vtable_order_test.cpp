/*
 * Checks that each IVI COM interface declares its members in the vtable order clients rely on.
 * SlotOf reads the bits of a virtual member function pointer to get its vtable slot, and KD_MEMBER
 * pairs that slot with the member's name. ExpectOrder then checks that a list of such members
 * fills consecutive slots, counted as orders from the first member after IUnknown's three. An
 * interface that continues a base interface's vtable is checked from a later starting order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"

namespace {

// A client compiled against the IVI type libraries calls each member by its
// vtable slot, so the slot is what these tests check. Under the Itanium C++
// ABI (GCC and Clang on Linux) a pointer to a virtual member function holds
// the member's byte offset in the vtable plus one; read it instead of calling
// through a forged vtable.
struct MemberPointerRep {
  // For a virtual member this is the vtable byte offset plus one; for a non-virtual member it is a
  // plain function address.
  std::uintptr_t ptr;
  // This is the this-pointer adjustment, nonzero when the member is reached through a base other
  // than the primary one.
  std::ptrdiff_t adj;
};

// Converts a member pointer to a slot index. For example, on a 64-bit target a ptr of 25 gives (25
// - 1) / 8 = slot 3, the first member after IUnknown. It returns -1 when the slot cannot be read
// this way, and no expected slot in these tests equals -1, so such a member fails its check.
template <class C, class R, class... A>
int SlotOf(R (C::*member)(A...)) {
  // Stops the build on an ABI whose member pointers are not two words, because the bit cast below
  // assumes that shape.
  static_assert(sizeof(member) == sizeof(MemberPointerRep));
  const auto rep = std::bit_cast<MemberPointerRep>(member);
  // An even ptr is a function address rather than a vtable offset, and a nonzero adjustment points
  // into a secondary vtable.
  if ((rep.ptr & 1) == 0 || rep.adj != 0) return -1;  // not a virtual of the primary vtable
  return static_cast<int>((rep.ptr - 1) / sizeof(void*));
}

// The name is kept only for the failure message.
struct Member {
  const char* name;
  int slot;
};

// The # operator turns the member's name into a string, so a failure names the member and not just
// its slot.
#define KD_MEMBER(Interface, name) (Member{#name, SlotOf(&Interface::name)})

// Members are numbered from 1 after the three IUnknown methods.
void ExpectOrder(std::initializer_list<Member> members, int first_order = 1) {
  int order = first_order;
  for (const Member& m : members) {
    // For example, with first_order 4 the fourth listed member must be order 7, at slot 9.
    EXPECT_EQ(m.slot, order + 2) << m.name << " should be member " << order;
    ++order;
  }
}

TEST(IviVtableOrder, IUnknownComesFirst) {
  // A first order of -2 places QueryInterface, AddRef and Release at slots 0, 1 and 2, which
  // checks that IUnknown comes first.
  ExpectOrder({KD_MEMBER(IIviScopeChannels, QueryInterface), KD_MEMBER(IIviScopeChannels, AddRef),
               KD_MEMBER(IIviScopeChannels, Release)},
              -2);
}

TEST(IviVtableOrder, IviDriver) {
  // IIviDriver's own members start right after IUnknown's: get_DriverOperation is at slot 3 and
  // Close at slot 8.
  ExpectOrder({KD_MEMBER(IIviDriver, get_DriverOperation), KD_MEMBER(IIviDriver, get_Identity),
               KD_MEMBER(IIviDriver, get_Utility), KD_MEMBER(IIviDriver, Initialize),
               KD_MEMBER(IIviDriver, get_Initialized), KD_MEMBER(IIviDriver, Close)});
}

TEST(IviVtableOrder, IviDriverOperation) {
  using I = IIviDriverOperation;
  // Get/put pairs sit together. get_DriverSetup has no put, so the methods follow directly after
  // it.
  ExpectOrder({KD_MEMBER(I, get_LogicalName),
               KD_MEMBER(I, get_IoResourceDescriptor),
               KD_MEMBER(I, get_Cache),
               KD_MEMBER(I, put_Cache),
               KD_MEMBER(I, get_InterchangeCheck),
               KD_MEMBER(I, put_InterchangeCheck),
               KD_MEMBER(I, get_QueryInstrumentStatus),
               KD_MEMBER(I, put_QueryInstrumentStatus),
               KD_MEMBER(I, get_RangeCheck),
               KD_MEMBER(I, put_RangeCheck),
               KD_MEMBER(I, get_RecordCoercions),
               KD_MEMBER(I, put_RecordCoercions),
               KD_MEMBER(I, get_Simulate),
               KD_MEMBER(I, put_Simulate),
               KD_MEMBER(I, get_DriverSetup),
               KD_MEMBER(I, InvalidateAllAttributes),
               KD_MEMBER(I, ClearInterchangeWarnings),
               KD_MEMBER(I, GetNextInterchangeWarning),
               KD_MEMBER(I, ResetInterchangeCheck),
               KD_MEMBER(I, GetNextCoercionRecord)});
}

// IIviDriverIdentity continues IIviComponentIdentity's vtable.
TEST(IviVtableOrder, IviDriverIdentity) {
  using I = IIviDriverIdentity;
  // Every member reachable through IIviDriverIdentity, inherited or its own, is checked as one
  // unbroken run from order 1.
  ExpectOrder({KD_MEMBER(I, get_Description), KD_MEMBER(I, get_Revision), KD_MEMBER(I, get_Vendor),
               KD_MEMBER(I, get_InstrumentManufacturer), KD_MEMBER(I, get_InstrumentModel),
               KD_MEMBER(I, get_InstrumentFirmwareRevision), KD_MEMBER(I, get_Identifier),
               KD_MEMBER(I, get_SupportedInstrumentModels), KD_MEMBER(I, get_SpecificationMajorVersion),
               KD_MEMBER(I, get_SpecificationMinorVersion), KD_MEMBER(I, get_GroupCapabilities)});
}

TEST(IviVtableOrder, IviDriverUtility) {
  using I = IIviDriverUtility;
  // Seven methods at orders 1 to 7, which are slots 3 to 9.
  ExpectOrder({KD_MEMBER(I, Reset), KD_MEMBER(I, ResetWithDefaults), KD_MEMBER(I, Disable),
               KD_MEMBER(I, SelfTest), KD_MEMBER(I, ErrorQuery), KD_MEMBER(I, LockObject),
               KD_MEMBER(I, UnlockObject)});
}

// IIviScope continues IIviDriver's vtable.
TEST(IviVtableOrder, IviScope) {
  using I = IIviScope;
  // Starting at 4 checks that Initialize keeps IIviDriver's order 4 when reached through
  // IIviScope. It also checks that the scope's own getters follow Close at orders 7 to 10.
  ExpectOrder({KD_MEMBER(I, Initialize), KD_MEMBER(I, get_Initialized), KD_MEMBER(I, Close),
               KD_MEMBER(I, get_Acquisition), KD_MEMBER(I, get_Channels), KD_MEMBER(I, get_Measurements),
               KD_MEMBER(I, get_ReferenceLevel), KD_MEMBER(I, get_Trigger)},
              4);
}

TEST(IviVtableOrder, IviScopeAcquisition) {
  using I = IIviScopeAcquisition;
  // get_RecordLength, get_SampleMode and get_SampleRate have no put, so they stand alone between
  // pairs.
  ExpectOrder({KD_MEMBER(I, ConfigureRecord), KD_MEMBER(I, get_NumberOfAverages),
               KD_MEMBER(I, put_NumberOfAverages), KD_MEMBER(I, get_NumberOfEnvelopes),
               KD_MEMBER(I, put_NumberOfEnvelopes), KD_MEMBER(I, get_Interpolation),
               KD_MEMBER(I, put_Interpolation), KD_MEMBER(I, get_RecordLength), KD_MEMBER(I, get_SampleMode),
               KD_MEMBER(I, get_SampleRate), KD_MEMBER(I, get_Type), KD_MEMBER(I, put_Type),
               KD_MEMBER(I, get_NumberOfPointsMin), KD_MEMBER(I, put_NumberOfPointsMin),
               KD_MEMBER(I, get_StartTime), KD_MEMBER(I, put_StartTime), KD_MEMBER(I, get_TimePerRecord),
               KD_MEMBER(I, put_TimePerRecord)});
}

TEST(IviVtableOrder, IviScopeCollections) {
  {
    using I = IIviScopeMeasurements;
    // Initiate through IsWaveformElementInvalid follow the collection members get_Item, get_Count
    // and get_Name in the same vtable.
    ExpectOrder({KD_MEMBER(I, get_Item), KD_MEMBER(I, get_Count), KD_MEMBER(I, get_Name),
                 KD_MEMBER(I, Initiate), KD_MEMBER(I, Abort), KD_MEMBER(I, AutoSetup), KD_MEMBER(I, Status),
                 KD_MEMBER(I, IsWaveformElementInvalid)});
  }
  {
    using I = IIviScopeChannels;
    // The channel collection has only the three collection members.
    ExpectOrder({KD_MEMBER(I, get_Item), KD_MEMBER(I, get_Count), KD_MEMBER(I, get_Name)});
  }
}

TEST(IviVtableOrder, IviScopeReferenceLevel) {
  using I = IIviScopeReferenceLevel;
  // Configure comes first, then a get/put pair for each level.
  ExpectOrder({KD_MEMBER(I, Configure), KD_MEMBER(I, get_High), KD_MEMBER(I, put_High), KD_MEMBER(I, get_Low),
               KD_MEMBER(I, put_Low), KD_MEMBER(I, get_Mid), KD_MEMBER(I, put_Mid)});
}

// The trigger interfaces put each property's put before its get.
TEST(IviVtableOrder, IviScopeTrigger) {
  using I = IIviScopeTrigger;
  // After the put/get pairs come six getters with no put, one for each trigger kind's interface.
  ExpectOrder({KD_MEMBER(I, Configure),    KD_MEMBER(I, put_Continuous), KD_MEMBER(I, get_Continuous),
               KD_MEMBER(I, put_Coupling), KD_MEMBER(I, get_Coupling),   KD_MEMBER(I, put_Level),
               KD_MEMBER(I, get_Level),    KD_MEMBER(I, put_Modifier),   KD_MEMBER(I, get_Modifier),
               KD_MEMBER(I, put_Source),   KD_MEMBER(I, get_Source),     KD_MEMBER(I, put_Holdoff),
               KD_MEMBER(I, get_Holdoff),  KD_MEMBER(I, put_Type),       KD_MEMBER(I, get_Type),
               KD_MEMBER(I, get_AcLine),   KD_MEMBER(I, get_Edge),       KD_MEMBER(I, get_Glitch),
               KD_MEMBER(I, get_Runt),     KD_MEMBER(I, get_TV),         KD_MEMBER(I, get_Width)});
}

TEST(IviVtableOrder, IviScopeTriggerKinds) {
  // The AC-line trigger has no Configure, so put_Slope is order 1.
  ExpectOrder({KD_MEMBER(IIviScopeTriggerAcLine, put_Slope), KD_MEMBER(IIviScopeTriggerAcLine, get_Slope)});
  ExpectOrder({KD_MEMBER(IIviScopeTriggerEdge, Configure), KD_MEMBER(IIviScopeTriggerEdge, put_Slope),
               KD_MEMBER(IIviScopeTriggerEdge, get_Slope)});
  {
    using I = IIviScopeTriggerGlitch;
    ExpectOrder({KD_MEMBER(I, Configure), KD_MEMBER(I, put_condition), KD_MEMBER(I, get_condition),
                 KD_MEMBER(I, put_polarity), KD_MEMBER(I, get_polarity), KD_MEMBER(I, put_Width),
                 KD_MEMBER(I, get_Width)});
  }
  {
    using I = IIviScopeTriggerRunt;
    ExpectOrder({KD_MEMBER(I, Configure), KD_MEMBER(I, put_polarity), KD_MEMBER(I, get_polarity),
                 KD_MEMBER(I, put_ThresholdHigh), KD_MEMBER(I, get_ThresholdHigh),
                 KD_MEMBER(I, put_ThresholdLow), KD_MEMBER(I, get_ThresholdLow)});
  }
  {
    using I = IIviScopeTriggerTv;
    ExpectOrder({KD_MEMBER(I, Configure), KD_MEMBER(I, put_LineNumber), KD_MEMBER(I, get_LineNumber),
                 KD_MEMBER(I, put_Event), KD_MEMBER(I, get_Event), KD_MEMBER(I, put_polarity),
                 KD_MEMBER(I, get_polarity), KD_MEMBER(I, put_SignalFormat), KD_MEMBER(I, get_SignalFormat)});
  }
  {
    using I = IIviScopeTriggerWidth;
    // Here ThresholdLow precedes ThresholdHigh, the reverse of the runt trigger above, so neither
    // list can be copied from the other.
    ExpectOrder({KD_MEMBER(I, Configure), KD_MEMBER(I, put_condition), KD_MEMBER(I, get_condition),
                 KD_MEMBER(I, put_polarity), KD_MEMBER(I, get_polarity), KD_MEMBER(I, put_ThresholdLow),
                 KD_MEMBER(I, get_ThresholdLow), KD_MEMBER(I, put_ThresholdHigh),
                 KD_MEMBER(I, get_ThresholdHigh)});
  }
}

TEST(IviVtableOrder, IviScopeMeasurement) {
  using I = IIviScopeMeasurement;
  // The three Fetch variants come before the three Read variants, in the same order within each
  // group.
  ExpectOrder({KD_MEMBER(I, FetchWaveform), KD_MEMBER(I, FetchWaveformMeasurement),
               KD_MEMBER(I, FetchWaveformMinMax), KD_MEMBER(I, ReadWaveform),
               KD_MEMBER(I, ReadWaveformMeasurement), KD_MEMBER(I, ReadWaveformMinMax)});
}

TEST(IviVtableOrder, IviScopeChannel) {
  using I = IIviScopeChannel;
  // get_ProbeSense has no put; it sits between the two configure methods and the first get/put
  // pair.
  ExpectOrder({KD_MEMBER(I, Configure), KD_MEMBER(I, ConfigureCharacteristics), KD_MEMBER(I, get_ProbeSense),
               KD_MEMBER(I, get_Coupling), KD_MEMBER(I, put_Coupling), KD_MEMBER(I, get_Enabled),
               KD_MEMBER(I, put_Enabled), KD_MEMBER(I, get_InputFrequencyMax),
               KD_MEMBER(I, put_InputFrequencyMax), KD_MEMBER(I, get_InputImpedance),
               KD_MEMBER(I, put_InputImpedance), KD_MEMBER(I, get_Offset), KD_MEMBER(I, put_Offset),
               KD_MEMBER(I, get_ProbeAttenuation), KD_MEMBER(I, put_ProbeAttenuation),
               KD_MEMBER(I, get_Range), KD_MEMBER(I, put_Range)});
}

}  // namespace
