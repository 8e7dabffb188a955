// ProgIDs to class identifiers and back, and OleRun.
#include <gtest/gtest.h>

#include "comrt_test_support.h"

namespace {

using namespace comrt_test;

// Two identifiers used only as lookup data in these tests; neither is registered by the server.
const CLSID kFirst{0xF1F1F1F1, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
const CLSID kSecond{0xF2F2F2F2, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};

// SetUp registers the test server before each test, so its class key and both of its ProgIDs are
// present; registry_ is constructed with the fixture, before SetUp runs.
class ComProgId : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CallTestServer("DllRegisterServer"), S_OK); }

  TempRegistry registry_;
};

// One lookup: the ProgID text, the result expected, and the CLSID expected afterwards.
struct LookupCase {
  std::u16string progId;
  HRESULT expected;
  CLSID clsid;
};

TEST_F(ComProgId, ProgIdsResolveToTheirClass) {
  // "Kd.Moved": CurVer names a version that is not registered, so its own
  // CLSID entry answers.
  SetClassesRootDefault(u"Kd.Moved\\CLSID", GuidText(kFirst));
  // Kd.Moved.9 has no key at all, so the lookup falls back to Kd.Moved's own CLSID entry.
  SetClassesRootDefault(u"Kd.Moved\\CurVer", u"Kd.Moved.9");
  // "Kd.Twice": the current version's class wins over the key's own.
  SetClassesRootDefault(u"Kd.Twice\\CLSID", GuidText(kFirst));
  SetClassesRootDefault(u"Kd.Twice\\CurVer", u"Kd.Twice.2");
  SetClassesRootDefault(u"Kd.Twice.2\\CLSID", GuidText(kSecond));
  // A ProgID key with no CLSID beneath it.
  CreateClassesRootKey(u"Kd.NoClass");
  // A CLSID entry whose text does not parse as an identifier.
  SetClassesRootDefault(u"Kd.BadClass\\CLSID", u"not a class identifier");
  // A class entry one level down, reachable only through a backslash.
  SetClassesRootDefault(u"Kd.Outer\\Kd.Inner\\CLSID", GuidText(kSecond));
  // CurVer names a path below the root, which the lookup must not follow.
  SetClassesRootDefault(u"Kd.Escape\\CurVer", u"Kd.Outer\\Kd.Inner");

  // The uppercase spelling of the server's ProgID resolving shows the lookup ignores case; the
  // braced identifier ending in 'Z' is refused because that is not a hex digit.
  const LookupCase cases[] = {
      {kKdTestServerProgId, S_OK, CLSID_KdTestServer},
      {kKdTestServerIndependentProgId, S_OK, CLSID_KdTestServer},
      {u"KELDARION.testserver", S_OK, CLSID_KdTestServer},
      {u"Kd.Moved", S_OK, kFirst},
      {u"Kd.Twice", S_OK, kSecond},
      {GuidText(kSecond), S_OK, kSecond},  // braced identifiers need no registration
      {u"{F2F2F2F2-0002-0002-0202-02020202020Z}", CO_E_CLASSSTRING, CLSID_NULL},
      {u"Nobody.Here", CO_E_CLASSSTRING, CLSID_NULL},
      {u"", CO_E_CLASSSTRING, CLSID_NULL},
      {u"Kd.NoClass", CO_E_CLASSSTRING, CLSID_NULL},
      {u"Kd.BadClass", CO_E_CLASSSTRING, CLSID_NULL},
      // A ProgID names a key directly under the root, never a path below it.
      {u"Kd.Outer\\Kd.Inner", CO_E_CLASSSTRING, CLSID_NULL},
      {u"Kd.Escape", CO_E_CLASSSTRING, CLSID_NULL},
  };
  for (const LookupCase& c : cases) {
    // Seeded with a nonzero identifier so each failing case proves the call writes CLSID_NULL
    // rather than leaving the output alone.
    CLSID clsid = kFirst;
    EXPECT_EQ(CLSIDFromProgID(c.progId.c_str(), &clsid), c.expected) << kd::WideToAnsi(c.progId);
    EXPECT_EQ(clsid, c.clsid) << kd::WideToAnsi(c.progId);
  }
}

TEST_F(ComProgId, NullArgumentsAreRefused) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(kKdTestServerProgId, nullptr), E_INVALIDARG);
  // ProgIDFromCLSID refuses a null output with E_POINTER, unlike CLSIDFromProgID's E_INVALIDARG.
  EXPECT_EQ(ProgIDFromCLSID(CLSID_KdTestServer, nullptr), E_POINTER);
}

TEST_F(ComProgId, ClassCreatedByProgId) {
  ApartmentScope apartment;
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kKdTestServerIndependentProgId, &clsid), S_OK);
  ComPtr<IKdTestCounter> counter;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKdTestCounter,
                             counter.ReleaseAndGetVoidAddressOf()),
            S_OK);
  // At least the object just created must be counted as live.
  EXPECT_GE(LiveObjects(counter.Get()), 1);
}

TEST_F(ComProgId, ClassGivesItsProgIdInTaskMemory) {
  LPOLESTR progId = nullptr;
  // The string comes from task memory; the caller owns it and frees it with CoTaskMemFree below.
  ASSERT_EQ(ProgIDFromCLSID(CLSID_KdTestServer, &progId), S_OK);
  ASSERT_NE(progId, nullptr);
  EXPECT_EQ(std::u16string(progId), kKdTestServerProgId);
  CoTaskMemFree(progId);
}

TEST_F(ComProgId, ClassWithoutProgIdIsNotRegistered) {
  // kFirst gets a class key with no ProgID beneath it, while kSecond has no key at all; both must
  // give REGDB_E_CLASSNOTREG.
  CreateClassesRootKey(u"CLSID\\" + GuidText(kFirst));
  for (const CLSID& clsid : {kFirst, kSecond}) {
    // A non-null sentinel, so the check below proves that a failure clears the output.
    LPOLESTR progId = reinterpret_cast<LPOLESTR>(0x1);
    EXPECT_EQ(ProgIDFromCLSID(clsid, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
  }
}

// An in-process object counts as running: OleRun succeeds and leaves no extra reference behind.
TEST(ComOleRun, InProcessObjectsAreRunning) {
  CountedObject object;
  EXPECT_EQ(OleRun(&object), S_OK);
  EXPECT_EQ(object.ForeignReferences(), 0u);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

}  // namespace
