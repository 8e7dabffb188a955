// The exact bytes of a small trace: a Boolean output, a failing call with its
// Message, a nested call, arrays with and without elements, and the Close
// record that ends the file.
#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "platform/safearray_holder.h"
#include "support/trace_test_support.h"

namespace {

using kd::CTraceParameter;
using kd::CTraceWriter;
using trace_test::TracedCall;

constexpr std::u16string_view kNotConnected =
    u"Keldarion: A connection to the instrument has not been established.";

// Leaves error information on the thread as a failing COM method does: an error object gets the
// description and is published with SetErrorInfo, where the writer finds it for the Message and
// the caller can still fetch it. An ASSERT here returns only from this helper.
void PublishError(std::u16string_view description) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
  // A string_view need not end in a null, so the text is copied into a string whose buffer is
  // null-terminated and writable before SetDescription gets it.
  std::u16string text(description);
  create->SetDescription(text.data());
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  SetErrorInfo(0, info.Get());
}

// Builds a one-dimensional SAFEARRAY of doubles with lower bound 0; Doubles({0.5, -1.25, 1e-7})
// gives three elements, which the trace writes as DimSizes="3" and three Element lines.
SafeArrayHolder Doubles(std::initializer_list<double> values) {
  SafeArrayHolder array =
      SafeArrayHolder::Attach(SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size())));
  LONG index = 0;
  for (double value : values) {
    // The index goes by pointer and runs from 0, the lower bound given above, to size minus one;
    // the put's result is not checked.
    SafeArrayPutElement(array.Get(), &index, &value);
    ++index;
  }
  return array;
}

// Members are built in declared order and destroyed in reverse, so the scratch folder and
// apartment exist before writer_ and outlive it.
class TraceLayout : public testing::Test {
 protected:
  // Each test starts with run.xml open: the name is set before InitializeTrace, and a failed
  // ASSERT here skips the test body.
  void SetUp() override {
    ASSERT_EQ(apartment_.result(), S_OK);
    writer_.SetTraceName(u"run");
    ASSERT_EQ(writer_.SetTrace(true), S_OK);
    ASSERT_EQ(writer_.InitializeTrace(u"Keldarion"), S_OK);
    ASSERT_TRUE(writer_.IsTracing());
  }

