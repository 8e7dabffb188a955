// The rules every IVI-C function follows around its members, over a driver
// object whose members answer what each test asks: when outputs are written,
// which status wins, and the waveform copy-out.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "IviCShared.h"
#include "Keldarion.h"
#include "capi/kept_records.h"
#include "capi/waveform_copy.h"
#include "capi_fixture.h"
#include "ivi/ivi_errors.h"
#include "platform/safearray_holder.h"
#include "tests/capi/support/fake_driver.h"

namespace {

using capi_test::RecordedError;
using capi_test::Counts;
using capi_test::Script;
using capi_test::TakeError;

// Each test opens one session over the fake driver and closes it afterwards. The fake's
// registration is a member, so it is in place before SetUp calls Keldarion_init.
class FunctionRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the thread's COM error information so that a description left by an earlier test
    // cannot be read as this test's.
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, &vi_), VI_SUCCESS);
  }
  void TearDown() override {
    // Drops whatever a test scripted for the close member, so the teardown's close is expected to
    // return VI_SUCCESS.
    Script().close = {};
    EXPECT_EQ(Keldarion_close(vi_), VI_SUCCESS);
    // The fake counts its live objects. A reference kept anywhere after close leaves this above
    // zero and fails the test.
    EXPECT_EQ(Counts().objectsAlive, 0);
  }

  // Keeps the fake driver registered for the whole test.
  capi_test::FakeDriverRegistration fake_;
  ViSession vi_ = VI_NULL;
};

// The revision query calls two members. An error from the first stops the query before either
// buffer is touched, and the HRESULT comes back as its C status.
TEST_F(FunctionRules, RevisionQueryWritesNothingWhenTheFirstMemberFails) {
  Script().revision = {E_IVI_NOT_INITIALIZED, u"Keldarion: not yet"};
  char driver[256] = "untouched";
  char instrument[256] = "untouched";
  EXPECT_EQ(Keldarion_revision_query(vi_, driver, instrument), IVI_ERROR_NOT_INITIALIZED);
  EXPECT_STREQ(driver, "untouched");
  EXPECT_STREQ(instrument, "untouched");

  // A warning of the first member gives way to the second's status.
  Script().revision = {S_IVI_NSUP_REV_QUERY, u"Keldarion: no revision"};
  EXPECT_EQ(Keldarion_revision_query(vi_, driver, instrument), VI_SUCCESS);
  EXPECT_STREQ(driver, "driver revision");
  EXPECT_STREQ(instrument, "firmware revision");
}

// 0x00010001 has the low 16 bits 0x0001, so the ViInt16 result is 1 and the upper word is dropped.
TEST_F(FunctionRules, SelfTestKeepsTheLow16BitsOfTheResult) {
  Script().selfTestResult = 0x00010001;
  ViInt16 result = -1;
  char message[256] = "";
  EXPECT_EQ(Keldarion_self_test(vi_, &result, message), VI_SUCCESS);
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(message, "self-test message");
  // The utility members write their outputs on a warning too.
  Script().selfTestResult = 0xFFFF;
  Script().selfTest = {S_IVI_NSUP_SELF_TEST, u""};
  EXPECT_EQ(Keldarion_self_test(vi_, &result, message), IVI_WARN_NSUP_SELF_TEST);
  EXPECT_EQ(result, -1);
}

TEST_F(FunctionRules, ASuccessCodeWithoutARowIsAnError) {
  // An earlier failure's description must not pass for this one's.
  Script().reset = {E_IVI_INSTRUMENT_STATUS, u"Keldarion: earlier"};
  EXPECT_EQ(Keldarion_reset(vi_), IVI_ERROR_INSTRUMENT_STATUS);
  Script().reset = {S_FALSE, u""};
  // S_FALSE is a success HRESULT, but with no row in the status table it is reported as the
  // unmapped-status error. Its recorded description stays empty rather than carrying the earlier
  // call's text.
  EXPECT_EQ(Keldarion_reset(vi_), KELDARION_ERROR_UNMAPPED_COM_STATUS);
  EXPECT_EQ(TakeError(vi_), (RecordedError{KELDARION_ERROR_UNMAPPED_COM_STATUS, ""}));
  Script().reset = {E_UNEXPECTED, u""};
  EXPECT_EQ(Keldarion_reset(vi_), KELDARION_ERROR_UNMAPPED_COM_STATUS);
  // When the member gives no description for E_UNEXPECTED, the recorded text is the system's
  // wording for that HRESULT.
  EXPECT_EQ(TakeError(vi_), (RecordedError{KELDARION_ERROR_UNMAPPED_COM_STATUS, "Catastrophic failure"}));
}

