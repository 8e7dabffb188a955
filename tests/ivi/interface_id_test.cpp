/*
 * Checks that each IVI interface's declared identifier matches the one kd_uuidof finds for its
 * type, and that it formats to the registry-form text the table gives. A few interfaces are
 * checked at compile time with static_assert. The table covers all of them at run time: each row
 * pairs a name with the declared identifier, the looked-up one and the expected text. The test
 * formats the declared identifier and compares it with that text, then compares the two
 * identifiers.
 */
#include <gtest/gtest.h>

#include <string>

#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "platform/oleauto.h"

namespace {

// ComPtr::As finds each interface's identifier through KD_DECLARE_IID.
static_assert(kd_uuidof<IIviDriver> == IID_IIviDriver);
static_assert(kd_uuidof<IIviDriverIdentity> == IID_IIviDriverIdentity);
static_assert(kd_uuidof<IIviScope> == IID_IIviScope);
static_assert(kd_uuidof<IIviScopeTriggerTv> == IID_IIviScopeTriggerTv);
static_assert(kd_uuidof<IIviScopeChannel> == IID_IIviScopeChannel);

// One table row; interface_name only labels failures through SCOPED_TRACE, while the other three
// fields are what the test compares.
struct IidRow {
  const char* interface_name;
  const IID& declared;
  const IID& looked_up;
  std::u16string_view text;
};

// The identifiers in the registry form that the IVI type libraries publish.
const IidRow kIids[] = {
    {"IIviDriver", IID_IIviDriver, kd_uuidof<IIviDriver>, u"{47ED5184-A398-11D4-BA58-000064657374}"},
    {"IIviComponentIdentity", IID_IIviComponentIdentity, kd_uuidof<IIviComponentIdentity>,
     u"{47ED5185-A398-11D4-BA58-000064657374}"},
    {"IIviDriverIdentity", IID_IIviDriverIdentity, kd_uuidof<IIviDriverIdentity>,
     u"{47ED5186-A398-11D4-BA58-000064657374}"},
    {"IIviDriverOperation", IID_IIviDriverOperation, kd_uuidof<IIviDriverOperation>,
     u"{47ED5188-A398-11D4-BA58-000064657374}"},
    {"IIviDriverUtility", IID_IIviDriverUtility, kd_uuidof<IIviDriverUtility>,
     u"{47ED5189-A398-11D4-BA58-000064657374}"},
    {"IIviScope", IID_IIviScope, kd_uuidof<IIviScope>, u"{47ED524C-A398-11D4-BA58-000064657374}"},
    {"IIviScopeAcquisition", IID_IIviScopeAcquisition, kd_uuidof<IIviScopeAcquisition>,
     u"{47ED524D-A398-11D4-BA58-000064657374}"},
    {"IIviScopeChannels", IID_IIviScopeChannels, kd_uuidof<IIviScopeChannels>,
     u"{47ED524E-A398-11D4-BA58-000064657374}"},
    {"IIviScopeChannel", IID_IIviScopeChannel, kd_uuidof<IIviScopeChannel>,
     u"{47ED524F-A398-11D4-BA58-000064657374}"},
    {"IIviScopeReferenceLevel", IID_IIviScopeReferenceLevel, kd_uuidof<IIviScopeReferenceLevel>,
     u"{47ED5250-A398-11D4-BA58-000064657374}"},
    {"IIviScopeMeasurements", IID_IIviScopeMeasurements, kd_uuidof<IIviScopeMeasurements>,
     u"{47ED5251-A398-11D4-BA58-000064657374}"},
    {"IIviScopeMeasurement", IID_IIviScopeMeasurement, kd_uuidof<IIviScopeMeasurement>,
     u"{47ED5252-A398-11D4-BA58-000064657374}"},
    {"IIviScopeTrigger", IID_IIviScopeTrigger, kd_uuidof<IIviScopeTrigger>,
     u"{47ED5253-A398-11D4-BA58-000064657374}"},
    {"IIviScopeTriggerAcLine", IID_IIviScopeTriggerAcLine, kd_uuidof<IIviScopeTriggerAcLine>,
     u"{47ED5254-A398-11D4-BA58-000064657374}"},
    {"IIviScopeTriggerEdge", IID_IIviScopeTriggerEdge, kd_uuidof<IIviScopeTriggerEdge>,
     u"{47ED5255-A398-11D4-BA58-000064657374}"},
    {"IIviScopeTriggerGlitch", IID_IIviScopeTriggerGlitch, kd_uuidof<IIviScopeTriggerGlitch>,
     u"{47ED5256-A398-11D4-BA58-000064657374}"},
    {"IIviScopeTriggerRunt", IID_IIviScopeTriggerRunt, kd_uuidof<IIviScopeTriggerRunt>,
     u"{47ED5257-A398-11D4-BA58-000064657374}"},
    {"IIviScopeTriggerTv", IID_IIviScopeTriggerTv, kd_uuidof<IIviScopeTriggerTv>,
     u"{47ED5258-A398-11D4-BA58-000064657374}"},
    {"IIviScopeTriggerWidth", IID_IIviScopeTriggerWidth, kd_uuidof<IIviScopeTriggerWidth>,
     u"{47ED5259-A398-11D4-BA58-000064657374}"},
};

// Gives the braced registry form of `iid`, or an empty string when StringFromGUID2 does not write
// it whole.
std::u16string Format(const IID& iid) {
  // 38 characters of braced form plus the terminating null make 39, exactly what a full conversion
  // needs.
  char16_t text[39] = {};
  // StringFromGUID2 returns the characters written, null included, so only 39 means a complete
  // text; an empty result never equals a row's text, so a bad conversion fails the comparison
  // rather than passing.
  return StringFromGUID2(iid, text, 39) == 39 ? std::u16string(text) : std::u16string();
}

TEST(IviInterfaceIds, MatchThePublishedTextForms) {
  for (const IidRow& row : kIids) {
    SCOPED_TRACE(row.interface_name);
    EXPECT_EQ(Format(row.declared), row.text);
    // Repeats at run time, for every row, the match the static_asserts prove for only some
    // interfaces.
    EXPECT_EQ(row.looked_up, row.declared);
  }
}

}  // namespace