  // RequestClose comes inside Close's own record, so that record is still written as the last
  // Method before the root is ended; the file is read only after the writer reports it no longer
  // open.
  std::string CloseAndRead() {
    // As Close does: the request comes from inside its own record.
    HRESULT hr = TracedCall(writer_, u"IIviDriver", u"Close", {}, [&] {
      writer_.RequestClose();
      return S_OK;
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_FALSE(writer_.IsFileOpen());
    return trace_test::ReadWholeFile(folder_.path() / "run.xml");
  }

  trace_test::ScratchFolder folder_;
  trace_test::ApartmentScope apartment_;
  CTraceWriter writer_;
};

TEST_F(TraceLayout, SmallTraceMatchesByteForByte) {
  EXPECT_EQ(writer_.FilePath(), trace_test::Wide(folder_.path() / "run.xml"));

  // cache is false when the call starts and true when the record is written, and the expected
  // Value is "true": an Out parameter is read after the body runs.
  VARIANT_BOOL cache = VARIANT_FALSE;
  const auto cacheRecord = CTraceParameter::OutBoolean("val", &cache);
  TracedCall(writer_, u"IIviDriverOperation", u"get_Cache", {&cacheRecord}, [&] {
    cache = VARIANT_TRUE;
    return S_OK;
  });

  // model stays null, which the trace writes as Value="(not set)".
  BSTR model = nullptr;
  const auto modelRecord = CTraceParameter::OutString("val", &model);
  // This record's Message comes from the error information the body published; its HRESULT is
  // written as 0x and eight upper-case hex digits.
  const HRESULT failed = TracedCall(writer_, u"IIviDriverIdentity", u"get_InstrumentModel",
                                    {&modelRecord}, [] {
                                      PublishError(kNotConnected);
                                      return KD_HR(0x8004701D);
                                    });
  EXPECT_EQ(failed, KD_HR(0x8004701D));
  // The caller still receives the error information.
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
  BStr description;
  info->GetDescription(description.ReleaseAndGetAddressOf());
  EXPECT_EQ(description.View(), kNotConnected);

  // put_Range's record sits inside Configure's, one tab deeper, ahead of Configure's own HRESULT
  // and Execution; 10.0 is written as "10".
  const auto rangeRecord = CTraceParameter::InDouble("Range", 10.0);
  const auto enabledRecord = CTraceParameter::InBoolean("Enabled", VARIANT_TRUE);
  TracedCall(writer_, u"IIviScopeChannel", u"Configure", {&rangeRecord, &enabledRecord}, [&] {
    const auto nestedRecord = CTraceParameter::InDouble("val", 10.0);
    return TracedCall(writer_, u"IIviScopeChannel", u"put_Range", {&nestedRecord}, [] { return S_OK; });
  });

  // With array tracing on, each element gets its own Element line, 1e-7 reading "1e-007"; with it
  // off, the Parameter closes itself after DimSizes, and a null array gives only NumDims="0".
  writer_.SetTraceArray(true);
  SAFEARRAY* waveform = nullptr;
  double initialX = 0;
  const auto waveformRecord = CTraceParameter::OutArray("WaveformArray", &waveform);
  const auto initialXRecord = CTraceParameter::OutDouble("InitialX", &initialX);
  SafeArrayHolder fetched = Doubles({0.5, -1.25, 1e-7});
  TracedCall(writer_, u"IIviScopeMeasurement", u"FetchWaveform", {&waveformRecord, &initialXRecord}, [&] {
    // waveform only borrows the pointer; fetched keeps the array alive while the record reads it,
    // and for the next call too.
    waveform = fetched.Get();
    initialX = -0.001;
    return S_OK;
  });

  writer_.SetTraceArray(false);
  SAFEARRAY* none = nullptr;
  // waveform still points at the three-element array from the call above, hence DimSizes="3"
  // though this body sets nothing.
  const auto bareRecord = CTraceParameter::OutArray("WaveformArray", &waveform);
  const auto noneRecord = CTraceParameter::OutArray("Other", &none);
  TracedCall(writer_, u"IIviScopeMeasurement", u"FetchWaveform", {&bareRecord, &noneRecord},
             [] { return S_OK; });

  // Each "*" stands where the file holds a value that changes from run to run: start time, thread,
  // timestamp and execution time, which MaskVolatileValues masks before the compare.
  const std::string expected =
      "<?xml version=\"1.0\"?>\r\n"
      "<TraceRecords>\r\n"
      "\t<Method Name=\"get_Cache\" Interface=\"IIviDriverOperation\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"true\" DataType=\"Boolean\"/>\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"get_InstrumentModel\" Interface=\"IIviDriverIdentity\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"(not set)\" DataType=\"String\"/>\r\n"
      "\t\t<HRESULT Value=\"0x8004701D\" Message=\"Keldarion: A connection to the instrument has not been established.\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"Configure\" Interface=\"IIviScopeChannel\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"Range\" Direction=\"In\" Value=\"10\" DataType=\"Double\"/>\r\n"
      "\t\t<Parameter Name=\"Enabled\" Direction=\"In\" Value=\"true\" DataType=\"Boolean\"/>\r\n"
      "\t\t<Method Name=\"put_Range\" Interface=\"IIviScopeChannel\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t\t<Parameter Name=\"val\" Direction=\"In\" Value=\"10\" DataType=\"Double\"/>\r\n"
      "\t\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t\t</Method>\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"FetchWaveform\" Interface=\"IIviScopeMeasurement\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"WaveformArray\" Direction=\"Out\" NumDims=\"1\" DimSizes=\"3\" DataType=\"Double[]\">\r\n"
      "\t\t\t<Element Value=\"0.5\" DataType=\"Double\"/>\r\n"
      "\t\t\t<Element Value=\"-1.25\" DataType=\"Double\"/>\r\n"
      "\t\t\t<Element Value=\"1e-007\" DataType=\"Double\"/>\r\n"
      "\t\t</Parameter>\r\n"
      "\t\t<Parameter Name=\"InitialX\" Direction=\"Out\" Value=\"-0.001\" DataType=\"Double\"/>\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"FetchWaveform\" Interface=\"IIviScopeMeasurement\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"WaveformArray\" Direction=\"Out\" NumDims=\"1\" DimSizes=\"3\" DataType=\"Double[]\"/>\r\n"
      "\t\t<Parameter Name=\"Other\" Direction=\"Out\" NumDims=\"0\"/>\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"Close\" Interface=\"IIviDriver\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "</TraceRecords>\r\n";
  EXPECT_EQ(trace_test::MaskVolatileValues(CloseAndRead()), expected);
}

// TraceClose with no records and no traced Close leaves the root self-closed, with no Method
// element at all.
TEST_F(TraceLayout, TraceWithoutRecordsIsAnEmptyRoot) {
  EXPECT_EQ(writer_.TraceClose(), S_OK);
  EXPECT_EQ(trace_test::ReadWholeFile(folder_.path() / "run.xml"),
            "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");
}

}  // namespace
