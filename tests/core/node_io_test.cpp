// The node's I/O forwarders over the scripted session: the command prefix
// and suffix, the default time-out against the caller's, the VARIANT forms,
// the buffer masks, and the outputs checked before any traffic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmtio/io_session.h"
#include "support/lifecycle_fixture.h"
#include "tests/fmtio/support/arrays.h"

namespace {

using core_test::kResource;
using core_test::LifecycleTest;
using fmtio_test::Elements;
using fmtio_test::MakeArray;
using fmtio_test::Texts;
using kd::kKeepSessionTimeout;

// Identity reply queued before Initialize, so the identity query made during initialization is
// answered.
constexpr std::string_view kNodeIdentity = "Volkarn,Rx6.13xx Series,1,0\n";

// Every test starts from an initialized node whose write and time-out logs are already empty, so
// each test checks only its own traffic.
class NodeIo : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // Queued before Initialize, because Initialize reads a reply; without it the read would have
    // nothing to return.
    session_.Respond(kNodeIdentity);
    ASSERT_EQ(Initialize(kResource, u""), S_OK);
    // Cleared after Initialize so the identity query and its time-out changes are not in the logs
    // the tests compare.
    session_.writes.clear();
    session_.timeoutLog.clear();
  }
  // The node under test is the driver the lifecycle fixture holds, used through its CNode base.
  kd::CNode& node() { return *driver_.Get(); }
};