// The fake's waveform has 3 points and the room is 8, so 3 points are copied. The member's warning
// is returned and recorded with its description.
TEST_F(FunctionRules, AWaveformCopyFailureIsNotHiddenBehindAWarning) {
  Script().waveform = {1.0, 2.0, 3.0};
  Script().fetch = {S_IVISCOPE_INVALID_WFM_ELEMENT, u"Keldarion: a point is invalid"};
  double points[8] = {};
  ViInt32 actual = -1;
  double initialX = 0;
  double xIncrement = 0;
  EXPECT_EQ(Keldarion_FetchWaveform(vi_, "Channel1", 8, points, &actual, &initialX, &xIncrement),
            IVISCOPE_WARN_INVALID_WFM_ELEMENT);
  EXPECT_EQ(actual, 3);
  EXPECT_EQ(points[2], 3.0);
  EXPECT_EQ(TakeError(vi_), (RecordedError{IVISCOPE_WARN_INVALID_WFM_ELEMENT, "Keldarion: a point is invalid"}));

  // The fetch is still scripted with the warning. With no array the copy fails, and the copy's
  // error is returned in place of the warning.
  EXPECT_EQ(Keldarion_FetchWaveform(vi_, "Channel1", 8, nullptr, &actual, &initialX, &xIncrement),
            KELDARION_ERROR_UNMAPPED_COM_STATUS);
  // The times are written all the same.
  EXPECT_EQ(initialX, -1.0);
  EXPECT_EQ(xIncrement, 0.25);

  // A member that hands out no array copies nothing.
  Script().fetch = {};
  // With the warning cleared the call answers plain VI_SUCCESS. Because the member hands out no
  // array, the count drops from 3 to 0.
  Script().noArray = true;
  EXPECT_EQ(Keldarion_FetchWaveform(vi_, "Channel1", 8, points, &actual, &initialX, &xIncrement), VI_SUCCESS);
  EXPECT_EQ(actual, 0);
}

// ---- The driver's record queues --------------------------------------------------------

struct QueueFunction {
  // The name is used for the trace. The queue accessor reaches the fake's queue in the shared
  // script, and call is the C function that takes records from it.
  const char* name;
  std::deque<std::u16string>& (*queue)();
  ViStatus (*call)(ViSession vi, ViInt32 bufferSize, ViChar buffer[]);
};

// Each C record function is paired with the script queue it drains, so one test body covers both.
const QueueFunction kQueueFunctions[] = {
    {"GetNextCoercionRecord", []() -> std::deque<std::u16string>& { return Script().coercionRecords; },
     Keldarion_GetNextCoercionRecord},
    {"GetNextInterchangeWarning", []() -> std::deque<std::u16string>& { return Script().interchangeWarnings; },
     Keldarion_GetNextInterchangeWarning},
};

// The first record is 24 characters, so it needs 25 bytes with its terminator. A size query
// returns that need and keeps the record, so the next call with room still gets it.
TEST_F(FunctionRules, ASizeQueryKeepsTheRecordForTheSessionsNextCall) {
  for (const QueueFunction& f : kQueueFunctions) {
    SCOPED_TRACE(f.name);
    f.queue() = {u"Range 0.3 coerced to 0.5", u"second"};
    char text[64] = "untouched";
    // Asking for the size, with size 0 or without a buffer, writes nothing
    // and loses nothing.
    EXPECT_EQ(f.call(vi_, 0, text), 25);
    EXPECT_EQ(f.call(vi_, sizeof text, nullptr), 25);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(f.call(vi_, sizeof text, text), VI_SUCCESS);
    EXPECT_STREQ(text, "Range 0.3 coerced to 0.5");
    // A cut copy hands the record out.
    EXPECT_EQ(f.call(vi_, 4, text), 7);
    // Room 4 takes 3 characters and the terminator, which gives "sec". The return of 7 is "second"
    // plus its terminator.
    EXPECT_STREQ(text, "sec");
    // The cut copy used up "second", so the queue is now empty and an empty string comes back with
    // VI_SUCCESS.
    EXPECT_EQ(f.call(vi_, sizeof text, text), VI_SUCCESS);
    EXPECT_STREQ(text, "");
    // An empty queue still needs 1 byte, for the terminator.
    EXPECT_EQ(f.call(vi_, 0, nullptr), 1);
  }
}

