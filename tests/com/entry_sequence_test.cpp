// The entry sequence, member by member over the whole table, through the COM
// interfaces: the initialized check before everything else, the null checks
// in declared order, the reset of val, the implementation reached with the
// arguments unchanged, not-supported members, and what a failing or
// throwing implementation leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "support/com_fixture.h"
#include "support/row_calls.h"

namespace {

using com_test::Arguments;
using com_test::ComTest;
using com_test::Narrow;
using com_test::RowCall;
using com_test::StubAction;
using com_test::StubLog;
using kd::com::MemberCheck;
using kd::com::MemberInfo;
using kd::com::ObjectKind;
using kd::com::ParamDirection;
using kd::com::ParamInfo;
using kd::com::ParamType;

std::string NullPointerText(const MemberInfo& row, const ParamInfo& param) {
  return "Keldarion: Null pointer passed for method " + Narrow(row.memberName) + ", parameter " +
         std::string(param.name) + ".";
}

// What a stub finds in an argument: inputs as the client passed them, val
// reset to its empty value, other outputs as the client left them.
std::string SeenByStub(const ParamInfo& param) {
  if (param.direction == ParamDirection::In) {
    switch (param.type) {
      case ParamType::Boolean: return "true";
      case ParamType::Long: return std::to_string(com_test::kInLong);
      case ParamType::Double: return "2.5";
      default: return Narrow(com_test::kInText);
    }
  }
  if (param.IsVal()) {
    switch (param.type) {
      case ParamType::Boolean: return "*false";
      case ParamType::String: return "*(null)";
      default: return "*0";
    }
  }
  switch (param.type) {
    case ParamType::Double: return "*-77.5";
    case ParamType::Array: return "*(array)";
    default: return "*?";
  }
}

// What the client finds in an output after a stub succeeded.
std::string WrittenByStub(const ParamInfo& param) {
  switch (param.type) {
    case ParamType::Boolean: return "true";
    case ParamType::Long: return "42";
    case ParamType::Double: return "0.5";
    case ParamType::String: return "stub";
    default: return "(array)";
  }
}

// The reset value of val as the client reads it back.
std::string ResetValue(const ParamInfo& param) {
  switch (param.type) {
    case ParamType::Boolean: return "false";
    case ParamType::String:
    case ParamType::Interface: return "(null)";
    default: return "0";
  }
}

class EntrySequence : public ComTest {
 protected:
  // The object that serves a row: the driver, or its first channel.
  IUnknown* ObjectFor(const MemberInfo& row) {
    if (com_test::ObjectOf(row) == ObjectKind::Driver) return driver_.Get();
    if (!channel_) channel_ = Channel<IUnknown>();
    return channel_.Get();
  }

  void TearDown() override {
    channel_ = nullptr;
    ComTest::TearDown();
  }

  ComPtr<IUnknown> channel_;
};

TEST_F(EntrySequence, BeforeInitializeOnlyTheUncheckedMembersRunAndNothingIsTouched) {
  for (const RowCall& entry : com_test::RowCalls()) {
    const MemberInfo& row = *entry.row;
    if (com_test::ObjectOf(row) != ObjectKind::Driver) continue;
    SCOPED_TRACE(Narrow(com_test::DisplayName(row)));
    // The check comes before the null checks: a null output changes nothing.
    const std::string_view firstOutput = [&] {
      for (const ParamInfo& param : row.params)
        if (param.direction == ParamDirection::Out) return param.name;
      return std::string_view();
    }();
    for (const std::string_view nullOutput : {std::string_view(), firstOutput}) {
      Arguments arguments(nullOutput);
      const HRESULT hr = entry.call(driver_.Get(), arguments);
      const com_test::PublishedError error = com_test::TakePublishedError();
      if (row.check == MemberCheck::Checked) {
        EXPECT_EQ(hr, com_test::kNotInitialized);
        EXPECT_EQ(error.description, com_test::kNotInitializedText);
        EXPECT_EQ(error.guid, *row.interfaceId);
        EXPECT_TRUE(arguments.Untouched());
      } else {
        EXPECT_NE(hr, com_test::kNotInitialized);
      }
    }
  }
  EXPECT_TRUE(StubLog::Get().Calls().empty());
}

TEST_F(EntrySequence, ANullOutputIsReportedForItsMemberAndParameterAndNothingRuns) {
  ASSERT_EQ(Initialize(), S_OK);
  for (const RowCall& entry : com_test::RowCalls()) {
    const MemberInfo& row = *entry.row;
    for (const ParamInfo& param : row.params) {
      if (param.direction != ParamDirection::Out) continue;
      SCOPED_TRACE(Narrow(com_test::DisplayName(row)) + " " + std::string(param.name));
      Arguments arguments(param.name);
      EXPECT_EQ(entry.call(ObjectFor(row), arguments), com_test::kNullPointer);
      const com_test::PublishedError error = com_test::TakePublishedError();
      EXPECT_EQ(Narrow(error.description), NullPointerText(row, param));
      EXPECT_EQ(error.guid, *row.interfaceId);
      // The outputs before the null one are not written either: nothing is
      // reset before every output has passed.
      EXPECT_TRUE(arguments.Untouched());
    }
  }
  EXPECT_TRUE(StubLog::Get().Calls().empty());
}

TEST_F(EntrySequence, EveryImplementedMemberReachesItsOperationWithTheArgumentsUnchanged) {
  ASSERT_EQ(Initialize(), S_OK);
  int reached = 0;
  for (const RowCall& entry : com_test::RowCalls()) {
    const MemberInfo& row = *entry.row;
    if (row.kind != kd::com::ImplKind::Op || !com_test::IsScopeMember(row)) continue;
    SCOPED_TRACE(Narrow(com_test::DisplayName(row)));
    StubLog::Get().Clear();
    Arguments arguments;
    EXPECT_EQ(entry.call(ObjectFor(row), arguments), S_OK);
    const std::vector<com_test::StubCall> calls = StubLog::Get().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, row.operation);
    // The member is the current call of the instrument while it runs.
    EXPECT_EQ(calls[0].call, com_test::DisplayName(row));
    ASSERT_EQ(calls[0].arguments.size(), row.params.size());
    for (std::size_t i = 0; i < row.params.size(); ++i) {
      const ParamInfo& param = row.params[i];
      EXPECT_EQ(calls[0].arguments[i], SeenByStub(param)) << param.name;
      if (param.direction == ParamDirection::Out) {
        EXPECT_EQ(arguments.Output(param.name), WrittenByStub(param)) << param.name;
      }
    }
    ++reached;
  }
  // 32 on the driver object, 20 on the channel object.
  EXPECT_EQ(reached, 52);
}

