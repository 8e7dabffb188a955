// The values, type names and arrays of the trace records, and what a record
// of a failed call reads.
#include <gtest/gtest.h>

#include <regex>

#include "platform/bstr.h"
#include "platform/safearray_holder.h"
#include "support/trace_test_support.h"

namespace {

using kd::CTraceParameter;
using kd::CTraceWriter;
using trace_test::TracedCall;

// Starts from VariantInit and then writes the 64-bit llVal, so a narrower member reads the low
// bytes of `bits` and the rest of the union is 0. Floating values are set by the caller after a 0
// is passed.
VARIANT Make(VARTYPE type, LONGLONG bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  v.llVal = bits;
  return v;
}

// Each case checks two things: TraceValueText must give the text, and TraceTypeName must give the
// name for the same vt. Some types, such as VT_EMPTY, VT_NULL and VT_DATE, have a text of their
// own but no known type name.
TEST(TraceValueText, FollowsTheTypeOfTheVariant) {
  struct Case {
    VARIANT value;
    std::string text;
    std::string_view typeName;
  };
  // Floating values go into fltVal and dblVal directly, because Make only writes integer bits. The
  // expected texts keep 15 significant digits (1/3 gives "0.333333333333333") and switch to
  // exponent form for a large magnitude.
  VARIANT r4 = Make(VT_R4, 0);
  r4.fltVal = 0.25f;
  VARIANT r8 = Make(VT_R8, 0);
  r8.dblVal = 1.0 / 3.0;
  VARIANT big = Make(VT_R8, 0);
  big.dblVal = 12345678.9e100;
  VARIANT i2 = Make(VT_I2, 0);
  i2.iVal = -2;  // the other bytes of the union stay 0: a 32-bit read would say 65534
  // Interface and VT_VARIANT entries carry a null pointer, and their text stays a fixed word, so
  // nothing is read through it.
  const Case cases[] = {
      {Make(VT_EMPTY, 0), "(empty)", "(unknown)"},
      {Make(VT_NULL, 0), "(null)", "(unknown)"},
      {i2, "-2", "Int16"},
      {Make(VT_I4, -5), "-5", "Int32"},
      {Make(VT_INT, 7), "7", "Int32"},
      {Make(VT_UI4, 0xFFFFFFFF), "-1", "UInt32"},
      {Make(VT_UI2, 0xFFFF), "65535", "UInt16"},
      {Make(VT_I1, 0xFF), "255", "Char"},
      {Make(VT_UI1, 0x80), "128", "Byte"},
      {Make(VT_I8, -9000000000LL), "-9000000000", "Int64"},
      {Make(VT_UI8, -1), "-1", "UInt64"},
      {r4, "0.25", "Single"},
      {r8, "0.333333333333333", "Double"},
      {big, "1.23456789e+107", "Double"},
      {Make(VT_BOOL, VARIANT_TRUE), "true", "Boolean"},
      {Make(VT_BOOL, VARIANT_FALSE), "false", "Boolean"},
      {Make(VT_UNKNOWN, 0), "(interface)", "IUnknown"},
      {Make(VT_DISPATCH, 0), "(interface)", "IDispatch"},
      {Make(VT_VARIANT, 0), "(variant)", "VARIANT"},
      {Make(VT_DATE, 0), "(unknown)", "(unknown)"},
  };
  // The vt is streamed into each failure message to show which row of the table failed.
  for (const Case& c : cases) {
    EXPECT_EQ(kd::TraceValueText(c.value).View(), c.text) << "vt " << c.value.vt;
    EXPECT_EQ(kd::TraceTypeName(c.value.vt), c.typeName) << "vt " << c.value.vt;
  }

  // By reference the same, and the flag does not change the type name.
  LONG referenced = 42;
  // VT_BYREF is ORed onto VT_I4, and plVal points at a local: the text is the value pointed to
  // (42), and the type name ignores the flag.
  VARIANT byRef = Make(static_cast<VARTYPE>(VT_I4 | VT_BYREF), 0);
  byRef.plVal = &referenced;
  EXPECT_EQ(kd::TraceValueText(byRef).View(), "42");
  EXPECT_EQ(kd::TraceTypeName(byRef.vt), "Int32");

  // é is one UTF-16 unit and U+1F600 is a surrogate pair. The expected UTF-8 has 2 bytes for é and
  // one 4-byte sequence for the pair, not two 3-byte halves.
  const BStr text(u"caf\u00e9 \U0001F600");
  VARIANT string = Make(VT_BSTR, 0);
  string.bstrVal = text.Get();
  EXPECT_EQ(kd::TraceValueText(string).View(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // A null bstrVal reads as an empty text.
  string.bstrVal = nullptr;
  EXPECT_EQ(kd::TraceValueText(string).View(), "");
}

// Members are built in the order listed and destroyed in reverse. So writer_ goes first, while the
// apartment and the scratch folder still exist.
class TraceRecords : public testing::Test {
 protected:
  // The trace name and SetTrace(true) are set before InitializeTrace. The ASSERTs end the test
  // early if the apartment or the trace cannot start.
  void SetUp() override {
    ASSERT_EQ(apartment_.result(), S_OK);
    writer_.SetTraceName(u"records");
    writer_.SetTrace(true);
    ASSERT_EQ(writer_.InitializeTrace(u"Keldarion"), S_OK);
  }

  // The trace is closed before the file is read, so the text holds the whole file. Tests call this
  // once, after all their traced calls.
  std::string Close() {
    writer_.TraceClose();
    return trace_test::ReadWholeFile(folder_.path() / "records.xml");
  }

  trace_test::ScratchFolder folder_;
  trace_test::ApartmentScope apartment_;
  CTraceWriter writer_;
};

// The lines of `text` that contain `needle`.
std::vector<std::string> LinesWith(const std::string& text, std::string_view needle) {
  // Splits on CRLF and returns the matching lines without their CRLF. The last piece is checked
  // too: for "a\r\nb" and needle "b", it returns {"b"}.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    if (line.find(needle) != std::string::npos) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

// SetTraceArray(true) makes arrays write Element lines. With the limit the writer starts with, 10
// of the 1000 doubles appear (0 to 4.5 in steps of 0.5), which is where the 10 in the count below
// comes from.
TEST_F(TraceRecords, ArraysWriteTheirShapeAndAtMostTraceArraySizeMaxElements) {
  writer_.SetTraceArray(true);
  // Attach gives the holder the new array. Each element i holds i * 0.5.
  SafeArrayHolder waveform = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_R8, 0, 1000));
  for (LONG i = 0; i < 1000; ++i) {
    double value = i * 0.5;
    SafeArrayPutElement(waveform.Get(), &i, &value);
  }
  // The record gets the address of the array pointer, as an out parameter would. The lambda
  // returns S_OK, so the output is read.
  SAFEARRAY* out = waveform.Get();
  const auto record = CTraceParameter::OutArray("WaveformArray", &out);
  TracedCall(writer_, u"IIviScopeMeasurement", u"FetchWaveform", {&record}, [] { return S_OK; });

  // A lower bound other than 0: the elements still start at the first one.
  SafeArrayHolder shifted = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_I4, 5, 3));
  // Indexes run 5 to 7, the array's own bounds. Their values 50, 60 and 70 become elements 10 to
  // 12 of the collected lines.
  for (LONG i = 5; i < 8; ++i) {
    LONG value = i * 10;
    SafeArrayPutElement(shifted.Get(), &i, &value);
  }
  SAFEARRAY* shiftedOut = shifted.Get();
  const auto shiftedRecord = CTraceParameter::OutArray("Shifted", &shiftedOut);
  TracedCall(writer_, u"I", u"Shifted", {&shiftedRecord}, [] { return S_OK; });