TEST_F(NodeIo, APrefixedQueryWritesThePrefixAtTheSessionsTimeoutAndReadsAtTheCallers) {
  // No prefix: an empty command, which sends nothing, then the read.
  session_.Respond("5\n");
  // With no prefix pushed, the empty command sends nothing. kKeepSessionTimeout leaves the
  // time-out alone, so both logs stay empty even though the read still takes "5".
  LONG value = 0;
  EXPECT_EQ(node().QueryPrefixedNumberI4(value, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(session_.writes.empty());
  EXPECT_TRUE(session_.timeoutLog.empty());

  node().PushCommandPrefix(u":MEAS:VOLT?");
  session_.Respond("1.5 V\n");
  double volts = 0;
  // The time-out log reads {500, 2000}: the read runs at the caller's 500, then the session's 2000
  // is put back. The prefix write itself changes nothing.
  EXPECT_EQ(node().QueryPrefixedNumberR8(volts, 500), S_OK);
  EXPECT_EQ(volts, 1.5);
  EXPECT_EQ(Written(), (std::vector<std::string>{":MEAS:VOLT?\n"}));
  EXPECT_EQ(session_.timeoutLog, (std::vector<LONG>{500, 2000}));

  session_.Respond("hello world\n");
  std::u16string text;
  // The prefix is still pushed, so this query writes ":MEAS:VOLT?" again. kKeepSessionTimeout adds
  // nothing to the time-out log.
  EXPECT_EQ(node().QueryPrefixedStringCstr(text, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(text, u"hello world");
  // Sends the current prefix alone, with the end character appended.
  EXPECT_EQ(node().WritePrefix(), S_OK);
  EXPECT_EQ(Written().back(), ":MEAS:VOLT?\n");
  // Popped so the node's prefix stack is empty when the test ends.
  node().PopCommandPrefix();
}

// The first two arguments (1, 2) fill the prefix's "%d,%d" for the write. The two pointers are
// left over for the suffix, which scans "7;2.5" into 7 and 2.5.
TEST_F(NodeIo, QueryPrefixSuffixHandsTheReadTheArgumentsTheWriteLeft) {
  node().PushCommandPrefix(u"SET %d,%d");
  node().PushCommandSuffix(u"%d;%lf");
  session_.Respond("7;2.5\n");
  LONG first = 0;
  double second = 0;
  EXPECT_EQ(node().QueryPrefixSuffix(300, 1, 2, &first, &second), S_OK);
  EXPECT_EQ(Written(), (std::vector<std::string>{"SET 1,2\n"}));
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 2.5);

  // Formats the current prefix with 8 and 9 and writes it, without reading.
  EXPECT_EQ(node().PrintfPrefix(8, 9), S_OK);
  EXPECT_EQ(Written().back(), "SET 8,9\n");
  node().PopCommandPrefix();
  node().PopCommandSuffix();
}

// Each formatted send appends "\n" to the formatted text.
TEST_F(NodeIo, FormattedForwardersSendTheMessageWithEnd) {
  EXPECT_EQ(node().Printf("VOLT %d", 3), S_OK);
  EXPECT_EQ(Written(), (std::vector<std::string>{"VOLT 3\n"}));
  session_.Respond("12\n");
  SHORT number = 0;
  // The output reference comes before the format arguments; 2 fills "CH%d", which gives
  // "CH2:LEV?".
  EXPECT_EQ(node().PrintfQueryNumberI2("CH%d:LEV?", number, 2), S_OK);
  EXPECT_EQ(number, 12);
  EXPECT_EQ(Written().back(), "CH2:LEV?\n");
  session_.Respond("word rest\n");
  std::u16string word;
  // Only "word" comes back. The text after the blank in "word rest" does not reach the result.
  EXPECT_EQ(node().QueryString("ID?", word, 10, 400), S_OK);
  EXPECT_EQ(word, u"word");
}

TEST_F(NodeIo, VariantFormsTakeTheirValueOrArrayAndRefuseOtherTypes) {
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = nullptr;
  // A BSTR is refused by its type alone, before the null string is looked at.
  EXPECT_EQ(node().WriteNumberChecked(text, true, kKeepSessionTimeout), E_INVALIDARG);
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I2;
  number.iVal = -5;
  // An I2 of -5 is written as "-5\n", the first entry checked at the end.
  EXPECT_EQ(node().WriteNumberChecked(number, true, kKeepSessionTimeout), S_OK);

  SafeArrayHolder values = MakeArray<LONG>(VT_I4, {1, 2});
  SAFEARRAY* held = values.Get();
  VARIANT byReference;
  VariantInit(&byReference);
  // By-reference form: the array is reached through pparray, which points at the held pointer.
  byReference.vt = VT_ARRAY | VT_I4 | VT_BYREF;
  byReference.pparray = &held;
  // The two elements are joined by ";", which gives "1;2\n".
  EXPECT_EQ(node().WriteListSafeArrayChecked(byReference, u";", true, kKeepSessionTimeout), S_OK);
  VARIANT direct;
  VariantInit(&direct);
  direct.vt = VT_ARRAY | VT_I4;
  direct.parray = held;
  // Definite-length block: "#1" says one length digit follows, "8" is the byte count, then two
  // four-byte values, most significant byte first.
  EXPECT_EQ(node().WriteCmdIEEEBlockSafeArrayChecked(u"B ", direct, true, kKeepSessionTimeout), S_OK);
  // A scalar VARIANT is not an array, so it is refused, and nothing is added to the writes.
  EXPECT_EQ(node().WriteListSafeArrayChecked(number, u";", true, kKeepSessionTimeout), E_INVALIDARG);
  // The length 14 is given explicitly because the block contains zero bytes: "B #18" is 5, plus 8
  // data bytes, plus "\n".
  EXPECT_EQ(Written(), (std::vector<std::string>{"-5\n", "1;2\n", std::string("B #18\0\0\0\1\0\0\0\2\n", 14)}));

  session_.Respond("a,b\n");
  VARIANT list;
  VariantInit(&list);
  // The reply is split at "," into a BSTR array returned inside the VARIANT.
  EXPECT_EQ(node().ReadListSafeArrayChecked(VT_BSTR, u",", &list, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(list.vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(Texts(list.parray), (std::vector<std::u16string>{u"a", u"b"}));
  // Frees the array the read allocated.
  VariantClear(&list);

  // "#14" announces 4 bytes, which hold the value 3 most significant byte first. That is 8
  // characters with "\n", so the length is passed explicitly.
  session_.Respond(std::string("#14\0\0\0\3\n", 8));
  VARIANT block;
  VariantInit(&block);
  EXPECT_EQ(node().ReadIEEEBlockSafeArrayChecked(VT_I4, &block, false, true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(block.vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(Elements<LONG>(block.parray), (std::vector<LONG>{3}));
  VariantClear(&block);

  // The type checks below must refuse before touching the device, which the unchanged read count
  // proves.
  const int readsBefore = session_.deviceReads;
  // BSTR is refused for a block read, and VT_DATE is refused for a list read (here the SAFEARRAY**
  // form).
  EXPECT_EQ(node().ReadIEEEBlockSafeArrayChecked(VT_BSTR, &block, false, true, kKeepSessionTimeout), E_INVALIDARG);
  SAFEARRAY* out = nullptr;
  EXPECT_EQ(node().ReadListSafeArrayChecked(VT_DATE, u",", &out, kKeepSessionTimeout), E_INVALIDARG);
  EXPECT_EQ(session_.deviceReads, readsBefore);

  session_.Respond("2.5\n");
  VARIANT real;
  VariantInit(&real);
  // A number read into a VARIANT arrives as VT_R8.
  EXPECT_EQ(node().ReadNumberChecked(&real, true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(real.vt, VT_R8);
  EXPECT_EQ(real.dblVal, 2.5);
}

TEST_F(NodeIo, NullOutputsAreRefusedBeforeAnyInstrumentTraffic) {
  session_.Respond("1\n");
  // The queued "1\n" must still be pending after every refusal below.
  const int readsBefore = session_.deviceReads;
  EXPECT_EQ(node().ReadNumberChecked(nullptr, true, kKeepSessionTimeout), E_POINTER);
  EXPECT_EQ(node().ReadStatusByte(nullptr), E_POINTER);
  EXPECT_EQ(node().ReadEnumResponse(nullptr, kKeepSessionTimeout), E_POINTER);
  EXPECT_EQ(node().ReadListSafeArrayChecked(VT_I4, u",", static_cast<VARIANT*>(nullptr), kKeepSessionTimeout),
            E_POINTER);
  node().PushCommandPrefix(u"*IDN?");
  // Refused even with a prefix pushed, so not even the prefix is written.
  EXPECT_EQ(node().QueryPrefixedStringBstr(nullptr, kKeepSessionTimeout), E_POINTER);
  node().PopCommandPrefix();
  EXPECT_EQ(session_.deviceReads, readsBefore);
  EXPECT_TRUE(session_.writes.empty());
  // The one queued reply is untouched, so the null checks ran before any read.
  EXPECT_EQ(session_.PendingResponses(), 1u);
  LONG statusByte = 99;
  // With a real pointer the call succeeds and overwrites 99 with 0.
  EXPECT_EQ(node().ReadStatusByte(&statusByte), S_OK);
  EXPECT_EQ(statusByte, 0);
}

TEST_F(NodeIo, BufferMasksAreVisas) {
  // Mask 48 is 16 + 32. It sets both buffers to 100, so the read buffer follows 16 and the write
  // buffer follows 32.
  EXPECT_EQ(node().SetBufferSize(48, 100), S_OK);
  LONG read = 0;
  LONG write = 0;
  ASSERT_EQ(session_.GetReadBufferSize(&read), S_OK);
  ASSERT_EQ(session_.GetWriteBufferSize(&write), S_OK);
  EXPECT_EQ(read, 100);
  EXPECT_EQ(write, 100);
  // 16 alone changes only the read buffer, to 50.
  EXPECT_EQ(node().SetBufferSize(16, 50), S_OK);
  ASSERT_EQ(session_.GetReadBufferSize(&read), S_OK);
  EXPECT_EQ(read, 50);
  // Mask 1 is refused, and the write buffer keeps its 100.
  EXPECT_EQ(node().SetBufferSize(1, 10), E_INVALIDARG);
  ASSERT_EQ(session_.GetWriteBufferSize(&write), S_OK);
  EXPECT_EQ(write, 100);
}

TEST_F(NodeIo, ReadStringCheckedPutsTheTerminatorBackAlsoAfterAFailure) {
  session_.Respond("a\nb\n");
  std::u16string text;
  // Both newlines are kept in the text, so the terminator was not used to stop the read.
  // Afterwards it is back to "\n".
  EXPECT_EQ(node().ReadStringChecked(text, kKeepSessionTimeout, false), S_OK);
  EXPECT_EQ(text, u"a\nb\n");
  EXPECT_EQ(session_.GetReadTerminator(), u"\n");
  // Nothing to read: the device fails.
  EXPECT_EQ(node().ReadStringChecked(text, kKeepSessionTimeout, false), fmtio_test::ScriptedSession::kDeviceFailure);
  // The terminator is restored on the failing path too.
  EXPECT_EQ(session_.GetReadTerminator(), u"\n");
}

TEST_F(NodeIo, ReadEnumResponseKnowsTheCommandsOfItsConverter) {
  node().PushCommandPrefix(u"OUTP?");
  session_.Respond("1, ON\n");
  SHORT value = 5;
  // The reply "1, ON" is converted to -1 through the converter belonging to the pushed "OUTP?"
  // command.
  EXPECT_EQ(node().ReadEnumResponse(&value, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(value, -1);
  session_.Respond("MAYBE\n");
  // An unknown reply fails, sets the output to 0 rather than leaving 5, and publishes a message
  // that quotes the reply.
  EXPECT_EQ(node().ReadEnumResponse(&value, kKeepSessionTimeout), core_test::kUnexpectedResponse);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Published(),
            "Keldarion: Unexpected response from the instrument.\r\nMethod  received unrecognized string 'MAYBE'.");
  node().PopCommandPrefix();
}

TEST_F(NodeIo, PassThroughsFillInEndAndFlushRead) {
  const BYTE bytes[] = {'a', 'b'};
  LONG written = 0;
  // The raw bytes get "\n" appended: "ab\n".
  EXPECT_EQ(node().WriteBytes(bytes, 2, &written, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(node().WriteStringCstrChecked(u"x", kKeepSessionTimeout), S_OK);
  // FlushWrite adds no entry; only the three writes appear.
  EXPECT_EQ(node().WriteStringCstrChecked(u"y", false, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(node().FlushWrite(true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(Written(), (std::vector<std::string>{"ab\n", "x\n", "y\n"}));

  session_.Respond("3;4\n");
  session_.Respond("next\n");
  BYTE reply = 0;
  // Takes 3 from "3;4". The next read gets "next", so the ";4" left over did not reach it.
  EXPECT_EQ(node().QueryNumberUI1Checked(u"N?", reply, 600), S_OK);
  EXPECT_EQ(reply, 3);
  std::u16string next;
  EXPECT_EQ(node().ReadStringCstrChecked(next, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(next, u"next");
  // The query at 600 logs two set-and-restore pairs. The plain read at kKeepSessionTimeout logs
  // none.
  EXPECT_EQ(session_.timeoutLog, (std::vector<LONG>{600, 2000, 600, 2000}));
}

}  // namespace
