// The session's typed numbers and lists: the text each number write sends,
// the range check of each number read, lists with every separator form and
// count, the BSTR and SAFEARRAY forms, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmtio/io_session.h"
#include "platform/bstr.h"
#include "support/arrays.h"
#include "support/scripted_session.h"

namespace {

using fmtio_test::Elements;
using fmtio_test::kInvalidValue;
using fmtio_test::kIoGeneral;
using fmtio_test::kKeep;
using fmtio_test::kNullPointer;
using fmtio_test::MakeArray;
using fmtio_test::MakeBstrArray;
using fmtio_test::TakePublished;
using fmtio_test::Texts;
using fmtio_test::TypeOf;

// Helpers shared by every test below; each test starts with the open session that SessionFixture
// gives it.
class TypedIo : public fmtio_test::SessionFixture {
 protected:
  // Takes the thread's error information, so it is cleared, and turns its description into ANSI
  // text. Each check therefore sees only the report of the call just before it.
  std::string Description() { return kd::WideToAnsi(TakePublished().description); }
  // What the device got, as one text, with whether the last write ended
  // the message.
  std::string Sent() {
    // Joins every logged write into one text and empties the log, so the next call sees only later
    // writes. No buffer is flushed here, so bytes still buffered in the session are not included.
    std::string text;
    for (const auto& write : session.writes) text += write.bytes;
    session.writes.clear();
    return text;
  }
};

// Writes with flush false stay in the session's buffer. Only the R8 write with true sends them, as
// one device write with END and the "\n" terminator. The numbers are not separated, and floats get
// six decimals: 0.25f gives "0.250000".
TEST_F(TypedIo, NumbersAreWrittenAsTheirText) {
  EXPECT_EQ(session.WriteNumberUI1(200, false, kKeep), S_OK);
  EXPECT_EQ(session.WriteNumberI2(-5, false, kKeep), S_OK);
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int; this is the
  // smallest LONG.
  EXPECT_EQ(session.WriteNumberI4(-2147483647 - 1, false, kKeep), S_OK);
  EXPECT_EQ(session.WriteNumberR4(0.25f, false, kKeep), S_OK);
  EXPECT_EQ(session.WriteNumberR8(1.5, true, kKeep), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_TRUE(session.writes[0].sendEnd);
  EXPECT_EQ(Sent(), "200-5-21474836480.2500001.500000\n");
}

// A fraction within the type's range is truncated toward zero (-3.9 gives -3). A value past the
// range fails before truncation, so 255.5 into a BYTE is refused although it would truncate to
// 255. The report shows the parsed double in exponent form.
TEST_F(TypedIo, ANumberReadIsRangeCheckedForItsType) {
  struct Row {
    const char* response;
    HRESULT (*read)(kd::CIoSession&, double&);
    HRESULT status;
    double value;  // 99 when nothing is stored
    const char* report;
  };
  // Each adapter starts its out-value at 99, so a failing read that stores nothing still compares
  // equal to the row's 99.
  const auto ui1 = [](kd::CIoSession& s, double& v) {
    BYTE x = 99;
    const HRESULT hr = s.ReadNumberUI1(x, true, kKeep);
    v = x;
    return hr;
  };
  const auto i2 = [](kd::CIoSession& s, double& v) {
    SHORT x = 99;
    const HRESULT hr = s.ReadNumberI2(x, true, kKeep);
    v = x;
    return hr;
  };
  const auto i4 = [](kd::CIoSession& s, double& v) {
    LONG x = 99;
    const HRESULT hr = s.ReadNumberI4(x, true, kKeep);
    v = x;
    return hr;
  };
  const auto r4 = [](kd::CIoSession& s, double& v) {
    float x = 99;
    const HRESULT hr = s.ReadNumberR4(x, true, kKeep);
    v = x;
    return hr;
  };
  const auto r8 = [](kd::CIoSession& s, double& v) {
    double x = 99;
    const HRESULT hr = s.ReadNumberR8(x, true, kKeep);
    v = x;
    return hr;
  };
  // " +1.5E-3 rest" shows that a leading blank and sign are accepted and trailing text is ignored.
  // 1e39 overflows a float but fits a double. Text that is not a number, or an empty line, gives
  // E_UNEXPECTED.
  const Row rows[] = {
      {"255\n", ui1, S_OK, 255, nullptr},
      {"255.5\n", ui1, kIoGeneral, 99, "'2.555000e+002' into a BYTE."},
      {"-1\n", ui1, kIoGeneral, 99, "'-1.000000e+000' into a BYTE."},
      {"-3.9\n", i2, S_OK, -3, nullptr},
      {"40000\n", i2, kIoGeneral, 99, "'4.000000e+004' into a short."},
      {"-2.1e9\n", i4, S_OK, -2100000000, nullptr},
      {"3e9\n", i4, kIoGeneral, 99, "'3.000000e+009' into a long."},
      {" +1.5E-3 rest\n", r4, S_OK, static_cast<double>(1.5e-3f), nullptr},
      {"1e39\n", r4, kIoGeneral, 99, "'1.000000e+039' into a single-precision float."},
      {"1e39\n", r8, S_OK, 1e39, nullptr},
      {"volts\n", r8, E_UNEXPECTED, 99, nullptr},
      {"\n", r8, E_UNEXPECTED, 99, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.response);
    // Drops whatever an earlier row left unread, so each row parses only its own response.
    ASSERT_EQ(session.FlushRead(kKeep), S_OK);
    session.Respond(row.response);
    double value = 0;
    EXPECT_EQ(row.read(session, value), row.status);
    EXPECT_EQ(value, row.value);
    // Taken on every row, even when no report is checked, so one row's report cannot show up in
    // the next row's check.
    const std::string description = Description();
    if (row.report) {
      EXPECT_EQ(description,
                std::string("Keldarion: I/O error: .\r\nOverflow or underflow reading value of ") + row.report);
    }
  }
}

// With flush false the number read stops at the comma. The string read then finds ",2" with its
// terminator stripped.
TEST_F(TypedIo, ANumberReadWithoutFlushLeavesTheRestOfTheResponse) {
  session.Respond("1,2\n");
  LONG value = 0;
  EXPECT_EQ(session.ReadNumberI4(value, false, kKeep), S_OK);
  std::u16string rest;
  EXPECT_EQ(session.ReadStringCstr(rest, kKeep), S_OK);
  EXPECT_EQ(rest, u",2");
}

TEST_F(TypedIo, ListsAreWrittenWithTheSeparatorBetweenElements) {
  const SHORT shorts[] = {1, -2, 3};
  EXPECT_EQ(session.WriteListI2(shorts, 3, u",", true, kKeep), S_OK);
  EXPECT_EQ(Sent(), "1,-2,3\n");
  const double doubles[] = {0.5, 2};
  // The separator "; " is used verbatim between elements. A zero-count list adds no element, but
  // its flush still sends the buffered text and the terminator.
  EXPECT_EQ(session.WriteListR8(doubles, 2, u"; ", false, kKeep), S_OK);
  EXPECT_EQ(session.WriteListR8(doubles, 0, u",", true, kKeep), S_OK);
  EXPECT_EQ(Sent(), "0.500000; 2.000000\n");

  SafeArrayHolder bytes = MakeArray<BYTE>(VT_UI1, {7, 255});
  EXPECT_EQ(session.WriteListSafeArray(bytes.Get(), u":", true, kKeep), S_OK);
  EXPECT_EQ(Sent(), "7:255\n");

  // Each refusal is made before any byte is formatted, so the final Sent finds nothing.
  EXPECT_EQ(session.WriteListI2(shorts, -1, u",", true, kKeep), kInvalidValue);
  EXPECT_EQ(session.WriteListI2(nullptr, 2, u",", true, kKeep), kNullPointer);
  SafeArrayHolder texts = MakeBstrArray({u"x"});
  EXPECT_EQ(session.WriteListSafeArray(texts.Get(), u",", true, kKeep), kInvalidValue);
  EXPECT_EQ(Description(),
            "Keldarion: Invalid value (Unknown type of array passed to WriteList function.) for method pszValues, "
            "parameter <Unknown Array Type>.");
  SafeArrayHolder twoDimensional = SafeArrayHolder::Attach([] {
    // Two dimensions of one element each, starting at 0. Only the dimension count makes this array
    // invalid.
    SAFEARRAYBOUND bounds[2] = {{1, 0}, {1, 0}};
    return SafeArrayCreate(VT_I4, 2, bounds);
  }());
  EXPECT_EQ(session.WriteListSafeArray(twoDimensional.Get(), u",", true, kKeep), kInvalidValue);
  EXPECT_EQ(Description(),
            "Keldarion: Invalid value (SAFEARRAY is not one-dimensional.) for method psa, parameter <Unknown Value>.");
  EXPECT_EQ(Sent(), "");
}

TEST_F(TypedIo, ListsAreReadUpToMaxCountAndTheRestIsDropped) {
  struct Row {
    const char* response;
    LONG maxCount;
    const char16_t* separators;
    std::vector<LONG> values;
  };
  // maxCount 2 stops after two values, and the rest is dropped. Empty separators end the list
  // after the first value. Blanks around a separator are skipped, and any character of the
  // separator string splits. An unlisted separator ends the list, so "4;5" with "," gives {4}.
  // Trailing blanks add no element.
  const Row rows[] = {
      {"1,2,3\n", 10, u",", {1, 2, 3}},   {"1,2,3\n", 2, u",", {1, 2}},        {"1,2\n", 10, u"", {1}},
      {"1 ; 2;3\n", 10, u";", {1, 2, 3}}, {"1 2\t3\n", 10, u" \t", {1, 2, 3}}, {"4;5\n", 10, u",", {4}},
      {"6,7  \n", 10, u",", {6, 7}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.response);
    session.Respond(row.response);
    // A second response after each list shows that dropping the list's rest does not reach into
    // the next response.
    session.Respond("next\n");
    LONG values[10] = {};
    LONG count = -1;
    EXPECT_EQ(session.ReadListI4(values, row.maxCount, &count, row.separators, kKeep), S_OK);
    EXPECT_EQ(std::vector<LONG>(values, values + count), row.values);
    // The rest of the list's response is gone; the next one is whole.
    std::u16string next;
    EXPECT_EQ(session.ReadStringCstr(next, kKeep), S_OK);
    EXPECT_EQ(next, u"next");
  }

  // Nothing to read: the response is not touched.
  session.Respond("8\n");
  LONG count = -1;
  // A zero maxCount with a null array is accepted, gives count 0 and makes no device read, so the
  // response stays pending.
  EXPECT_EQ(session.ReadListI4(nullptr, 0, &count, u",", kKeep), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(session.PendingResponses(), 1u);
  // The "8" is then consumed so that it cannot be mistaken for the next response.
  EXPECT_EQ(session.FlushRead(kKeep), S_OK);
  std::u16string eight;
  EXPECT_EQ(session.ReadStringCstr(eight, kKeep), S_OK);

  session.Respond("1.5,300\n");
  BYTE bytes[2] = {9, 9};
  count = -1;
  // 300 overflows a BYTE, so the whole list fails and count keeps its -1.
  EXPECT_EQ(session.ReadListUI1(bytes, 2, &count, u",", kKeep), kIoGeneral);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(session.ReadListUI1(bytes, -1, &count, u",", kKeep), kInvalidValue);
  EXPECT_EQ(session.ReadListUI1(nullptr, 2, &count, u",", kKeep), kNullPointer);
}

TEST_F(TypedIo, AStringListFillsItsSlotsOnlyWhenWhole) {
  session.Respond("ab,,cd, ef\n");
  // The fourth slot holds a marker that is never dereferenced; it shows the read writes no slot
  // past maxCount.
  BSTR slots[4] = {nullptr, nullptr, nullptr, reinterpret_cast<BSTR>(0x40)};
  LONG count = 0;
  EXPECT_EQ(session.ReadListBstr(slots, 3, &count, u",", kKeep), S_OK);
  ASSERT_EQ(count, 3);
  // Empty tokens are no elements; the slot after the list is untouched.
  EXPECT_EQ(std::u16string(slots[0]), u"ab");
  EXPECT_EQ(std::u16string(slots[1]), u"cd");
  // Unlike number lists, string elements keep their leading blank.
  EXPECT_EQ(std::u16string(slots[2]), u" ef");
  EXPECT_EQ(slots[3], reinterpret_cast<BSTR>(0x40));
  for (int i = 0; i < 3; ++i) SysFreeString(slots[i]);

  session.Respond("a b  c\n");
  BSTR words[3] = {};
  // Two blanks in a row give no empty element, so "c" is the third word.
  EXPECT_EQ(session.ReadListBstr(words, 3, &count, u" ", kKeep), S_OK);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::u16string(words[2]), u"c");
  for (BSTR word : words) SysFreeString(word);

  // A failing read writes no slot: what they held is neither freed nor
  // replaced (freeing these would crash).
  ASSERT_EQ(session.SetBufferSize(kd::kIoReadBuffer, 2), S_OK);
  session.Respond("ab,cd,ef\n");
  session.failReadsAfter = 1;
  // These markers are not real BSTRs, so the test only passes if the failing read neither frees
  // nor overwrites them.
  BSTR kept[3] = {reinterpret_cast<BSTR>(0x10), reinterpret_cast<BSTR>(0x20), reinterpret_cast<BSTR>(0x30)};
  EXPECT_EQ(session.ReadListBstr(kept, 3, &count, u",", kKeep), fmtio_test::ScriptedSession::kDeviceFailure);
  EXPECT_EQ(kept[0], reinterpret_cast<BSTR>(0x10));
}

TEST_F(TypedIo, ASafeArrayListIsMadeOfTheCodesType) {
  SafeArrayHolder array = MakeArray<LONG>(VT_I4, {9});
  session.Respond("1,2,3\n");
  // The VT_I4 array passed in is released by ReleaseAndGetAddressOf. The result's type follows the
  // element code, not the old array.
  EXPECT_EQ(session.ReadListSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementI2, u",", kKeep), S_OK);
  EXPECT_EQ(TypeOf(array.Get()), VT_I2);
  EXPECT_EQ(Elements<SHORT>(array.Get()), (std::vector<SHORT>{1, 2, 3}));

  // More elements than one chunk of the array.
  std::string many;
  // 3000 one-digit elements plus the final "6" make 3001.
  for (int i = 0; i < 3000; ++i) many += std::to_string(i % 7) + ",";
  many += "6\n";
  session.Respond(many);
  EXPECT_EQ(session.ReadListSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementR8, u",", kKeep), S_OK);
  EXPECT_EQ(Elements<double>(array.Get()).size(), 3001u);