  // Two dimensions: shape only, sizes in the descriptor's order.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
  // Bounds are given as 2 then 3, and the expected DimSizes is "3,2". The Matrix line closes
  // itself and adds no Element lines.
  SafeArrayHolder matrix = SafeArrayHolder::Attach(SafeArrayCreate(VT_BSTR, 2, bounds));
  SAFEARRAY* matrixOut = matrix.Get();
  const auto matrixRecord = CTraceParameter::OutArray("Matrix", &matrixOut);
  TracedCall(writer_, u"I", u"Matrix", {&matrixRecord}, [] { return S_OK; });

  // Strings and variants as elements; a TraceArraySizeMax below 1 still
  // shows one element.
  writer_.SetTraceArraySizeMax(0);
  // 0 reads back as 1. The Names array has 2 slots, but only the first, set one is written.
  EXPECT_EQ(writer_.TraceArraySizeMax(), 1);
  SafeArrayHolder names = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_BSTR, 0, 2));
  LONG index = 0;
  // The "<" in the text checks escaping: the expected line holds "a&lt;b".
  BStr first(u"a<b");
  SafeArrayPutElement(names.Get(), &index, first.Get());
  SAFEARRAY* namesOut = names.Get();
  const auto namesRecord = CTraceParameter::OutArray("Names", &namesOut);
  TracedCall(writer_, u"I", u"Names", {&namesRecord}, [] { return S_OK; });

  // Element lines come in the order of the calls: 10 from the waveform, 3 from Shifted, none from
  // Matrix, 1 from Names.
  const std::string text = Close();
  EXPECT_EQ(LinesWith(text, "<Parameter Name=\"WaveformArray\""),
            std::vector<std::string>{"\t\t<Parameter Name=\"WaveformArray\" Direction=\"Out\" NumDims=\"1\" "
                                     "DimSizes=\"1000\" DataType=\"Double[]\">"});
  const auto elements = LinesWith(text, "<Element ");
  // An ASSERT, so the test stops before indexing past the end when the count is wrong.
  ASSERT_EQ(elements.size(), 10u + 3u + 1u);
  EXPECT_EQ(elements[0], "\t\t\t<Element Value=\"0\" DataType=\"Double\"/>");
  EXPECT_EQ(elements[9], "\t\t\t<Element Value=\"4.5\" DataType=\"Double\"/>");
  EXPECT_EQ(elements[10], "\t\t\t<Element Value=\"50\" DataType=\"Int32\"/>");
  EXPECT_EQ(elements[12], "\t\t\t<Element Value=\"70\" DataType=\"Int32\"/>");
  EXPECT_EQ(elements[13], "\t\t\t<Element Value=\"a&lt;b\" DataType=\"String\"/>");
  EXPECT_EQ(LinesWith(text, "<Parameter Name=\"Matrix\""),
            std::vector<std::string>{"\t\t<Parameter Name=\"Matrix\" Direction=\"Out\" NumDims=\"2\" "
                                     "DimSizes=\"3,2\" DataType=\"String[]\"/>"});
}