TEST_F(FunctionRules, AKeptRecordBelongsToItsSessionUntilItsQueueOrItGoes) {
  ViSession other = VI_NULL;
  ASSERT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::2::INSTR"), VI_FALSE, VI_FALSE, &other), VI_SUCCESS);
  // Both sessions' fakes share one script: what one keeps, the other's
  // driver no longer has.
  Script().coercionRecords = {u"first", u"second", u"third"};
  char text[16] = "";
  // "first" plus its terminator is 6. The size query takes "first" out of the shared queue and
  // keeps it for vi_ only.
  EXPECT_EQ(Keldarion_GetNextCoercionRecord(vi_, 0, nullptr), 6);
  // The other session never sees vi_'s kept record, so it gets the next one in the queue.
  EXPECT_EQ(Keldarion_GetNextCoercionRecord(other, sizeof text, text), VI_SUCCESS);
  EXPECT_STREQ(text, "second");
  EXPECT_EQ(Keldarion_GetNextCoercionRecord(vi_, sizeof text, text), VI_SUCCESS);
  EXPECT_STREQ(text, "first");

  // Clearing the warnings clears a kept one, and only that.
  Script().interchangeWarnings = {u"w1", u"w2"};
  // "w1" is kept for vi_, with a need of 3. The next line keeps "third" (6) in the coercion queue
  // of the same session.
  EXPECT_EQ(Keldarion_GetNextInterchangeWarning(vi_, 0, nullptr), 3);
  EXPECT_EQ(Keldarion_GetNextCoercionRecord(vi_, 0, nullptr), 6);
  EXPECT_EQ(Keldarion_ClearInterchangeWarnings(vi_), VI_SUCCESS);
  EXPECT_EQ(Keldarion_GetNextInterchangeWarning(vi_, sizeof text, text), VI_SUCCESS);
  // Both the kept "w1" and the fake's remaining "w2" are gone after the clear.
  EXPECT_STREQ(text, "");
  EXPECT_EQ(Keldarion_GetNextCoercionRecord(vi_, sizeof text, text), VI_SUCCESS);
  EXPECT_STREQ(text, "third");

  // A session that ends takes its kept records with it.
  Script().coercionRecords = {u"last"};
  // "last" is kept for the other session (5 bytes). Closing that session must drop it, which
  // TakeKeptRecord then confirms by finding nothing.
  EXPECT_EQ(Keldarion_GetNextCoercionRecord(other, 0, nullptr), 5);
  EXPECT_EQ(Keldarion_close(other), VI_SUCCESS);
  EXPECT_TRUE(kd::capi::TakeKeptRecord(other, kd::capi::RecordQueue::Coercion).IsNull());
}

// A size query whose session is closed while the driver hands out the
// record (by another thread; here from inside the member) keeps nothing
// for the closed session.
TEST_F(FunctionRules, ASizeQueryKeepsNothingForASessionClosedMeanwhile) {
  ViSession closing = VI_NULL;
  ASSERT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::2::INSTR"), VI_FALSE, VI_FALSE, &closing), VI_SUCCESS);
  Script().coercionRecords = {u"late"};
  // The hook closes the session from inside the member call. The size query still reports 5 for
  // "late", but nothing may be kept under the closed handle.
  Script().duringCoercionRecord = [&] { EXPECT_EQ(Keldarion_close(closing), VI_SUCCESS); };
  EXPECT_EQ(Keldarion_GetNextCoercionRecord(closing, 0, nullptr), 5);
  // The hook refers to the local `closing`, so it is removed before the test returns.
  Script().duringCoercionRecord = nullptr;
  EXPECT_TRUE(kd::capi::TakeKeptRecord(closing, kd::capi::RecordQueue::Coercion).IsNull());
}

// ---- Functions that take a selector ------------------------------------------------------

// Each function that takes a channel selector, called with `selector`.
struct SelectorFunction {
  const char* name;
  ViStatus (*call)(ViSession vi, ViConstString selector);
};

