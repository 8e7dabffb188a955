// The record length through the C functions, on the driver class itself
// over the card simulator: the lengths each card topology takes and refuses,
// and the counts the simulated instrument refuses.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "real_driver_fixture.h"
#include "tests/support/record_lengths.h"

namespace {

using capi_test::kCInstrumentStatus;
using capi_test::kCInvalidValue;
using capi_test::kInstrumentErrorText;
using capi_test::RecordedError;
using capi_test::TakeError;

// Both ways the C face sets the record length, and the driver member each
// reaches.
struct CRecordSetter {
  // Used only as the SCOPED_TRACE label, so a failure shows which C entry point was being driven.
  const char* function;
  // The driver method named in the invalid-value text; InvalidPoints puts it into the expected
  // description.
  const char* member;
  std::function<ViStatus(ViSession, ViInt32)> put;
};
// Both tests run every case through each entry, so the two C paths must refuse and accept exactly
// the same counts.
const CRecordSetter kCRecordSetters[] = {
    {"Keldarion_SetAttributeViInt32", "put_NumberOfPointsMin",
     [](ViSession vi, ViInt32 points) {
       // The empty selector sets the attribute on the session as a whole rather than on a channel.
       return Keldarion_SetAttributeViInt32(vi, "", IVISCOPE_ATTR_HORZ_MIN_NUM_PTS, points);
     }},
    {"Keldarion_ConfigureAcquisitionRecord", "ConfigureRecord",
     [](ViSession vi, ViInt32 points) { return Keldarion_ConfigureAcquisitionRecord(vi, 1e-8, points, 0.0); }},
};

// For example, points -1 with put_NumberOfPointsMin gives "Keldarion: Invalid value (-1) for
// method put_NumberOfPointsMin, parameter NumberOfPointsMin."
RecordedError InvalidPoints(ViInt32 points, const char* member) {
  return {kCInvalidValue, "Keldarion: Invalid value (" + std::to_string(points) + ") for method " + member +
                              ", parameter NumberOfPointsMin."};
}

class RecordLengthThroughC : public capi_test::RealDriverTest {
 protected:
  RecordLengthThroughC() : RealDriverTest("capi-record-length") {}

  // Reads the count back through the attribute; on failure it records the expectation and returns
  // 0.
  static ViInt32 Attribute(ViSession vi) {
    ViInt32 points = 0;
    EXPECT_EQ(Keldarion_GetAttributeViInt32(vi, "", IVISCOPE_ATTR_HORZ_MIN_NUM_PTS, &points), VI_SUCCESS);
    return points;
  }
};

TEST_F(RecordLengthThroughC, EachCardTakesTheRecordLengthsItsMemoryHolds) {
  using kd_test::RecordOutcome;
  for (const kd_test::RecordTopology& topology : kd_test::RecordTopologies()) {
    SCOPED_TRACE(topology.name);
    // The topology must be set before Open, because the session is opened on the cards the
    // simulator holds at that point.
    ASSERT_TRUE(vlkd_sim::SetTopology({.local_cards = topology.cards}).ok());
    const ViSession vi = Open("");
    for (const CRecordSetter& setter : kCRecordSetters) {
      SCOPED_TRACE(setter.function);
      for (const kd_test::RecordLength& length : topology.lengths) {
        SCOPED_TRACE(length.asked);
        for (uint32_t card = 0; card < topology.cards.size(); ++card) {
          // Each card's value at 10000 is reset to kDefaultMemorySize before every attempt, so the
          // held check below sees only what this attempt left.
          ASSERT_TRUE(vlkd_sim::Poke(vlkd_sim::LocalDeviceName(card), 10000, kd_test::kDefaultMemorySize).ok());
        }
        const ViStatus status = setter.put(vi, length.asked);
        switch (length.outcome) {
          case RecordOutcome::kTaken: {
            EXPECT_EQ(status, VI_SUCCESS);
            ViInt32 actual = 0;
            EXPECT_EQ(Keldarion_ActualRecordLength(vi, &actual), VI_SUCCESS);
            EXPECT_EQ(actual, length.asked);
            const ViInt32 points = Attribute(vi);
            EXPECT_EQ(points, length.asked);
            // Writing back the value just read must also succeed, so a read-then-write round trip
            // is never refused.
            EXPECT_EQ(setter.put(vi, points), VI_SUCCESS);
            break;
          }
          case RecordOutcome::kRefusedByCard: {
            EXPECT_EQ(status, kCInstrumentStatus);
            // The recorded error carries only the generic instrument text; the card's reason is
            // reached only through error_query.
            EXPECT_EQ(TakeError(vi), (RecordedError{kCInstrumentStatus, kInstrumentErrorText}));
            EXPECT_EQ(ErrorQueryText(vi), length.reason);
            break;
          }
          case RecordOutcome::kNoMemorySize: {
            RecordedError expected = InvalidPoints(length.asked, setter.member);
            // Here the reason is appended to the invalid-value text after CRLF instead of going to
            // error_query.
            expected.description += "\r\n" + length.reason;
            EXPECT_EQ(status, kCInvalidValue);
            EXPECT_EQ(TakeError(vi), expected);
            break;
          }
        }
        std::vector<int64_t> held;
        for (uint32_t card = 0; card < topology.cards.size(); ++card) {
          // value_or(-1) records a card Peek gives no value for, so length.held can expect -1
          // there.
          held.push_back(vlkd_sim::Peek(vlkd_sim::LocalDeviceName(card), 10000).value_or(-1));
        }
        EXPECT_EQ(held, length.held);
      }
    }
    EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS);
  }
}

TEST_F(RecordLengthThroughC, InSimulationOnlyCountsFromOneToTheLimitAreTaken) {
  const ViSession vi = Open("Simulate=true");
  struct Case {
    ViInt32 points;
    bool taken;
  };
  // 536870912 is 2^29, the largest count taken; one more is refused, and so are zero and every
  // negative.
  const Case cases[] = {
      {std::numeric_limits<ViInt32>::min(), false}, {-1, false}, {0, false}, {1, true},
      {536870912, true}, {536870913, false}, {std::numeric_limits<ViInt32>::max(), false},
  };
  for (const CRecordSetter& setter : kCRecordSetters) {
    SCOPED_TRACE(setter.function);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.points);
      // Resetting to 1000 before each case lets a refused case prove the old value stays.
      ASSERT_EQ(Keldarion_SetAttributeViInt32(vi, "", IVISCOPE_ATTR_HORZ_MIN_NUM_PTS, 1000), VI_SUCCESS);
      const ViStatus status = setter.put(vi, c.points);
      if (c.taken) {
        EXPECT_EQ(status, VI_SUCCESS);
        EXPECT_EQ(Attribute(vi), c.points);
      } else {
        EXPECT_EQ(status, kCInvalidValue);
        EXPECT_EQ(TakeError(vi), InvalidPoints(c.points, setter.member));
        EXPECT_EQ(Attribute(vi), 1000);
      }
    }
  }
  // TearDown checks that no simulator handle is still open, so the session must be closed here.
  EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS);
}

}  // namespace