// The expectations show that an output of a failed call is read only when the call changed it. The
// code stays 12345 and shows "(not set)", and so do the two garbage pointers. The array line then
// has no DataType at all.
TEST_F(TraceRecords, OutputsOfAFailedCallAreReadOnlyWhenTheCallSetThem) {
  // What a caller may leave in outputs that the member does not reset: a
  // BSTR and an array pointer that point nowhere. Reading them would crash.
  BSTR garbageText = reinterpret_cast<BSTR>(std::uintptr_t{0xDEAD0});
  SAFEARRAY* garbageArray = reinterpret_cast<SAFEARRAY*>(std::uintptr_t{0xBEEF0});
  LONG code = 12345;
  const auto codeRecord = CTraceParameter::OutLong("ErrorCode", &code);
  const auto textRecord = CTraceParameter::OutString("ErrorMessage", &garbageText);
  const auto arrayRecord = CTraceParameter::OutArray("WaveformArray", &garbageArray);
  const HRESULT failed = TracedCall(writer_, u"IIviDriverUtility", u"ErrorQuery",
                                    {&codeRecord, &textRecord, &arrayRecord}, [] { return E_FAIL; });
  EXPECT_EQ(failed, E_FAIL);

  // A failed call that did set an output: that output is read.
  BStr message;
  // Starts null, so the assignment inside the lambda is a change that the record sees.
  BSTR set = nullptr;
  const auto setRecord = CTraceParameter::OutString("ErrorMessage", &set);
  const auto codeAgain = CTraceParameter::OutLong("ErrorCode", &code);
  // `message` is captured by reference and owns the string, so `set` still points at live text
  // when the record is written.
  TracedCall(writer_, u"IIviDriverUtility", u"ErrorQuery", {&codeAgain, &setRecord}, [&] {
    message = BStr(u"half done");
    set = message.Get();
    return E_FAIL;
  });

  const std::string text = Close();
  EXPECT_EQ(LinesWith(text, "<Parameter "),
            (std::vector<std::string>{
                "\t\t<Parameter Name=\"ErrorCode\" Direction=\"Out\" Value=\"(not set)\" DataType=\"Int32\"/>",
                "\t\t<Parameter Name=\"ErrorMessage\" Direction=\"Out\" Value=\"(not set)\" DataType=\"String\"/>",
                "\t\t<Parameter Name=\"WaveformArray\" Direction=\"Out\" Value=\"(not set)\"/>",
                "\t\t<Parameter Name=\"ErrorCode\" Direction=\"Out\" Value=\"(not set)\" DataType=\"Int32\"/>",
                "\t\t<Parameter Name=\"ErrorMessage\" Direction=\"Out\" Value=\"half done\" DataType=\"String\"/>",
            }));
}

