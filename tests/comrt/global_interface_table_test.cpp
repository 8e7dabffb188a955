// The standard global interface table on one thread: references, cookies,
// errors and re-entry from a Release.
#include <gtest/gtest.h>

#include "comrt_test_support.h"

namespace {

using namespace comrt_test;

// A single-threaded apartment. apartment_ is declared before table_, so the table reference is
// released before the thread leaves.
class ComGlobalTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.result(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, table_.ReleaseAndGetVoidAddressOf()),
              S_OK);
  }

  ApartmentScope apartment_{COINIT_APARTMENTTHREADED};
  ComPtr<IGlobalInterfaceTable> table_;
};

// ForeignReferences counts references beyond the test's own: registering adds the table's one, and
// a fetch adds the caller's.
TEST_F(ComGlobalTable, HoldsAReferenceUntilRevoked) {
  CountedObject object;
  DWORD cookie = 0;
  ASSERT_EQ(table_->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(object.ForeignReferences(), 1u);

  ComPtr<IUnknown> fetched;
  ASSERT_EQ(table_->GetInterfaceFromGlobal(cookie, IID_IUnknown, fetched.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(fetched.Get(), static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.ForeignReferences(), 2u);
  // Dropping the fetched reference brings the count back to the table's one before the revoke.
  fetched = nullptr;

  EXPECT_EQ(table_->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(object.ForeignReferences(), 0u);
  // A revoked cookie is refused the second time, and a fetch with it clears the output.
  EXPECT_EQ(table_->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(table_->GetInterfaceFromGlobal(cookie, IID_IUnknown, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

// A fetch queries the object for the asked interface; when the object refuses, no reference is
// left with the caller.
TEST_F(ComGlobalTable, GetAsksTheObjectForTheInterface) {
  CountedObject object;
  DWORD cookie = 0;
  ASSERT_EQ(table_->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(table_->GetInterfaceFromGlobal(cookie, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object.ForeignReferences(), 1u);
  EXPECT_EQ(table_->RevokeInterfaceFromGlobal(cookie), S_OK);
}

TEST_F(ComGlobalTable, CookiesAreNeverReused) {
  CountedObject object;
  DWORD first = 0;
  ASSERT_EQ(table_->RegisterInterfaceInGlobal(&object, IID_IUnknown, &first), S_OK);
  ASSERT_EQ(table_->RevokeInterfaceFromGlobal(first), S_OK);
  DWORD second = 0;
  ASSERT_EQ(table_->RegisterInterfaceInGlobal(&object, IID_IUnknown, &second), S_OK);
  // A new cookie after a revoke differs from the old one, even for the same object.
  EXPECT_NE(second, first);
  // The stale cookie does not reach the object registered after it.
  void* out = nullptr;
  EXPECT_EQ(table_->GetInterfaceFromGlobal(first, IID_IUnknown, &out), E_INVALIDARG);
  EXPECT_EQ(table_->RevokeInterfaceFromGlobal(second), S_OK);
}

TEST_F(ComGlobalTable, BadArgumentsAreRefused) {
  DWORD cookie = 7;
  // A null object is refused, and the cookie is set to zero rather than left at 7.
  EXPECT_EQ(table_->RegisterInterfaceInGlobal(nullptr, IID_IUnknown, &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  CountedObject object;
  EXPECT_EQ(table_->RegisterInterfaceInGlobal(&object, IID_IUnknown, nullptr), E_POINTER);
  // With nowhere to write the cookie, the table keeps no reference to the object.
  EXPECT_EQ(object.ForeignReferences(), 0u);
  // Zero is never handed out as a cookie (see the check in HoldsAReferenceUntilRevoked), so
  // revoking it fails.
  EXPECT_EQ(table_->RevokeInterfaceFromGlobal(0), E_INVALIDARG);
  EXPECT_EQ(table_->GetInterfaceFromGlobal(0, IID_IUnknown, nullptr), E_POINTER);
}

// Dropping the test's only reference does not end the table: a second creation returns the same
// object, and the earlier registration is still there to revoke.
TEST_F(ComGlobalTable, IsOneTableThatOutlivesItsReferences) {
  CountedObject object;
  DWORD cookie = 0;
  ASSERT_EQ(table_->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
  IGlobalInterfaceTable* const first = table_.Get();
  table_ = nullptr;
  ComPtr<IGlobalInterfaceTable> again;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL,
                             IID_IGlobalInterfaceTable, again.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(again.Get(), first);
  EXPECT_EQ(again->RevokeInterfaceFromGlobal(cookie), S_OK);
  // The table refuses aggregation: it is shared by the whole process.
  CountedObject outer;
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, &outer, CLSCTX_ALL, IID_IUnknown, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
}

// Creating the table refuses what any activation refuses, and leaves the
// output cleared.
TEST_F(ComGlobalTable, CreationRefusals) {
  CountedObject outer;
  // iid refers to IID constants that outlive the array.
  const struct {
    const char* name;
    IUnknown* outer;
    DWORD clsctx;
    const IID& iid;
    HRESULT expected;
  } cases[] = {
      {"out of process", nullptr, CLSCTX_LOCAL_SERVER, IID_IGlobalInterfaceTable, REGDB_E_CLASSNOTREG},
      {"aggregated", &outer, CLSCTX_ALL, IID_IGlobalInterfaceTable, CLASS_E_NOAGGREGATION},
      {"interface it lacks", nullptr, CLSCTX_ALL, IID_IClassFactory, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, c.outer, c.clsctx, c.iid, &out), c.expected)
        << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  // A null output pointer is refused with E_POINTER.
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  // None of the refusals kept a reference to the outer object.
  EXPECT_EQ(outer.ForeignReferences(), 0u);
}

// An object whose last Release uses the table again must not deadlock it.
TEST_F(ComGlobalTable, ReleaseOnRevokeMayUseTheTable) {
  // Revoking reentrant gives back the table's last reference to it; its Release hook then revokes
  // other while the first revoke is still running.
  CountedObject reentrant;
  CountedObject other;
  DWORD reentrantCookie = 0;
  DWORD otherCookie = 0;
  ASSERT_EQ(table_->RegisterInterfaceInGlobal(&reentrant, IID_IUnknown, &reentrantCookie), S_OK);
  ASSERT_EQ(table_->RegisterInterfaceInGlobal(&other, IID_IUnknown, &otherCookie), S_OK);
  // E_FAIL stays only if the hook never ran.
  HRESULT nested = E_FAIL;
  reentrant.onLastForeignRelease = [&] { nested = table_->RevokeInterfaceFromGlobal(otherCookie); };
  EXPECT_EQ(table_->RevokeInterfaceFromGlobal(reentrantCookie), S_OK);
  EXPECT_EQ(nested, S_OK);
  // The nested revoke took effect, releasing other.
  EXPECT_EQ(other.ForeignReferences(), 0u);
}

}  // namespace
