// The size limit while several threads call one instrument: the file ends
// with the record that reached TraceSizeMax, whole and well formed, from the
// first record on, whatever the save interval.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/bstr.h"
#include "support/trace_test_driver.h"
#include "support/trace_test_support.h"

namespace {

using trace_test::CallMember;

const kd::CCallContext kLimitGetModel(IID_IUnknown, u"IIviDriverIdentity", u"get_InstrumentModel");
const kd::CCallContext kLimitClose(IID_IUnknown, u"IIviDriver", u"Close");

constexpr int kThreads = 4;
constexpr int kCallsPerThread = 250;

void CallModelRepeatedly(trace_test::TraceTestDriver& driver) {
  const trace_test::ApartmentScope apartment;
  for (int i = 0; i < kCallsPerThread; ++i) {
    BSTR model = nullptr;
    const auto record = kd::CTraceParameter::OutString("val", &model);
    CallMember(driver, kLimitGetModel, {&record}, [&] { return driver.get_InstrumentModel(&model); });
    SysFreeString(model);
  }
}

TEST(TraceSizeLimit, SeveralThreadsStopAtTheRecordThatReachesTheLimit) {
  // Each a record's size apart or more: the first record, a few, many.
  const LONG limits[] = {1, 4096, 30000};
  for (const LONG limit : limits) {
    SCOPED_TRACE(limit);
    const trace_test::ScratchFolder folder;
    const trace_test::ApartmentScope apartment;
    ComPtr<trace_test::TraceTestDriver> driver = trace_test::TraceTestDriver::Create();
    const BStr resource(u"SIM::0");
    const BStr options(u"Simulate=true, DriverSetup=Trace=true, TraceName=limit, TraceSizeMax=" +
                       kd::AnsiToWide(std::to_string(limit)));
    ASSERT_EQ(driver->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()), S_OK);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&] { CallModelRepeatedly(*driver.Get()); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(driver->GetTraceWriter()->GetState(), kd::CTraceWriter::State::Full);
    EXPECT_EQ(CallMember(*driver.Get(), kLimitClose, {}, [&] { return driver->Close(); }), S_OK);

    const std::string text = trace_test::ReadWholeFile(folder.path() / "limit.xml");
    trace_test::ExpectEndsWithTheRecordThatReachedTheLimit(text, static_cast<std::size_t>(limit));
  }
}

}  // namespace
