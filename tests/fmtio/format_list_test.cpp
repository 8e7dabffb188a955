// The list items of both format grammars: separators and counts, plain
// arrays and SAFEARRAYs, each element type, the characters around a read
// list, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "support/arrays.h"
#include "fmtio/list_items.h"
#include "support/format_fixture.h"

namespace {

using fmtio_test::Elements;
using fmtio_test::MakeArray;
using fmtio_test::MakeBstrArray;
using fmtio_test::TableEnums;
using fmtio_test::Texts;
using fmtio_test::TypeOf;
using fmtio_test::Unlocked;
using kd::S_IO_MORE_DATA;

using FormatList = fmtio_test::FormatFixture;

// ---- Writes -----------------------------------------------------------------------

TEST_F(FormatList, WritesEachElementWithItsScalarConversionAndTheSeparator) {
  const LONG ints[] = {1, 2, 3};
  const LONG hex[] = {10, 11};
  const float singles[] = {0.5f, 10.0f};
  const double doubles[] = {0.5, 10.0};
  const LONG radix[] = {255, 16};
  const BYTE bytes[] = {1, 255, 0};
  const SHORT shorts[] = {-1, 300};
  const LONGLONG wide[] = {1LL << 40, -1};
  const char* texts[] = {"a", "b"};
  EXPECT_EQ(Written("%,3d", ints), "1,2,3");
  EXPECT_EQ(Written("%(;)3d", ints), "1;2;3");
  EXPECT_EQ(Written("%(s)2x", hex), "a b");
  EXPECT_EQ(Written("%(n)2d", ints), "1\n2");
  EXPECT_EQ(Written("%5.1,2f", singles), "  0.5, 10.0");
  EXPECT_EQ(Written("%5.1,2lf", doubles), "  0.5, 10.0");
  EXPECT_EQ(Written("%@H,2d", radix), "#HFF,#H10");
  EXPECT_EQ(Written("%,3bd", bytes), "1,255,0");
  EXPECT_EQ(Written("%,2hd", shorts), "-1,300");
  EXPECT_EQ(Written("%,2Id", wide), "1099511627776,-1");
  EXPECT_EQ(Written("%,2qs", texts), "'a','b'");
  // Width, precision and count, in this order, before the elements.
  EXPECT_EQ(Written("%*.*,*d", 4, 2, 3, ints), "  01,  02,  03");
  EXPECT_EQ(Written("%,0d", ints), "");
}

TEST_F(FormatList, WritesTheWideStringKindsAndEnumNames) {
  BStr first(u"ab");
  BStr second(u"cd");
  const BSTR bstrs[] = {first.Get(), second.Get()};
  const std::u16string wides[] = {u"x", u"y"};
  const LONG modes[] = {0, 1, 2};
  const SHORT flags[] = {-1, 0};
  EXPECT_EQ(Written("%,2$Bs", bstrs), "ab,cd");
  EXPECT_EQ(Written("%(:)2$CQs", wides), "\"x\":\"y\"");
  EXPECT_EQ(Written("%{Mode},3s", modes), "AUTO,NORM,SINGLE");
  EXPECT_EQ(Written("%{VARIANT_BOOL}(;)2s", flags), "ON;OFF");
}

TEST_F(FormatList, ASafeArrayGivesItsElementsAndIsUnlockedAfterwards) {
  SafeArrayHolder five = MakeArray<LONG>(VT_I4, {1, 2, 3, 4, 5});
  EXPECT_EQ(Written("%,$Sd", five.Get()), "1,2,3,4,5");
  EXPECT_EQ(Written("%,3$Sd", five.Get()), "1,2,3");
  EXPECT_EQ(Written("%,9$Sd", five.Get()), "1,2,3,4,5");
  EXPECT_TRUE(Unlocked(five.Get()));

  SafeArrayHolder reals = MakeArray<double>(VT_R8, {1.5, -2.0});
  EXPECT_EQ(Written("%,$Slg", reals.Get()), "1.5,-2");
  SafeArrayHolder texts = MakeBstrArray({u"x", u"y"});
  EXPECT_EQ(Written("%,$S$Bs", texts.Get()), "x,y");
  SafeArrayHolder flags = MakeArray<SHORT>(VT_I2, {0, -1});
  EXPECT_EQ(Written("%{VARIANT_BOOL},$Ss", flags.Get()), "OFF,ON");

  // An element the formatter refuses ends the list; the array is given up
  // all the same.
  SafeArrayHolder modes = MakeArray<LONG>(VT_I4, {1, 99});
  EXPECT_EQ(Printf("%{Mode},$Ss", modes.Get()), TableEnums::kUnknownValue);
  EXPECT_EQ(Sent(), "NORM,");
  EXPECT_TRUE(Unlocked(modes.Get()));
}

TEST_F(FormatList, RefusesArgumentsThatDoNotFitTheItem) {
  const LONG ints[] = {1, 2};
  SafeArrayHolder shorts = MakeArray<SHORT>(VT_I2, {1, 2});
  SafeArrayHolder twoDimensional = SafeArrayHolder::Attach([] {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    return SafeArrayCreate(VT_I4, 2, bounds);
  }());
  SafeArrayHolder oneBased = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_I4, 1, 2));
  SafeArrayHolder bstrs = MakeBstrArray({u"x"});
  const struct {
    const char* format;
    HRESULT status;
    kd::IoArg arg;
  } cases[] = {
      {"%,$Sd", E_INVALIDARG, shorts.Get()},
      {"%,$Sd", E_INVALIDARG, twoDimensional.Get()},
      {"%,$Sd", E_INVALIDARG, oneBased.Get()},
      {"%,$Sd", E_INVALIDARG, static_cast<SAFEARRAY*>(nullptr)},
      {"%,d", E_UNEXPECTED, ints},
      {"%,2d", E_INVALIDARG, static_cast<const LONG*>(nullptr)},
      {"%,2d", E_INVALIDARG, 5},  // not an array
      {"%,$Ss", E_UNEXPECTED, bstrs.Get()},
      {"%,$S$Cs", E_UNEXPECTED, bstrs.Get()},
      {"%{},2s", E_UNEXPECTED, ints},  // no enum type: the grammar refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    kd::IoArgCursor cursor(std::span<const kd::IoArg>(&c.arg, 1));
    EXPECT_EQ(kd::PrintfCore(&buffer, &formatter, c.format, &cursor), c.status);
    EXPECT_EQ(Sent(), "");
  }
  EXPECT_EQ(Printf("%,*d", -2, ints), E_INVALIDARG);
  const char* withNull[] = {"a", nullptr};
  EXPECT_EQ(Printf("%,2s", withNull), E_INVALIDARG);
  const auto list = kd::MakeIoArgs(ints);
  kd::IoArgCursor cursor(list);
  EXPECT_EQ(kd::PrintfCore(&buffer, nullptr, "%{Mode},2s", &cursor), E_INVALIDARG);
  EXPECT_EQ(Sent(), "");
}