// Room for the outputs of any of them.
struct Outputs {
  // Each array holds 4 elements, matching the size of 4 that the waveform calls below pass.
  ViReal64 low[4];
  ViReal64 high[4];
  ViInt32 count;
  ViReal64 x0;
  ViReal64 dx;
  ViReal64 real;
  ViBoolean flag;
} g_out;

// The lambdas capture nothing, so they convert to plain function pointers. For that reason they
// write their outputs into the global g_out. Every argument except the selector is fixed.
const SelectorFunction kSelectorFunctions[] = {
    {"ConfigureChannel",
     [](ViSession vi, ViConstString s) { return Keldarion_ConfigureChannel(vi, s, 1.0, 0.0, 1, 1.0, VI_TRUE); }},
    {"ConfigureChanCharacteristics",
     [](ViSession vi, ViConstString s) { return Keldarion_ConfigureChanCharacteristics(vi, s, 50.0, 1e6); }},
    {"AutoProbeSenseValue",
     [](ViSession vi, ViConstString s) { return Keldarion_AutoProbeSenseValue(vi, s, &g_out.real); }},
    {"FetchWaveform",
     [](ViSession vi, ViConstString s) {
       return Keldarion_FetchWaveform(vi, s, 4, g_out.low, &g_out.count, &g_out.x0, &g_out.dx);
     }},
    {"ReadWaveform",
     [](ViSession vi, ViConstString s) {
       return Keldarion_ReadWaveform(vi, s, 4, 0, g_out.low, &g_out.count, &g_out.x0, &g_out.dx);
     }},
    {"FetchMinMaxWaveform",
     [](ViSession vi, ViConstString s) {
       return Keldarion_FetchMinMaxWaveform(vi, s, 4, g_out.low, g_out.high, &g_out.count, &g_out.x0, &g_out.dx);
     }},
    {"ReadMinMaxWaveform",
     [](ViSession vi, ViConstString s) {
       return Keldarion_ReadMinMaxWaveform(vi, s, 4, 0, g_out.low, g_out.high, &g_out.count, &g_out.x0, &g_out.dx);
     }},
    {"FetchWaveformMeasurement",
     [](ViSession vi, ViConstString s) { return Keldarion_FetchWaveformMeasurement(vi, s, 0, &g_out.real); }},
    {"ReadWaveformMeasurement",
     [](ViSession vi, ViConstString s) { return Keldarion_ReadWaveformMeasurement(vi, s, 0, 0, &g_out.real); }},
    {"GetAttributeViInt32",
     [](ViSession vi, ViConstString s) {
       return Keldarion_GetAttributeViInt32(vi, s, IVISCOPE_ATTR_VERTICAL_COUPLING, &g_out.count);
     }},
    {"GetAttributeViReal64",
     [](ViSession vi, ViConstString s) {
       return Keldarion_GetAttributeViReal64(vi, s, IVISCOPE_ATTR_VERTICAL_RANGE, &g_out.real);
     }},
    {"GetAttributeViBoolean",
     [](ViSession vi, ViConstString s) {
       return Keldarion_GetAttributeViBoolean(vi, s, IVISCOPE_ATTR_CHANNEL_ENABLED, &g_out.flag);
     }},
    {"SetAttributeViInt32",
     [](ViSession vi, ViConstString s) {
       return Keldarion_SetAttributeViInt32(vi, s, IVISCOPE_ATTR_VERTICAL_COUPLING, IVISCOPE_VAL_DC);
     }},
    {"SetAttributeViReal64",
     [](ViSession vi, ViConstString s) {
       return Keldarion_SetAttributeViReal64(vi, s, IVISCOPE_ATTR_VERTICAL_RANGE, 1.0);
     }},
    {"SetAttributeViBoolean",
     [](ViSession vi, ViConstString s) {
       return Keldarion_SetAttributeViBoolean(vi, s, IVISCOPE_ATTR_CHANNEL_ENABLED, VI_TRUE);
     }},
};

