/*
 * Tests the OLE Automation variant layer: VariantChangeType conversions among integers, reals,
 * booleans and BSTR text, and the ownership rules of VariantClear and VariantCopy. Var wraps a
 * VARIANT so that each test value is cleared at scope end. Fill and Convert turn a small Source
 * record into a real variant, and the tables list source, target type, expected HRESULT and value.
 * Checks on string freeing rely on LeakSanitizer and AddressSanitizer, as the test comments note.
 * CountedUnknown exposes the AddRef and Release calls made on interface pointers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/bstr.h"
#include "platform/oleauto.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Owns one VARIANT: initialised empty and cleared on destruction, which releases any string, array
// or interface it holds. Copying is deleted because two copies would clear the same contents
// twice.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

// A conversion source as table data.
struct Source {
  // Tag of the source variant. number carries the value for every numeric and boolean tag; text is
  // used only for VT_BSTR.
  VARTYPE vt;
  double number;
  const char16_t* text;
};
Source Empty() { return {VT_EMPTY, 0, nullptr}; }
Source I2(SHORT x) { return {VT_I2, double(x), nullptr}; }
Source I4(LONG x) { return {VT_I4, double(x), nullptr}; }
Source R8(double x) { return {VT_R8, x, nullptr}; }
// true is stored as 1.0 here; Fill turns any non-zero number into VARIANT_TRUE.
Source Bool(bool x) { return {VT_BOOL, x ? 1.0 : 0.0, nullptr}; }
Source Text(const char16_t* x) { return {VT_BSTR, 0, x}; }

// Clears first, so refilling a variant frees any string it held. VT_EMPTY and unlisted tags get
// only the tag set.
void Fill(VARIANT& v, const Source& s) {
  VariantClear(&v);
  v.vt = s.vt;
  switch (s.vt) {
    case VT_I2:
      v.iVal = static_cast<SHORT>(s.number);
      break;
    case VT_I4:
      v.lVal = static_cast<LONG>(s.number);
      break;
    case VT_R8:
      v.dblVal = s.number;
      break;
    case VT_BOOL:
      v.boolVal = s.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR:
      // The variant owns this allocation and frees it when cleared.
      v.bstrVal = SysAllocString(s.text);
      break;
    default:
      break;
  }
}

// The source lives only for this call and is cleared on return. out's earlier contents are left
// for VariantChangeType to replace.
HRESULT Convert(const Source& s, VARTYPE to, Var& out, USHORT flags = 0) {
  Var in;
  Fill(in.v, s);
  return VariantChangeType(&out.v, &in.v, flags, to);
}

// Uses the stored length rather than a NUL scan, so embedded NULs stay in the result.
std::u16string TextOf(const VARIANT& v) { return std::u16string(v.bstrVal, SysStringLen(v.bstrVal)); }

struct IntegerCase {
  Source from;
  VARTYPE to;
  HRESULT hr;
  LONG value;
};

TEST(VariantChangeType, RealToIntegerRoundsHalfToEven) {
  // Exact halves go to the even neighbour (2.5 → 2, 3.5 → 4, -0.5 → 0). Values off the half, such
  // as 2.5000001, round normally. Text is parsed to a real first and then rounded the same way.
  const IntegerCase cases[] = {
      {R8(2.5), VT_I4, S_OK, 2},          {R8(3.5), VT_I4, S_OK, 4},      {R8(-2.5), VT_I4, S_OK, -2},
      {R8(-3.5), VT_I4, S_OK, -4},        {R8(0.5), VT_I4, S_OK, 0},      {R8(1.5), VT_I2, S_OK, 2},
      {R8(-0.5), VT_I2, S_OK, 0},         {R8(2.4999), VT_I4, S_OK, 2},   {R8(2.5000001), VT_I4, S_OK, 3},
      {R8(-1.6), VT_I2, S_OK, -2},        {Text(u"2.5"), VT_I4, S_OK, 2}, {Text(u"3.5"), VT_I2, S_OK, 4},
      {Text(u" -2.5 "), VT_I4, S_OK, -2},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const IntegerCase& c = cases[i];
    Var out;
    ASSERT_EQ(Convert(c.from, c.to, out), c.hr);
    ASSERT_EQ(out.v.vt, c.to);
    // VT_I2 results sit in iVal and are widened here, so one value column serves both widths.
    EXPECT_EQ(c.to == VT_I2 ? LONG{out.v.iVal} : out.v.lVal, c.value);
  }
}

TEST(VariantChangeType, OutOfRangeGivesOverflowAndTheEdgesFit) {
  // Rounding happens before the range check: 32767.5 rounds to 32768 and overflows, while -32768.5
  // rounds to the even -32768 and fits. NaN and both infinities give overflow, not a type
  // mismatch.
  const IntegerCase cases[] = {
      {R8(32767.5), VT_I2, DISP_E_OVERFLOW, 0},  // rounds to 32768
      {R8(32767.49), VT_I2, S_OK, 32767},
      {R8(-32768.5), VT_I2, S_OK, -32768},  // rounds to the even -32768
      {R8(-32769.5), VT_I2, DISP_E_OVERFLOW, 0},
      {I4(32768), VT_I2, DISP_E_OVERFLOW, 0},
      {I4(-32769), VT_I2, DISP_E_OVERFLOW, 0},
      {I4(-32768), VT_I2, S_OK, -32768},
      {R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, 0},
      {R8(2147483647.4), VT_I4, S_OK, 2147483647},
      {R8(-2147483648.5), VT_I4, S_OK, -2147483647 - 1},
      {R8(-2147483649.0), VT_I4, DISP_E_OVERFLOW, 0},
      {R8(kNaN), VT_I4, DISP_E_OVERFLOW, 0},
      {R8(kInfinity), VT_I2, DISP_E_OVERFLOW, 0},
      {R8(-kInfinity), VT_I4, DISP_E_OVERFLOW, 0},
      {Text(u"40000"), VT_I2, DISP_E_OVERFLOW, 0},
      {Text(u"1e10"), VT_I4, DISP_E_OVERFLOW, 0},
      {Text(u"1e400"), VT_I4, DISP_E_OVERFLOW, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const IntegerCase& c = cases[i];
    Var out;
    ASSERT_EQ(Convert(c.from, c.to, out), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(c.to == VT_I2 ? LONG{out.v.iVal} : out.v.lVal, c.value);
    } else {
      // On failure out stays empty, and no partial value is written.
      EXPECT_EQ(out.v.vt, VT_EMPTY);
    }
  }
}

struct RealCase {
  const char16_t* text;
  HRESULT hr;
  double value;
};

TEST(VariantChangeType, TextToRealReadsTheCLocaleForm) {
  // Whitespace may surround the number and '.' is the decimal mark. Either side of the '.' may be
  // empty, but not both. An exponent needs digits. Hex, nan, inf and words are mismatches;
  // magnitudes beyond double overflow; values too small to represent read as 0.
  const RealCase cases[] = {
      {u"42", S_OK, 42},
      {u"  42  ", S_OK, 42},
      {u"\t-7\r\n", S_OK, -7},
      {u"+3.25", S_OK, 3.25},
      {u"0.1", S_OK, 0.1},
      {u".5", S_OK, 0.5},
      {u"5.", S_OK, 5},
      {u"1e3", S_OK, 1000},
      {u"-1.25E-2", S_OK, -0.0125},
      {u"1.5e+2", S_OK, 150},
      {u"1e-400", S_OK, 0},  // underflow reads as zero
      {u"0.0000e999", S_OK, 0},
      {u"1e400", DISP_E_OVERFLOW, 0},
      {u"-1e309", DISP_E_OVERFLOW, 0},
      {u"", DISP_E_TYPEMISMATCH, 0},
      {u"   ", DISP_E_TYPEMISMATCH, 0},
      {u"abc", DISP_E_TYPEMISMATCH, 0},
      {u"12abc", DISP_E_TYPEMISMATCH, 0},
      {u"1 2", DISP_E_TYPEMISMATCH, 0},
      {u"-", DISP_E_TYPEMISMATCH, 0},
      {u".", DISP_E_TYPEMISMATCH, 0},
      {u"1e", DISP_E_TYPEMISMATCH, 0},
      {u"1e+", DISP_E_TYPEMISMATCH, 0},
      {u"--1", DISP_E_TYPEMISMATCH, 0},
      {u"0x10", DISP_E_TYPEMISMATCH, 0},
      {u"nan", DISP_E_TYPEMISMATCH, 0},
      {u"inf", DISP_E_TYPEMISMATCH, 0},
      {u"True", DISP_E_TYPEMISMATCH, 0},
  };
  for (const RealCase& c : cases) {
    // The narrowing copy only labels the trace.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    Var out;
    ASSERT_EQ(Convert(Text(c.text), VT_R8, out), c.hr);
    if (c.hr == S_OK) {
      // Exact comparison holds because the text and the literal round to the same double.
      EXPECT_EQ(out.v.dblVal, c.value);
    }
  }
}

TEST(VariantChangeType, TextWithAnEmbeddedNulIsNotANumber) {
  Var in;
  in.v.vt = VT_BSTR;
  // Three units with NUL in the middle. The whole string is parsed, so the leading "1" alone is
  // not accepted.
  in.v.bstrVal = SysAllocStringLen(
      u"1\0"
      u"2",
      3);
  Var out;
  EXPECT_EQ(VariantChangeType(&out.v, &in.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

struct BoolCase {
  Source from;
  HRESULT hr;
  VARIANT_BOOL value;
};

TEST(VariantChangeType, ToBoolean) {
  // Words match case-insensitively and may carry surrounding spaces. Numeric text and numbers are
  // true when non-zero, so NaN is true and -0.0 is false. Empty is false.
  const BoolCase cases[] = {
      {Text(u"True"), S_OK, VARIANT_TRUE},
      {Text(u"false"), S_OK, VARIANT_FALSE},
      {Text(u"TRUE"), S_OK, VARIANT_TRUE},
      {Text(u" fAlSe "), S_OK, VARIANT_FALSE},
      {Text(u"0"), S_OK, VARIANT_FALSE},
      {Text(u"2"), S_OK, VARIANT_TRUE},
      {Text(u"-1"), S_OK, VARIANT_TRUE},
      {Text(u"0.0"), S_OK, VARIANT_FALSE},
      {Text(u"0.25"), S_OK, VARIANT_TRUE},
      {Text(u"yes"), DISP_E_TYPEMISMATCH, 0},
      {Text(u"Truex"), DISP_E_TYPEMISMATCH, 0},
      {Text(u""), DISP_E_TYPEMISMATCH, 0},
      {I4(5), S_OK, VARIANT_TRUE},
      {I2(0), S_OK, VARIANT_FALSE},
      {R8(0.1), S_OK, VARIANT_TRUE},
      {R8(-0.0), S_OK, VARIANT_FALSE},
      {R8(kNaN), S_OK, VARIANT_TRUE},
      {Empty(), S_OK, VARIANT_FALSE},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Each row runs both with and without VARIANT_ALPHABOOL and must give the same result, so the
    // flag does not change how text is read.
    for (USHORT flags : {USHORT{0}, VARIANT_ALPHABOOL}) {
      Var out;
      ASSERT_EQ(Convert(cases[i].from, VT_BOOL, out, flags), cases[i].hr);
      if (cases[i].hr == S_OK) {
        EXPECT_EQ(out.v.boolVal, cases[i].value);
      }
    }
  }
}

struct TextCase {
  Source from;
  USHORT flags;
  const char16_t* text;
};

TEST(VariantChangeType, ToText) {
  // Booleans become "-1" and "0" unless VARIANT_ALPHABOOL asks for words. Reals keep 15
  // significant digits and switch to exponent form with at least two exponent digits, as in 1E+20
  // and 1E-05; 123456789012345678 rounds to 1.23456789012346E+17.
  const TextCase cases[] = {
      {Bool(true), 0, u"-1"},
      {Bool(false), 0, u"0"},
      {Bool(true), VARIANT_ALPHABOOL, u"True"},
      {Bool(false), VARIANT_ALPHABOOL, u"False"},
      {I4(-123), 0, u"-123"},
      {I4(-2147483647 - 1), 0, u"-2147483648"},
      {I2(32767), 0, u"32767"},
      {R8(0.1), 0, u"0.1"},
      {R8(2.5), 0, u"2.5"},
      {R8(-0.0125), 0, u"-0.0125"},
      {R8(100), 0, u"100"},
      {R8(1e20), 0, u"1E+20"},
      {R8(1e-5), 0, u"1E-05"},
      {R8(1.0 / 3), 0, u"0.333333333333333"},
      {R8(123456789012345678.0), 0, u"1.23456789012346E+17"},
      {Empty(), 0, u""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Var out;
    ASSERT_EQ(Convert(cases[i].from, VT_BSTR, out, cases[i].flags), S_OK);
    ASSERT_EQ(out.v.vt, VT_BSTR);
    EXPECT_EQ(TextOf(out.v), cases[i].text);
  }
}

TEST(VariantChangeType, EmptyBecomesZeroAndOtherPairsMismatch) {
  Var out;
  // The same out is reused, and each conversion replaces what the previous one left.
  ASSERT_EQ(Convert(Empty(), VT_I2, out), S_OK);
  EXPECT_EQ(out.v.iVal, 0);
  ASSERT_EQ(Convert(Empty(), VT_R8, out), S_OK);
  EXPECT_EQ(out.v.dblVal, 0.0);
  ASSERT_EQ(Convert(Bool(true), VT_R8, out), S_OK);
  // VARIANT_TRUE is -1 as a number.
  EXPECT_EQ(out.v.dblVal, -1.0);
  ASSERT_EQ(Convert(Bool(true), VT_I4, out), S_OK);
  EXPECT_EQ(out.v.lVal, -1);

  Var null_source;
  null_source.v.vt = VT_NULL;
  // VT_NULL does not convert to a number, unlike VT_EMPTY.
  EXPECT_EQ(VariantChangeType(&out.v, &null_source.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Convert(I4(1), VT_DATE, out), DISP_E_TYPEMISMATCH);
  // A by-reference target type is refused.
  EXPECT_EQ(Convert(I4(1), VT_I4 | VT_BYREF, out), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(nullptr, &out.v, 0, VT_I4), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&out.v, nullptr, 0, VT_I4), E_INVALIDARG);
}

TEST(VariantChangeType, ReadsThroughReferences) {
  // The referenced values stay owned by the test; the conversions only read through the pointers.
  LONG number = 41;
  BSTR text = SysAllocString(u" 17 ");
  double real = 2.5;
  Var inner;
  inner.v.vt = VT_R8;
  inner.v.dblVal = 3.5;

  Var out;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &number;
  ASSERT_EQ(VariantChangeType(&out.v, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(TextOf(out.v), u"41");

  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;
  // The referenced " 17 " is parsed with its spaces trimmed.
  ASSERT_EQ(VariantChangeType(&out.v, &ref, 0, VT_I2), S_OK);
  EXPECT_EQ(out.v.iVal, 17);
  // Identity through a reference copies the string.
  ASSERT_EQ(VariantChangeType(&out.v, &ref, 0, VT_BSTR), S_OK);
  EXPECT_NE(out.v.bstrVal, text);
  EXPECT_EQ(TextOf(out.v), u" 17 ");

  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner.v;
  ASSERT_EQ(VariantChangeType(&out.v, &ref, 0, VT_I4), S_OK);
  // The nested variant's 3.5 rounds to the even 4.
  EXPECT_EQ(out.v.lVal, 4);

  // In place: the reference is replaced by the value; the referenced
  // variable is untouched.
  ref.vt = VT_BYREF | VT_R8;
  ref.pdblVal = &real;
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(ref.vt, VT_I4);
  EXPECT_EQ(ref.lVal, 2);
  EXPECT_EQ(real, 2.5);

  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = nullptr;
  // A reference with a null pointer is refused rather than read.
  EXPECT_EQ(VariantChangeType(&out.v, &ref, 0, VT_I2), E_INVALIDARG);

  // text was never owned by any variant, so the test frees it itself.
  SysFreeString(text);
}

TEST(VariantChangeType, InPlaceReplacesAndFreesTheSource) {
  // LeakSanitizer would report the source string if it were not freed.
  Var v;
  Fill(v.v, Text(u"12"));
  // In place, the source string is freed when the integer replaces it.
  ASSERT_EQ(VariantChangeType(&v.v, &v.v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.v.vt, VT_I4);
  EXPECT_EQ(v.v.lVal, 12);
  ASSERT_EQ(VariantChangeType(&v.v, &v.v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(TextOf(v.v), u"12");
  // An identity conversion in place must leave the one string intact, neither freed nor
  // duplicated.
  ASSERT_EQ(VariantChangeType(&v.v, &v.v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(TextOf(v.v), u"12");
}

TEST(VariantChangeType, FailureLeavesTheDestinationAlone) {
  Var dest;
  Fill(dest.v, Text(u"keep"));
  Var src;
  Fill(src.v, Text(u"abc"));
  // On mismatch dest keeps its string, so it is not cleared before the conversion is known to
  // succeed.
  EXPECT_EQ(VariantChangeType(&dest.v, &src.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(dest.v.vt, VT_BSTR);
  EXPECT_EQ(TextOf(dest.v), u"keep");
}

// Counts references so that tests can see AddRef/Release.
struct CountedUnknown : IUnknown {
  // Starts at 1 for the test's own reference. Release never deletes, because the object lives on
  // the stack.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    // Refuses every interface; the tests only need the counts.
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Variant, ClearFreesWhatItOwnsAndNothingByReference) {
  CountedUnknown unknown;
  Var v;
  v.v.vt = VT_UNKNOWN;
  v.v.punkVal = &unknown;
  // This AddRef stands for the reference the variant holds. Clearing must give it back, so the
  // count returns to 1.
  unknown.AddRef();
  ASSERT_EQ(VariantClear(&v.v), S_OK);
  EXPECT_EQ(unknown.refs, 1u);
  EXPECT_EQ(v.v.vt, VT_EMPTY);

  v.v.vt = VT_DISPATCH;  // a dispatch pointer is released as its IUnknown
  // punkVal shares its union slot with pdispVal.
  v.v.punkVal = &unknown;
  unknown.AddRef();
  ASSERT_EQ(VariantClear(&v.v), S_OK);
  EXPECT_EQ(unknown.refs, 1u);

  BStr owned(u"borrowed");
  BSTR slot = owned.Get();
  v.v.vt = VT_BYREF | VT_BSTR;
  // A by-reference variant does not own its target, so clearing must leave owned's string alone.
  v.v.pbstrVal = &slot;
  ASSERT_EQ(VariantClear(&v.v), S_OK);  // AddressSanitizer would see a double free
  EXPECT_EQ(owned.View(), u"borrowed");

  v.v.vt = VT_ARRAY | VT_BSTR;
  // Two elements from index 0. Putting the string at index 1 stores a copy, so owned keeps its own
  // string.
  v.v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(v.v.parray, &index, owned.Get()), S_OK);
  ASSERT_EQ(SafeArrayLock(v.v.parray), S_OK);
  // A locked array is not freed and the variant keeps its type, so the clear can be retried after
  // unlocking.
  EXPECT_EQ(VariantClear(&v.v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.v.vt, VT_ARRAY | VT_BSTR);
  ASSERT_EQ(SafeArrayUnlock(v.v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v.v), S_OK);

  // A tag that names no known type is refused.
  v.v.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&v.v), DISP_E_BADVARTYPE);
  v.v.vt = VT_VARIANT;
  // VT_VARIANT is valid only together with VT_BYREF, so on its own it is refused.
  EXPECT_EQ(VariantClear(&v.v), DISP_E_BADVARTYPE);
  // Reset so that the Var destructor clears an empty variant instead of the leftover tag.
  v.v.vt = VT_EMPTY;
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, CopyIsDeepAndClearsTheDestination) {
  Var src;
  src.v.vt = VT_BSTR;
  // A 3-byte string, which is not a whole number of UTF-16 units; the copy must keep that byte
  // length.
  src.v.bstrVal = SysAllocStringByteLen("odd", 3);
  Var dest;
  Fill(dest.v, Text(u"old"));  // freed by the copy; LeakSanitizer checks
  ASSERT_EQ(VariantCopy(&dest.v, &src.v), S_OK);
  ASSERT_EQ(dest.v.vt, VT_BSTR);
  EXPECT_NE(dest.v.bstrVal, src.v.bstrVal);
  EXPECT_EQ(SysStringByteLen(dest.v.bstrVal), 3u);

  CountedUnknown unknown;
  // held is never cleared by the test; refs returns to 1 through dest's clear.
  VARIANT held;
  held.vt = VT_UNKNOWN;
  held.punkVal = &unknown;
  ASSERT_EQ(VariantCopy(&dest.v, &held), S_OK);
  // Copying an interface pointer adds a reference instead of duplicating the object.
  EXPECT_EQ(unknown.refs, 2u);
  ASSERT_EQ(VariantClear(&dest.v), S_OK);
  EXPECT_EQ(unknown.refs, 1u);

  Var array;
  array.v.vt = VT_ARRAY | VT_I4;
  // Two elements with lower bound 3, so the valid indices are 3 and 4, and 4 is the last.
  array.v.parray = SafeArrayCreateVector(VT_I4, 3, 2);
  LONG index = 4;
  LONG value = 99;
  ASSERT_EQ(SafeArrayPutElement(array.v.parray, &index, &value), S_OK);
  ASSERT_EQ(VariantCopy(&dest.v, &array.v), S_OK);
  ASSERT_EQ(dest.v.vt, VT_ARRAY | VT_I4);
  // The array itself is copied, so dest and array each free their own when destroyed.
  EXPECT_NE(dest.v.parray, array.v.parray);
  LONG copied = 0;
  ASSERT_EQ(SafeArrayGetElement(dest.v.parray, &index, &copied), S_OK);
  EXPECT_EQ(copied, 99);

  LONG target = 5;
  VARIANT ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  ASSERT_EQ(VariantCopy(&dest.v, &ref), S_OK);
  // A by-reference copy copies only the pointer.
  EXPECT_EQ(dest.v.plVal, &target);

  // Copying a variant onto itself succeeds without clearing it first.
  EXPECT_EQ(VariantCopy(&dest.v, &dest.v), S_OK);
  EXPECT_EQ(VariantCopy(nullptr, &ref), E_INVALIDARG);
}

}  // namespace