// ---- Reads ------------------------------------------------------------------------

TEST_F(FormatList, ReadsNumbersUpToTheCountAndGivesBackWhatFollows) {
  Serve("1, 2, 3;4");
  LONG values[3] = {};
  EXPECT_EQ(Scanf("%,3d", values), S_IO_MORE_DATA);
  EXPECT_EQ(std::vector<LONG>(values, values + 3), (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(Rest(), ";4");

  // A character after the list that is no separator is the next item's.
  Serve("1,2x");
  LONG more[5] = {};
  EXPECT_EQ(Scanf("%,5d", more), S_IO_MORE_DATA);
  EXPECT_EQ(more[1], 2);
  EXPECT_EQ(Rest(), "x");

  // "#" gives the count and takes back how many were read.
  Serve("4,5");
  LONG count = 10;
  LONG read[10] = {};
  EXPECT_EQ(Scanf("%,#d", &count, read), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(read[1], 5);

  // Blanks before END end the list cleanly.
  Serve("7,8  ");
  LONG tail[3] = {};
  EXPECT_EQ(Scanf("%,3d", tail), S_OK);
  EXPECT_EQ(tail[1], 8);
}

TEST_F(FormatList, ReadsEveryNumberTypeAndSeparatorForm) {
  Serve("#HFF;#H10");
  BYTE bytes[2] = {};
  EXPECT_EQ(Scanf("%@H(;)2bd", bytes), S_OK);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 16);

  Serve("1.5:-2.5e1");
  double doubles[2] = {};
  EXPECT_EQ(Scanf("%(:)2lf", doubles), S_OK);
  EXPECT_EQ(doubles[1], -25.0);

  Serve("-1\t300");
  SHORT shorts[2] = {};
  EXPECT_EQ(Scanf("%(t)2hd", shorts), S_OK);
  EXPECT_EQ(shorts[1], 300);

  // White space in the set separates by itself, so the list goes on.
  Serve("1 2  3");
  SafeArrayHolder all;
  EXPECT_EQ(Scanf("%(s)$Sd", all.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Elements<LONG>(all.Get()), (std::vector<LONG>{1, 2, 3}));
  Serve("1 ,2");
  EXPECT_EQ(Scanf("%(s,)$Sd", all.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Elements<LONG>(all.Get()), (std::vector<LONG>{1, 2}));

  // An element that is no number ends the scan with the failure.
  Serve("1,x");
  LONG failed[2] = {};
  EXPECT_EQ(Scanf("%,2d", failed), E_UNEXPECTED);
}

TEST_F(FormatList, ASafeArrayTargetReceivesANewArrayInPlaceOfTheOldOne) {
  SafeArrayHolder target = MakeArray<SHORT>(VT_I2, {9, 9, 9});
  Serve("4,5,6");
  SAFEARRAY* slot = target.Detach();
  EXPECT_EQ(Scanf("%,$Sd", &slot), S_OK);
  target = SafeArrayHolder::Attach(slot);
  EXPECT_EQ(TypeOf(target.Get()), VT_I4);
  EXPECT_EQ(Elements<LONG>(target.Get()), (std::vector<LONG>{4, 5, 6}));

  Serve("0.25,4");
  EXPECT_EQ(Scanf("%,$Sf", target.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(TypeOf(target.Get()), VT_R4);
  EXPECT_EQ(Elements<float>(target.Get()), (std::vector<float>{0.25f, 4.0f}));

  // A failed list leaves the target as it was.
  Serve("1,?");
  SAFEARRAY* before = target.Get();
  SAFEARRAY* kept = target.Get();
  EXPECT_EQ(Scanf("%,$Sd", &kept), E_UNEXPECTED);
  EXPECT_EQ(kept, before);
}

// A list read into a new array takes no more than a new array may; beyond
// that it is refused and the target keeps what it held.
TEST_F(FormatList, AListIntoANewArrayStopsAtTheNewArrayLimit) {
  buffer.LowerNewArrayLimit(16);
  SafeArrayHolder target;
  Serve("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
  EXPECT_EQ(Scanf("%,$Sbd", target.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Elements<BYTE>(target.Get()).size(), 16u);
  SAFEARRAY* slot = target.Detach();
  SAFEARRAY* kept = slot;
  for (const char* format : {"%,$Sbd", "%,$Shd", "%,$Slf"}) {
    SCOPED_TRACE(format);
    Serve("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
    EXPECT_EQ(Scanf(format, &slot), E_OUTOFMEMORY);
    EXPECT_EQ(slot, kept);
  }
  // Strings take what they really hold: their bytes while the list is
  // read, then a slot and a heap block each; one that does not end stops
  // where it no longer fits.
  buffer.LowerNewArrayLimit(kd::TextList::Cost(1));
  Serve("a");
  EXPECT_EQ(Scanf("%,$S$Bs", &slot), S_OK);
  EXPECT_EQ(Texts(slot), (std::vector<std::u16string>{u"a"}));
  kept = slot;
  Serve("abcd,e");
  EXPECT_EQ(Scanf("%,$S$Bs", &slot), E_OUTOFMEMORY);
  Serve(std::string(1000, 'x'));
  EXPECT_EQ(Scanf("%,$S$Bs", &slot), E_OUTOFMEMORY);
  EXPECT_EQ(slot, kept);
  target = SafeArrayHolder::Attach(slot);
}

TEST_F(FormatList, ReadsStringListsIntoEachKindOfTarget) {
  Serve("ab , cd");
  BSTR slots[3] = {};
  EXPECT_EQ(Scanf("%(,s)3$Bs", slots), S_OK);
  EXPECT_EQ(std::u16string(slots[0]), u"ab");
  EXPECT_EQ(std::u16string(slots[1]), u"cd");
  EXPECT_EQ(slots[2], nullptr);
  SysFreeString(slots[0]);
  SysFreeString(slots[1]);

  Serve("x;\"y;z\"");
  std::u16string wides[2];
  EXPECT_EQ(Scanf("%(;)2$CQs", wides), S_OK);
  EXPECT_EQ(wides[0], u"");  // quote-aware: only quoted runs are kept
  EXPECT_EQ(wides[1], u"y;z");

  // Plain buffers hold the width and a NUL; an element cut by the width
  // ends the list.
  Serve("abc,defghij,k");
  char first[6] = "?????";
  char second[6] = "?????";
  char* buffers[] = {first, second};
  LONG count = 2;
  EXPECT_EQ(Scanf("%5,#s", &count, buffers), S_IO_MORE_DATA);
  EXPECT_STREQ(first, "abc");
  EXPECT_STREQ(second, "defgh");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Rest(), "ij,k");

  Serve("AUTO, NORM,'SINGLE'");
  LONG modes[3] = {};
  EXPECT_EQ(Scanf("%{Mode},3s", modes), S_OK);
  EXPECT_EQ(std::vector<LONG>(modes, modes + 3), (std::vector<LONG>{0, 1, 2}));

  Serve("ON,OFF");
  SafeArrayHolder flags;
  EXPECT_EQ(Scanf("%{variant_bool},$Ss", flags.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(TypeOf(flags.Get()), VT_I2);
  EXPECT_EQ(Elements<SHORT>(flags.Get()), (std::vector<SHORT>{-1, 0}));

  Serve("p,q");
  SafeArrayHolder texts;
  EXPECT_EQ(Scanf("%,$S$Bs", texts.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Texts(texts.Get()), (std::vector<std::u16string>{u"p", u"q"}));
}

TEST_F(FormatList, RefusedStringListsLeaveTheirTargetsAlone) {
  Serve("a,b");
  char buffer1[4];
  char* buffers[] = {buffer1};
  EXPECT_EQ(Scanf("%,1s", buffers), E_UNEXPECTED);  // a plain list needs a width
  SafeArrayHolder kept = MakeBstrArray({u"old"});
  SAFEARRAY* slot = kept.Get();
  EXPECT_EQ(Scanf("%,$S$Cs", &slot), E_UNEXPECTED);
  EXPECT_EQ(Scanf("%,$Ss", &slot), E_UNEXPECTED);
  EXPECT_EQ(slot, kept.Get());
  LONG modes[2] = {7, 7};
  const auto list = kd::MakeIoArgs(modes);
  kd::IoArgCursor cursor(list);
  EXPECT_EQ(kd::ScanfCore(&buffer, nullptr, "%{Mode},2s", &cursor), E_INVALIDARG);
  Serve("AUTO,BOGUS");
  EXPECT_EQ(Scanf("%{Mode},2s", modes), TableEnums::kUnknownName);
  EXPECT_EQ(modes[0], 7);
}

TEST_F(FormatList, ABstrListThatFailsWritesNoSlot) {
  // The slots are outputs: what they hold is neither freed nor replaced
  // unless the whole list was read. (Freeing these would crash.)
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 2), S_OK);
  session.Respond("ab,cd,ef");
  session.failReadsAfter = 2;
  BSTR slots[3] = {reinterpret_cast<BSTR>(0x10), reinterpret_cast<BSTR>(0x20), reinterpret_cast<BSTR>(0x30)};
  EXPECT_EQ(Scanf("%,3$Bs", slots), fmtio_test::ScriptedSession::kDeviceFailure);
  EXPECT_EQ(slots[0], reinterpret_cast<BSTR>(0x10));
  EXPECT_EQ(slots[1], reinterpret_cast<BSTR>(0x20));
}

TEST_F(FormatList, ASuppressedListReadsItsElementsAndStoresNothing) {
  Serve("1,2,3;9");
  LONG after = 0;
  EXPECT_EQ(Scanf("%*,3d;%d", &after), S_OK);
  EXPECT_EQ(after, 9);
  Serve("a,bcdef");
  char last[3] = {};
  EXPECT_EQ(Scanf("%*3,2s%2c", last), S_OK);
  EXPECT_STREQ(last, "ef");
}

}  // namespace