TEST_F(FunctionRules, ASelectorFunctionAnswersABadSessionWithItsStatusWhateverTheSelectorNames) {
  ViSession closed = VI_NULL;
  ASSERT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::2::INSTR"), VI_FALSE, VI_FALSE, &closed), VI_SUCCESS);
  ASSERT_EQ(Keldarion_close(closed), VI_SUCCESS);
  // This handle value is assumed never issued. The ASSERT_LT below checks that the session library
  // rejects it.
  const ViSession neverMade = vi_ + 1000;
  struct BadSession {
    const char* name;
    ViSession vi;
  };
  for (const BadSession bad : {BadSession{"VI_NULL", VI_NULL}, BadSession{"never made", neverMade},
                               BadSession{"closed", closed}}) {
    // The session library's own answer for the handle.
    ViAddr data = nullptr;
    // Whatever status the session library gives for the handle is the status every selector
    // function must return. The session check comes before any look at the selector.
    const ViStatus expected = IviSession_GetDataPtr(bad.vi, &data);
    ASSERT_LT(expected, 0) << bad.name;
    // Selectors that name no channel, one badly formed and one good.
    for (const char* selector : {" ", "[]", ",", "\t", ":", "Channel1"}) {
      for (const SelectorFunction& function : kSelectorFunctions) {
        EXPECT_EQ(function.call(bad.vi, selector), expected)
            << function.name << " on " << bad.name << " with \"" << selector << "\"";
      }
    }
  }
  // The failed calls leave an error on the thread, which is the error read for VI_NULL. Clearing
  // it keeps the error from reaching later tests.
  IviSession_ClearError(VI_NULL);
}

// ---- The copy-out itself -------------------------------------------------------------------

SafeArrayHolder Vector(VARTYPE type, LONG lower, ULONG count) {
  // This builds a one-dimensional SAFEARRAY of `count` elements starting at index `lower`. Only a
  // VT_R8 array is filled, with 10.0, 11.0, and so on; other types keep their elements as created.
  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(type, lower, count));
  if (type == VT_R8 && count > 0) {
    SafeArrayAccess access(array.Get());
    auto* const data = static_cast<double*>(access.Data());
    for (ULONG i = 0; i < count; ++i) data[i] = 10.0 + i;
  }
  return array;
}

// The cases show the rules. The copy takes min(size, length) points, and a size of zero or less
// copies nothing, INT32_MIN included. A lower bound of 1 still lands the first element in
// array[0]. A null source succeeds with 0 points. Elements that are not doubles are refused with
// the unmapped status and a count of 0.
TEST(CopyWaveform, CopiesWhatFitsAndRefusesWhatIsNotAWaveform) {
  const SafeArrayHolder five = Vector(VT_R8, 0, 5);
  const SafeArrayHolder fromOne = Vector(VT_R8, 1, 5);
  const SafeArrayHolder integers = Vector(VT_I4, 0, 5);
  struct Case {
    SAFEARRAY* source;
    ViInt32 size;
    ViStatus status;
    ViInt32 copied;
  };
  const Case cases[] = {
      {five.Get(), 3, VI_SUCCESS, 3},
      {five.Get(), 9, VI_SUCCESS, 5},
      {five.Get(), 0, VI_SUCCESS, 0},
      {five.Get(), -1, VI_SUCCESS, 0},
      {five.Get(), INT32_MIN, VI_SUCCESS, 0},
      {fromOne.Get(), 9, VI_SUCCESS, 5},
      {nullptr, 9, VI_SUCCESS, 0},
      {integers.Get(), 9, KELDARION_ERROR_UNMAPPED_COM_STATUS, 0},
  };
  for (const Case& c : cases) {
    // The -1.0 fill marks every element the copy must leave alone.
    double array[10];
    std::fill(std::begin(array), std::end(array), -1.0);
    ViInt32 actual = -7;
    EXPECT_EQ(kd::capi::CopyWaveform(c.source, c.size, array, &actual), c.status) << c.size;
    EXPECT_EQ(actual, c.copied) << c.size;
    // For the size-3 case, array[0..2] must be 10, 11 and 12, and array[3..9] must still be -1.
    for (ViInt32 i = 0; i < 10; ++i) EXPECT_EQ(array[i], i < c.copied ? 10.0 + i : -1.0) << i;
  }
  // No array: nothing is written, not even the count.
  ViInt32 actual = -7;
  EXPECT_EQ(kd::capi::CopyWaveform(five.Get(), 3, nullptr, &actual), KELDARION_ERROR_UNMAPPED_COM_STATUS);
  EXPECT_EQ(actual, -7);
}

}  // namespace