  session.Respond("x,y\n");
  EXPECT_EQ(session.ReadListSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementBstr, u",", kKeep), S_OK);
  EXPECT_EQ(Texts(array.Get()), (std::vector<std::u16string>{u"x", u"y"}));

  SAFEARRAY* out = nullptr;
  // 3 is refused as an element code before anything is read.
  EXPECT_EQ(session.ReadListSafeArray(&out, 3, u",", kKeep), kInvalidValue);
  EXPECT_EQ(Description(), "Keldarion: Invalid value (3) for method , parameter eType.");
  EXPECT_EQ(session.ReadListSafeArray(nullptr, kd::kIoElementI4, u",", kKeep), kNullPointer);
  // A failed list hands out nothing.
  session.Respond("1,x\n");
  EXPECT_EQ(session.ReadListSafeArray(&out, kd::kIoElementI4, u",", kKeep), E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);
}

// A list read to the end of its response takes no more than a new array
// may, each element in its own type; beyond that it is refused.
TEST_F(TypedIo, AListReadToTheEndStopsAtTheNewArrayLimit) {
  // The limit is in bytes. With one-byte, two-byte and eight-byte elements it admits 4096, 2048
  // and 512 elements, and one element more is refused with kOutOfMemory.
  constexpr LONG kLimit = 4096;
  session.Buffer()->LowerNewArrayLimit(kLimit);
  const auto ones = [](LONG count) {
    std::string text;
    for (LONG i = 0; i < count; ++i) text += "1,";
    // The trailing comma becomes the terminator, so the response holds exactly count elements.
    text.back() = '\n';
    return text;
  };
  const struct {
    LONG code;
    LONG size;
  } types[] = {{kd::kIoElementUI1, 1}, {kd::kIoElementI2, 2}, {kd::kIoElementR8, 8}};
  for (const auto& type : types) {
    SCOPED_TRACE(type.code);
    SafeArrayHolder array;
    session.Respond(ones(kLimit / type.size));
    EXPECT_EQ(session.ReadListSafeArray(array.ReleaseAndGetAddressOf(), type.code, u",", kKeep), S_OK);
    LONG upper = -1;
    ASSERT_EQ(SafeArrayGetUBound(array.Get(), 1, &upper), S_OK);
    EXPECT_EQ(upper + 1, kLimit / type.size);
    session.Respond(ones(kLimit / type.size + 1));
    SAFEARRAY* out = nullptr;
    EXPECT_EQ(session.ReadListSafeArray(&out, type.code, u",", kKeep), fmtio_test::kOutOfMemory);
    EXPECT_EQ(Description(),
              "Keldarion: Could not allocate necessary memory.\r\n"
              "A list read is larger than the 4096 bytes a new array may take.");
    EXPECT_EQ(out, nullptr);
    // The refused response is left partly unread, so it is dropped before the next type.
    ASSERT_EQ(session.FlushRead(kKeep), S_OK);
  }
  // Strings count their slots and their UTF-16 text; one endless string
  // stops where it no longer fits.
  session.Respond(std::string(3000, 'a') + "\n");
  SAFEARRAY* out = nullptr;
  EXPECT_EQ(session.ReadListSafeArray(&out, kd::kIoElementBstr, u",", kKeep), fmtio_test::kOutOfMemory);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(session.FlushRead(kKeep), S_OK);
  BSTR slots[2] = {};
  // The first string alone is 2000 bytes of UTF-16 and fits. The second one brings the text to
  // 4200 bytes and fails, yet slot 0 stays null because nothing is handed out on failure. A null
  // count pointer is accepted.
  session.Respond(std::string(1000, 'a') + "," + std::string(1100, 'b') + "\n");
  EXPECT_EQ(session.ReadListBstr(slots, 2, nullptr, u",", kKeep), fmtio_test::kOutOfMemory);
  EXPECT_EQ(slots[0], nullptr);
}

}  // namespace
