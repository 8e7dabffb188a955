/*
 * Tests the platform's SAFEARRAY functions: creation for the supported element types, bounds and
 * indexing across dimensions, and lock and access counting. It also covers copying of BSTR and
 * VARIANT elements, resizing with SafeArrayRedim, overflow checks and argument checks. Arrays are
 * wrapped in SafeArrayHolder through Attach and BSTRs in BStr, and output parameters are filled
 * through ReleaseAndGetAddressOf. Where a test calls SafeArrayDestroy itself, it passes the
 * holder's Detach result. The last test covers SafeArrayAccess, which holds data access for its
 * scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/oleauto.h"
#include "platform/safearray_holder.h"

namespace {

// A null BSTR reads as the empty string; the length comes from SysStringLen, so embedded nulls are
// kept.
std::u16string TextOf(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

// One element type, with its expected element size and the FADF_BSTR or FADF_VARIANT flag it must
// set, or 0 for neither.
struct KindCase {
  VARTYPE vt;
  ULONG size;
  USHORT feature;
};

TEST(SafeArray, CreatesTheSupportedElementTypesOnly) {
  const KindCase cases[] = {
      {VT_UI1, 1, 0},
      {VT_I2, 2, 0},
      {VT_I4, 4, 0},
      {VT_I8, 8, 0},
      {VT_R4, 4, 0},
      {VT_R8, 8, 0},
      {VT_BSTR, sizeof(BSTR), FADF_BSTR},
      {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.vt);
    // Three elements with lower bound 0.
    SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreateVector(c.vt, 0, 3));
    ASSERT_TRUE(sa);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(sa.Get(), &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    EXPECT_EQ(SafeArrayGetElemsize(sa.Get()), c.size);
    EXPECT_EQ(SafeArrayGetDim(sa.Get()), 1u);
    EXPECT_TRUE(sa.Get()->fFeatures & FADF_HAVEVARTYPE);
    EXPECT_EQ(sa.Get()->fFeatures & (FADF_BSTR | FADF_VARIANT), c.feature);
  }
  // Types outside the supported list, VT_UI4 included, and an array-typed element are refused with
  // a null result.
  for (VARTYPE vt : {VARTYPE{VT_EMPTY}, VARTYPE{VT_BOOL}, VARTYPE{VT_UNKNOWN}, VARTYPE{VT_DATE}, VARTYPE{VT_UI4},
                     VARTYPE(VT_I4 | VT_ARRAY)})
    EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
  SAFEARRAYBOUND bound{1, 0};
  // Zero dimensions and a null bounds pointer are both refused.
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
}

// A zero-element vector has an upper bound of lbound - 1, so lbound -5 gives -6. Even so,
// SafeArrayAccessData still returns a non-null pointer, and SafeArrayCopy keeps the bounds.
TEST(SafeArray, ZeroElementArraysHaveUBoundBelowLBound) {
  for (LONG lbound : {0, 1, -5}) {
    SCOPED_TRACE(lbound);
    SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_BSTR, lbound, 0));
    ASSERT_TRUE(sa);
    LONG lo = 99, hi = 99;
    ASSERT_EQ(SafeArrayGetLBound(sa.Get(), 1, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(sa.Get(), 1, &hi), S_OK);
    EXPECT_EQ(lo, lbound);
    EXPECT_EQ(hi, lbound - 1);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(sa.Get(), &data), S_OK);
    EXPECT_NE(data, nullptr);
    ASSERT_EQ(SafeArrayUnaccessData(sa.Get()), S_OK);

    LONG index = lbound;
    BSTR out = nullptr;
    // The lower bound itself is already outside an empty array.
    EXPECT_EQ(SafeArrayGetElement(sa.Get(), &index, &out), DISP_E_BADINDEX);
    SafeArrayHolder copy;
    ASSERT_EQ(SafeArrayCopy(sa.Get(), copy.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(copy.Get(), 1, &hi), S_OK);
    EXPECT_EQ(hi, lbound - 1);
  }
  // An empty dimension anywhere makes the array empty.
  SAFEARRAYBOUND bounds[] = {{3, 0}, {0, 7}};
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreate(VT_VARIANT, 2, bounds));
  ASSERT_TRUE(sa);
  LONG hi = 0;
  ASSERT_EQ(SafeArrayGetUBound(sa.Get(), 2, &hi), S_OK);
  EXPECT_EQ(hi, 6);
}

TEST(SafeArray, FirstIndexVariesFastestAndBoundsAreChecked) {
  SAFEARRAYBOUND bounds[] = {{3, 1}, {2, 10}};  // rows 1..3, columns 10..11
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreate(VT_I4, 2, bounds));
  ASSERT_TRUE(sa);
  EXPECT_EQ(SafeArrayGetDim(sa.Get()), 2u);
  struct BoundCase {
    UINT dim;
    HRESULT hr;
    LONG lo, hi;
  };
  // Dimensions are numbered from 1, so 0 and 3 are both out of range for a two-dimensional array.
  for (const BoundCase& c : {BoundCase{1, S_OK, 1, 3}, BoundCase{2, S_OK, 10, 11}, BoundCase{0, DISP_E_BADINDEX, 0, 0},
                             BoundCase{3, DISP_E_BADINDEX, 0, 0}}) {
    LONG lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(sa.Get(), c.dim, &lo), c.hr) << c.dim;
    EXPECT_EQ(SafeArrayGetUBound(sa.Get(), c.dim, &hi), c.hr) << c.dim;
    if (c.hr == S_OK) {
      EXPECT_EQ(lo, c.lo);
      EXPECT_EQ(hi, c.hi);
    }
  }
  for (LONG i = 1; i <= 3; ++i) {
    for (LONG j = 10; j <= 11; ++j) {
      LONG index[] = {i, j};
      // Each value encodes its index: row 2, column 11 stores 211.
      LONG value = i * 100 + j;
      ASSERT_EQ(SafeArrayPutElement(sa.Get(), index, &value), S_OK);
    }
  }
  void* raw = nullptr;
  ASSERT_EQ(SafeArrayAccessData(sa.Get(), &raw), S_OK);
  const auto* data = static_cast<const LONG*>(raw);
  for (LONG i = 1; i <= 3; ++i)
    for (LONG j = 10; j <= 11; ++j) EXPECT_EQ(data[(i - 1) + (j - 10) * 3], i * 100 + j);
  ASSERT_EQ(SafeArrayUnaccessData(sa.Get()), S_OK);

  // One step outside each bound, plus LONG's minimum, whose distance from lower bound 1 does not
  // fit a LONG.
  const LONG outside[][2] = {{0, 10}, {4, 10}, {1, 9}, {1, 12}, {-2147483647 - 1, 10}};
  for (const auto& idx : outside) {
    LONG index[] = {idx[0], idx[1]};
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(sa.Get(), index, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPutElement(sa.Get(), index, &value), DISP_E_BADINDEX);
  }
}

TEST(SafeArray, LocksCountAndProtectTheArray) {
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_BSTR, 0, 2));
  // Unlocking or unaccessing an array that holds no lock is an error, not a no-op.
  EXPECT_EQ(SafeArrayUnlock(sa.Get()), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayUnaccessData(sa.Get()), E_UNEXPECTED);

  void* data = nullptr;
  // AccessData takes a lock too, so after SafeArrayLock the count is 2.
  ASSERT_EQ(SafeArrayAccessData(sa.Get(), &data), S_OK);
  ASSERT_EQ(SafeArrayLock(sa.Get()), S_OK);
  SAFEARRAYBOUND bound{5, 0};
  EXPECT_EQ(SafeArrayDestroy(sa.Get()), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayRedim(sa.Get(), &bound), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnlock(sa.Get()), S_OK);
  // The lock from AccessData still holds after the explicit unlock.
  EXPECT_EQ(SafeArrayDestroy(sa.Get()), DISP_E_ARRAYISLOCKED);  // still accessed
  ASSERT_EQ(SafeArrayUnaccessData(sa.Get()), S_OK);
  EXPECT_EQ(SafeArrayRedim(sa.Get(), &bound), S_OK);
  // Detach hands the array out, so the holder does not destroy it a second time.
  EXPECT_EQ(SafeArrayDestroy(sa.Detach()), S_OK);
}

TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_BSTR, 1, 3));
  // Three bytes give an odd byte length that no whole number of UTF-16 characters matches;
  // SysStringByteLen checks that it survives both copies.
  const BStr odd = BStr::Attach(SysAllocStringByteLen("abc", 3));
  LONG index = 2;
  // The BSTR itself is the argument, not its address.
  ASSERT_EQ(SafeArrayPutElement(sa.Get(), &index, odd.Get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(sa.Get(), &index, odd.Get()), S_OK);  // frees the first copy
  // Index 2 with lower bound 1 is cell 1 of the data.
  const BSTR stored = static_cast<BSTR*>(sa.Get()->pvData)[1];
  EXPECT_NE(stored, odd.Get());
  EXPECT_EQ(SysStringByteLen(stored), 3u);

  BStr out;
  ASSERT_EQ(SafeArrayGetElement(sa.Get(), &index, out.ReleaseAndGetAddressOf()), S_OK);
  // GetElement returns a new copy, not the stored string.
  EXPECT_NE(out.Get(), stored);
  EXPECT_EQ(SysStringByteLen(out.Get()), 3u);

  index = 1;
  ASSERT_EQ(SafeArrayGetElement(sa.Get(), &index, out.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_TRUE(out.IsNull());  // never set
  index = 3;
  const BStr word(u"word");
  ASSERT_EQ(SafeArrayPutElement(sa.Get(), &index, word.Get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(sa.Get(), &index, nullptr), S_OK);  // null is the empty string
  ASSERT_EQ(SafeArrayGetElement(sa.Get(), &index, out.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_TRUE(out.IsNull());
}

TEST(SafeArray, RedimFreesDroppedStringsAndZeroFillsNewOnes) {
  // LeakSanitizer reports any string a shrink or the destroy forgets.
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_BSTR, 0, 4));
  const BStr text(u"element");
  // All four cells hold their own copy of the text.
  for (LONG i = 0; i < 4; ++i) ASSERT_EQ(SafeArrayPutElement(sa.Get(), &i, text.Get()), S_OK);

  SAFEARRAYBOUND shrink{1, 0};
  // Shrinking to one element frees the strings of cells 1 to 3.
  ASSERT_EQ(SafeArrayRedim(sa.Get(), &shrink), S_OK);
  LONG hi = 0;
  ASSERT_EQ(SafeArrayGetUBound(sa.Get(), 1, &hi), S_OK);
  EXPECT_EQ(hi, 0);

  SAFEARRAYBOUND grow{3, 0};
  // Growing keeps cell 0 and fills the new cells with null.
  ASSERT_EQ(SafeArrayRedim(sa.Get(), &grow), S_OK);
  const auto* cells = static_cast<BSTR*>(sa.Get()->pvData);
  EXPECT_EQ(TextOf(cells[0]), u"element");
  EXPECT_EQ(cells[1], nullptr);
  EXPECT_EQ(cells[2], nullptr);

  SAFEARRAYBOUND none{0, 0};
  // Shrinking to zero frees the last string, so the next grow starts from null cells only.
  ASSERT_EQ(SafeArrayRedim(sa.Get(), &none), S_OK);
  ASSERT_EQ(SafeArrayRedim(sa.Get(), &grow), S_OK);
  EXPECT_EQ(static_cast<BSTR*>(sa.Get()->pvData)[0], nullptr);
  for (LONG i = 0; i < 3; ++i) ASSERT_EQ(SafeArrayPutElement(sa.Get(), &i, text.Get()), S_OK);
  // Destroy frees the three strings that are still stored.
  EXPECT_EQ(SafeArrayDestroy(sa.Detach()), S_OK);
}

TEST(SafeArray, VariantElementsAreDeepCopiedAndCleared) {
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_VARIANT, 0, 3));
  VARIANT in;
  VariantInit(&in);
  in.vt = VT_BSTR;
  in.bstrVal = SysAllocString(u"inside");
  // Each put deep-copies the variant's string, so clearing in afterwards leaves the array's copies
  // intact.
  for (LONG i = 0; i < 3; ++i) ASSERT_EQ(SafeArrayPutElement(sa.Get(), &i, &in), S_OK);
  VariantClear(&in);

  LONG index = 1;
  VARIANT out;
  out.vt = 0xFFFF;  // the previous content is ignored
  ASSERT_EQ(SafeArrayGetElement(sa.Get(), &index, &out), S_OK);
  ASSERT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(TextOf(out.bstrVal), u"inside");
  VariantClear(&out);

  SAFEARRAYBOUND shrink{1, 0};
  // Shrinking and then growing gives a regrown cell 1 that starts as VT_EMPTY, not as the cleared
  // old value.
  ASSERT_EQ(SafeArrayRedim(sa.Get(), &shrink), S_OK);
  SAFEARRAYBOUND grow{2, 0};
  ASSERT_EQ(SafeArrayRedim(sa.Get(), &grow), S_OK);
  EXPECT_EQ(static_cast<VARIANT*>(sa.Get()->pvData)[1].vt, VT_EMPTY);
  // Unlike a BSTR element, a VARIANT element cannot be given as null.
  EXPECT_EQ(SafeArrayPutElement(sa.Get(), &index, nullptr), E_INVALIDARG);
}

// SafeArrayRedim changes only the last dimension; the stored values are 10 * i + j + 1, so {1, 0}
// holds 11.
TEST(SafeArray, RedimChangesTheLastDimensionAndKeepsTheRest) {
  SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreate(VT_I2, 2, bounds));
  for (LONG i = 0; i < 2; ++i) {
    for (LONG j = 0; j < 2; ++j) {
      LONG index[] = {i, j};
      SHORT value = static_cast<SHORT>(10 * i + j + 1);
      ASSERT_EQ(SafeArrayPutElement(sa.Get(), index, &value), S_OK);
    }
  }
  SAFEARRAYBOUND last{3, 5};
  // The last dimension goes from 2 elements at 0 to 3 elements at 5, so old column j reappears at
  // index 5 + j.
  ASSERT_EQ(SafeArrayRedim(sa.Get(), &last), S_OK);
  LONG lo = 0, hi = 0;
  ASSERT_EQ(SafeArrayGetLBound(sa.Get(), 2, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(sa.Get(), 2, &hi), S_OK);
  EXPECT_EQ(lo, 5);
  EXPECT_EQ(hi, 7);
  ASSERT_EQ(SafeArrayGetUBound(sa.Get(), 1, &hi), S_OK);
  EXPECT_EQ(hi, 1);
  for (LONG i = 0; i < 2; ++i) {
    for (LONG j = 0; j < 3; ++j) {
      LONG index[] = {i, 5 + j};
      SHORT value = -1;
      ASSERT_EQ(SafeArrayGetElement(sa.Get(), index, &value), S_OK);
      // The old columns keep their values because the first index varies fastest. The last
      // dimension's new column therefore lies past the old data and reads 0.
      EXPECT_EQ(value, j < 2 ? 10 * i + j + 1 : 0) << i << "," << j;
    }
  }
}

TEST(SafeArray, SizesThatOverflowAreRefused) {
  // 0x10000 * 0x10000 is 2^32 elements, one more than a 32-bit element count holds, so creation
  // fails.
  SAFEARRAYBOUND huge[] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, huge), nullptr);
  SAFEARRAYBOUND three[] = {{0x10000, 0}, {0x10000, 0}, {0, 0}};
  // A zero-sized dimension makes the product 0, so this array is created empty.
  SafeArrayHolder empty = SafeArrayHolder::Attach(SafeArrayCreate(VT_UI1, 3, three));
  ASSERT_TRUE(empty);  // empty, whatever the other dimensions say
  SAFEARRAYBOUND one{1, 0};
  // Giving the last dimension one element makes the product 2^32 again, and Redim refuses it.
  EXPECT_EQ(SafeArrayRedim(empty.Get(), &one), E_OUTOFMEMORY);

  SAFEARRAYBOUND wide[] = {{0x10000, 0}, {1, 0}};
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreate(VT_UI1, 2, wide));
  ASSERT_TRUE(sa);
  SAFEARRAYBOUND too_many{0x10000, 0};
  // 0x10000 * 0x10000 overflows again; the failed Redim leaves the bound of dimension 2 as it was.
  EXPECT_EQ(SafeArrayRedim(sa.Get(), &too_many), E_OUTOFMEMORY);
  LONG hi = 0;
  ASSERT_EQ(SafeArrayGetUBound(sa.Get(), 2, &hi), S_OK);
  EXPECT_EQ(hi, 0);  // unchanged
}

TEST(SafeArray, CopyIsDeep) {
  // Bounds of 2 elements from -1 and 1 element from 4, so index {0, 4} is the second cell of the
  // first dimension.
  SAFEARRAYBOUND bounds[] = {{2, -1}, {1, 4}};
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreate(VT_BSTR, 2, bounds));
  const BStr text(u"copied");
  LONG index[] = {0, 4};
  ASSERT_EQ(SafeArrayPutElement(sa.Get(), index, text.Get()), S_OK);

  SafeArrayHolder copy;
  ASSERT_EQ(SafeArrayCopy(sa.Get(), copy.ReleaseAndGetAddressOf()), S_OK);
  sa.Reset();  // the copy must not share strings with the original
  VARTYPE vt = VT_EMPTY;
  ASSERT_EQ(SafeArrayGetVartype(copy.Get(), &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  LONG lo = 0;
  ASSERT_EQ(SafeArrayGetLBound(copy.Get(), 1, &lo), S_OK);
  EXPECT_EQ(lo, -1);
  ASSERT_EQ(SafeArrayGetLBound(copy.Get(), 2, &lo), S_OK);
  EXPECT_EQ(lo, 4);
  BStr out;
  ASSERT_EQ(SafeArrayGetElement(copy.Get(), index, out.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(out.View(), u"copied");

  // A non-null value that copying a null array must replace with null.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(&out);
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, BadArgumentsAreRefused) {
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_I4, 0, 1));
  LONG index = 0;
  LONG value = 0;
  LONG bound = 0;
  VARTYPE vt = 0;
  void* data = nullptr;
  SAFEARRAYBOUND sab{1, 0};
  SAFEARRAY* out = nullptr;
  // A null array is tolerated by Destroy, which returns S_OK, and by the size queries, which
  // return 0; each other call shown here answers E_INVALIDARG.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(sa.Get(), 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVartype(sa.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayUnlock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(sa.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(sa.Get(), nullptr, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(sa.Get(), &index, nullptr), E_INVALIDARG);
  // Unlike a BSTR array, a VT_I4 array refuses a null element pointer.
  EXPECT_EQ(SafeArrayPutElement(sa.Get(), &index, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayRedim(nullptr, &sab), E_INVALIDARG);
  EXPECT_EQ(SafeArrayRedim(sa.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayCopy(sa.Get(), nullptr), E_INVALIDARG);
  // A valid copy is made and destroyed, showing that the argument checks do not reject an ordinary
  // call.
  ASSERT_EQ(SafeArrayCopy(sa.Get(), &out), S_OK);
  EXPECT_EQ(SafeArrayDestroy(out), S_OK);
}

TEST(SafeArrayHolder, AccessGuardUnlocksOnScopeExit) {
  SafeArrayHolder sa = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_R8, 0, 2));
  {
    // The guard takes data access when constructed and keeps it for its scope, so destroy is
    // refused inside.
    SafeArrayAccess access(sa.Get());
    ASSERT_EQ(access.Result(), S_OK);
    static_cast<double*>(access.Data())[1] = 1.5;
    EXPECT_EQ(SafeArrayDestroy(sa.Get()), DISP_E_ARRAYISLOCKED);
  }
  // After the guard's scope ends, the written value is visible through GetElement.
  LONG index = 1;
  double value = 0;
  ASSERT_EQ(SafeArrayGetElement(sa.Get(), &index, &value), S_OK);
  EXPECT_EQ(value, 1.5);
  // A guard over a null array reports E_INVALIDARG and gives no data pointer.
  const SafeArrayAccess none(nullptr);
  EXPECT_EQ(none.Result(), E_INVALIDARG);
  EXPECT_EQ(none.Data(), nullptr);
}

}  // namespace