// MarkReset says the output was reset on entry, so a failed call reads its current value. The
// expected values are 0, false, 0 and "" (a null BSTR shows as empty).
TEST_F(TraceRecords, AResetOutputOfAFailedCallShowsItsResetValue) {
  // What the entry sequence leaves in each kind of val before the call.
  LONG number = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  double value = 0.0;
  BSTR text = nullptr;
  std::vector<CTraceParameter> records{CTraceParameter::OutLong("val", &number),
                                       CTraceParameter::OutBoolean("val", &flag),
                                       CTraceParameter::OutDouble("val", &value),
                                       CTraceParameter::OutString("val", &text)};
  // Each record is traced as its own call, so the lines come in the order of the vector.
  for (CTraceParameter& record : records) {
    record.MarkReset();
    TracedCall(writer_, u"IIviScopeAcquisition", u"get_Value", {&record}, [] { return E_FAIL; });
  }
  // Unmarked, the same output of a failed call is not read.
  const auto unmarked = CTraceParameter::OutLong("val", &number);
  // The same pointer as the first record, but unmarked: after E_FAIL it shows "(not set)" instead
  // of 0.
  TracedCall(writer_, u"IIviScopeAcquisition", u"get_Value", {&unmarked}, [] { return E_FAIL; });

  EXPECT_EQ(LinesWith(Close(), "<Parameter "),
            (std::vector<std::string>{
                "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"0\" DataType=\"Int32\"/>",
                "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"false\" DataType=\"Boolean\"/>",
                "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"0\" DataType=\"Double\"/>",
                "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"\" DataType=\"String\"/>",
                "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"(not set)\" DataType=\"Int32\"/>",
            }));
}

TEST_F(TraceRecords, OnlyTheFirst25ParametersAndThoseBeforeANullRecordAreTraced) {
  std::vector<CTraceParameter> records;
  std::vector<std::string> names;
  // p0 to p29. 30 is more than the 25 that the first trace writes.
  for (int i = 0; i < 30; ++i) names.push_back(std::string("p").append(std::to_string(i)));
  for (int i = 0; i < 30; ++i) records.push_back(CTraceParameter::InLong(names[i], i));
  std::vector<const CTraceParameter*> pointers;
  for (const CTraceParameter& record : records) pointers.push_back(&record);
  {
    HRESULT hr = S_OK;
    // The braces end each trace before the next one starts. The first writes p0 to p24 (25 lines).
    kd::CMethodTrace trace(&writer_, "I", "Many", &hr, pointers);
  }
  pointers[3] = nullptr;
  {
    HRESULT hr = S_OK;
    kd::CMethodTrace trace(&writer_, "I", "Cut", &hr, pointers);
  }
  const std::string text = Close();
  const auto parameters = LinesWith(text, "<Parameter ");
  ASSERT_EQ(parameters.size(), 25u + 3u);
  EXPECT_NE(parameters[24].find("Name=\"p24\""), std::string::npos);
  EXPECT_NE(parameters[27].find("Name=\"p2\""), std::string::npos);
}

TEST_F(TraceRecords, AScopeMadeWhileNotTracingWritesNothingButStillClosesAPendingTrace) {
  // Tracing is turned off after SetUp opened the file, so the file stays open.
  writer_.SetTrace(false);
  EXPECT_FALSE(writer_.IsTracing());
  EXPECT_TRUE(writer_.IsFileOpen());
  // Close is only marked as pending here. The expectations below show it is done when the inactive
  // scope ends.
  writer_.RequestClose();
  HRESULT hr = S_OK;
  {
    kd::CMethodTrace trace(&writer_, "IIviDriver", "Close", &hr, {});
    EXPECT_FALSE(trace.IsActive());
  }
  EXPECT_FALSE(writer_.IsFileOpen());
  EXPECT_FALSE(writer_.IsClosePending());
  // Only the declaration and an empty root: the IIviDriver Close scope wrote no Method record.
  EXPECT_EQ(trace_test::ReadWholeFile(folder_.path() / "records.xml"),
            "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");
}

// No writer and no file: the scope is inactive, and End can still be called.
TEST(TraceRecordsWithoutWriter, AScopeWithoutWriterDoesNothing) {
  HRESULT hr = S_OK;
  kd::CMethodTrace trace(nullptr, "I", "M", &hr, {});
  EXPECT_FALSE(trace.IsActive());
  trace.End();
}

}  // namespace
