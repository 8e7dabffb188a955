// One trace file, two writers: the second driver object, in this process or
// in another, cannot start its trace there, says which file and why, and the
// first one's trace stays whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/bstr.h"
#include "support/trace_test_driver.h"
#include "support/trace_test_support.h"
#include "support/xml_reader.h"

namespace {

using trace_test::CallMember;
using trace_test::TraceTestDriver;

constexpr std::u16string_view kSharedTraceOptions = u"Simulate=true, DriverSetup=Trace=true, TraceName=shared";
const HRESULT kSharingViolation = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
const kd::CCallContext kSharedClose(IID_IUnknown, u"IIviDriver", u"Close");
const kd::CCallContext kSharedGetModel(IID_IUnknown, u"IIviDriverIdentity", u"get_InstrumentModel");

HRESULT InitializeTraced(TraceTestDriver& driver) {
  const BStr resource(u"SIM::0");
  const BStr options(kSharedTraceOptions);
  return driver.Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get());
}

// The description of the thread's error information, taken.
std::u16string TakeDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return u"<none>";
  BStr text;
  info->GetDescription(text.ReleaseAndGetAddressOf());
  return std::u16string(text.View());
}

std::u16string SharingViolationText(std::u16string_view path) {
  return u"Keldarion: Cannot open file.\r\nTrace file = " + std::u16string(path) +
         u". The process cannot access the file because it is being used by another process.";
}

class TraceSharing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.result(), S_OK);
    first_ = TraceTestDriver::Create();
    ASSERT_EQ(InitializeTraced(*first_.Get()), S_OK);
    path_ = first_->GetTraceWriter()->FilePath();
    ASSERT_FALSE(path_.empty());
  }
  void TearDown() override { first_.Reset(); }

  // A traced call of the first driver, then its Close as its entry point
  // makes it; returns the file, which must then be well formed.
  trace_test::XmlDocument FinishFirst() {
    CallMember(*first_.Get(), kSharedGetModel, {}, [] { return S_OK; });
    EXPECT_EQ(CallMember(*first_.Get(), kSharedClose, {}, [&] { return first_->Close(); }), S_OK);
    return trace_test::ParseXml(trace_test::ReadWholeFile(trace_test::ToPath(path_)));
  }

  static std::vector<std::string> MethodNames(const trace_test::XmlDocument& doc) {
    std::vector<std::string> names;
    for (const trace_test::XmlElement* method : trace_test::FindAll(doc.root, "Method"))
      names.push_back(method->attributes.at("Name"));
    return names;
  }

  trace_test::ScratchFolder folder_;
  trace_test::ApartmentScope apartment_;
  ComPtr<TraceTestDriver> first_;
  std::u16string path_;
};

TEST_F(TraceSharing, ASecondDriverObjectCannotStartItsTraceInTheSameFile) {
  ComPtr<TraceTestDriver> second = TraceTestDriver::Create();
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(InitializeTraced(*second.Get()), kSharingViolation);
  EXPECT_EQ(TakeDescription(), SharingViolationText(path_));
  EXPECT_FALSE(second->IsInitialized());
  EXPECT_FALSE(second->GetTraceWriter()->IsFileOpen());

  const trace_test::XmlDocument doc = FinishFirst();
  ASSERT_TRUE(doc.wellFormed) << doc.error;
  EXPECT_EQ(MethodNames(doc), (std::vector<std::string>{"get_InstrumentModel", "Close"}));

  // Once the first has closed its trace, the file is free again.
  EXPECT_EQ(InitializeTraced(*second.Get()), S_OK);
  EXPECT_EQ(CallMember(*second.Get(), kSharedClose, {}, [&] { return second->Close(); }), S_OK);
}

TEST_F(TraceSharing, ADriverInAnotherProcessCannotStartItsTraceInTheSameFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Another process: a driver object of its own, the same trace name.
    ComPtr<TraceTestDriver> other = TraceTestDriver::Create();
    SetErrorInfo(0, nullptr);
    const HRESULT hr = InitializeTraced(*other.Get());
    const bool described = TakeDescription() == SharingViolationText(path_);
    ::_exit(hr != kSharingViolation ? 1 : described ? 0 : 2);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it was not refused; 2: the description does not name the file";

  // The first trace was neither truncated nor written into by the other.
  const trace_test::XmlDocument doc = FinishFirst();
  ASSERT_TRUE(doc.wellFormed) << doc.error;
  EXPECT_EQ(MethodNames(doc), (std::vector<std::string>{"get_InstrumentModel", "Close"}));
}

}  // namespace