TEST_F(EntrySequence, UnsupportedMembersNameTheCallAndWriteOnlyTheResetVal) {
  ASSERT_EQ(Initialize(), S_OK);
  int unsupported = 0;
  for (const RowCall& entry : com_test::RowCalls()) {
    const MemberInfo& row = *entry.row;
    if (row.kind != kd::com::ImplKind::NotSupported) continue;
    SCOPED_TRACE(Narrow(com_test::DisplayName(row)));
    Arguments arguments;
    EXPECT_EQ(entry.call(ObjectFor(row), arguments), com_test::kMethodNotSupported);
    const com_test::PublishedError error = com_test::TakePublishedError();
    // "method" for properties too, with the display name of the call.
    EXPECT_EQ(error.description,
              u"Keldarion: Does not support this class-compliant feature: method " + com_test::DisplayName(row) + u".");
    EXPECT_EQ(error.guid, *row.interfaceId);
    for (const ParamInfo& param : row.params) {
      if (param.direction != ParamDirection::Out) continue;
      EXPECT_EQ(arguments.Output(param.name), param.IsVal() ? ResetValue(param) : "(sentinel)") << param.name;
    }
    ++unsupported;
  }
  EXPECT_EQ(unsupported, 53);
  EXPECT_TRUE(StubLog::Get().Calls().empty());
}

TEST_F(EntrySequence, AFailingImplementationsStatusAndOutputsReachTheClientAsItLeftThem) {
  ASSERT_EQ(Initialize(), S_OK);
  struct Case {
    std::u16string_view operation;
    StubAction action;
    HRESULT status;
  } const cases[] = {
      {u"get_TimePerRecord", StubAction::Fail, com_test::kStubFailure},
      {u"get_TimePerRecord", StubAction::ThrowBadAlloc, E_OUTOFMEMORY},
      {u"get_TimePerRecord", StubAction::ThrowOther, E_UNEXPECTED},
      {u"FetchWaveform", StubAction::Fail, com_test::kStubFailure},
      {u"FetchWaveform", StubAction::ThrowBadAlloc, E_OUTOFMEMORY},
  };
  const auto acquisition = Face<IIviScopeAcquisition>();
  const auto measurement = Channel<IIviScopeMeasurement>();
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.operation));
    StubLog::Get().Clear();
    StubLog::Get().Act(std::u16string(c.operation), c.action);
    if (c.operation == u"get_TimePerRecord") {
      double value = -1;
      EXPECT_EQ(acquisition->get_TimePerRecord(&value), c.status);
      // val was reset before the implementation ran.
      EXPECT_EQ(value, 0.0);
    } else {
      SAFEARRAY* waveform = nullptr;
      double initialX = -1;
      double increment = -2;
      EXPECT_EQ(measurement->FetchWaveform(&waveform, &initialX, &increment), c.status);
      // Outputs that are not val keep what the client passed.
      EXPECT_EQ(initialX, -1);
      EXPECT_EQ(increment, -2);
    }
    // Nothing of the failed call stays behind: the next member runs as the
    // current call, from another thread too (the lock was given back).
    StubLog::Get().Clear();
    auto next = std::async(std::launch::async, [&] {
      const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      LONG points = 0;
      const HRESULT hr = acquisition->get_NumberOfPointsMin(&points);
      if (SUCCEEDED(apartment)) CoUninitialize();
      return hr;
    });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(next.get(), S_OK);
    ASSERT_EQ(StubLog::Get().Calls().size(), 1u);
    EXPECT_EQ(StubLog::Get().Calls()[0].call, u"IIviScopeAcquisition.NumberOfPointsMin");
  }
}

TEST_F(EntrySequence, ASucceedingCallLeavesNoErrorInformationOfAnEarlierOne) {
  ASSERT_EQ(Initialize(), S_OK);
  const auto utility = Face<IIviDriverUtility>();
  EXPECT_EQ(utility->LockObject(), com_test::kMethodNotSupported);
  // The error stays on the thread until the next member clears it.
  VARIANT_BOOL cache = VARIANT_FALSE;
  EXPECT_EQ(Face<IIviDriverOperation>()->get_Cache(&cache), S_OK);
  EXPECT_FALSE(com_test::TakePublishedError().present);
}

}  // namespace
