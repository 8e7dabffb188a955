// Component categories: EnumClassesOfCategories over the registry and the
// IEnumCLSID it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "comrt_test_support.h"

namespace {

using namespace comrt_test;

// The two categories differ only in their last byte.
const CATID kListeners{0xCA7E0001, 0xAAAA, 0xBBBB, {0xCC, 0xCC, 0xDD, 0xDD, 0xEE, 0xEE, 0xFF, 0x01}};
const CATID kOthers{0xCA7E0002, 0xAAAA, 0xBBBB, {0xCC, 0xCC, 0xDD, 0xDD, 0xEE, 0xEE, 0xFF, 0x02}};

// n is added to the first field, so each n below 0x10000 gives a distinct class.
CLSID FakeClass(std::uint32_t n) {
  return CLSID{0xFACE0000u + n, 0x1000, 0x2000, {0x30, 0x00, 0x40, 0x00, 0x50, 0x00, 0x60, 0x00}};
}

// Creates only the key HKCR\CLSID\{class}\Implemented Categories\{category}; the key's presence is
// what places the class in the category.
void AddClassInCategory(REFCLSID clsid, REFGUID category) {
  CreateClassesRootKey(u"CLSID\\" + GuidText(clsid) + u"\\Implemented Categories\\" +
                       GuidText(category));
}

// Orders GUIDs by their bytes. The order means nothing in itself, but it lets a set of results be
// compared however the enumerator orders them.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using ClassSet = std::set<CLSID, GuidLess>;

// Members are destroyed in reverse order: catInfo_ is released while the thread is still in its
// apartment, and the apartment is left before the temporary registry goes.
class ComCategories : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.result(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL,
                               IID_ICatInformation, catInfo_.ReleaseAndGetVoidAddressOf()),
              S_OK);
  }

  // Zero required categories with nullptr means no requirement. A failure is reported with EXPECT
  // and gives back an empty pointer, so callers that go on to use it check it first.
  ComPtr<IEnumCLSID> Enumerate(ULONG count, const CATID* categories) {
    ComPtr<IEnumCLSID> classes;
    EXPECT_EQ(catInfo_->EnumClassesOfCategories(count, categories, 0, nullptr,
                                                classes.ReleaseAndGetAddressOf()),
              S_OK);
    return classes;
  }

  // Everything the enumerator still yields, one at a time.
  static ClassSet Drain(IEnumCLSID* classes) {
    // Next with a null fetched count is allowed only when one item is asked for; the loop stops at
    // S_FALSE, the end.
    ClassSet found;
    CLSID clsid{};
    while (classes->Next(1, &clsid, nullptr) == S_OK) found.insert(clsid);
    return found;
  }

  TempRegistry registry_;
  ApartmentScope apartment_{COINIT_MULTITHREADED};
  ComPtr<ICatInformation> catInfo_;
};

struct BatchCase {
  std::uint32_t classes;
  std::vector<std::pair<HRESULT, ULONG>> batches;  // Next(2) answers in order
};

TEST_F(ComCategories, ClassesComeInBatches) {
  // Next(2) over five classes answers 2 and 2 with S_OK, then 1 with S_FALSE because fewer came
  // than were asked, then 0 with S_FALSE.
  const BatchCase cases[] = {
      {0, {{S_FALSE, 0}, {S_FALSE, 0}}},
      {1, {{S_FALSE, 1}, {S_FALSE, 0}}},
      {4, {{S_OK, 2}, {S_OK, 2}, {S_FALSE, 0}}},
      {5, {{S_OK, 2}, {S_OK, 2}, {S_FALSE, 1}, {S_FALSE, 0}}},
  };
  for (const BatchCase& c : cases) {
    // Every case shares the test's registry, so the CLSID tree is cleared first and each case sees
    // only its own classes.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID");
    ClassSet expected;
    for (std::uint32_t i = 0; i < c.classes; ++i) {
      AddClassInCategory(FakeClass(i), kListeners);
      expected.insert(FakeClass(i));
    }
    // Classes that must not be listed: another category, no category.
    AddClassInCategory(FakeClass(100), kOthers);
    CreateClassesRootKey(u"CLSID\\" + GuidText(FakeClass(101)));

    const ComPtr<IEnumCLSID> classes = Enumerate(1, &kListeners);
    ASSERT_TRUE(classes);
    ClassSet found;
    for (const auto& [hr, count] : c.batches) {
      CLSID batch[2] = {};
      // 99 shows that Next writes the count even when nothing is left.
      ULONG fetched = 99;
      EXPECT_EQ(classes->Next(2, batch, &fetched), hr) << c.classes << " classes";
      EXPECT_EQ(fetched, count) << c.classes << " classes";
      // std::min keeps a count above the array's size from reading past it.
      found.insert(batch, batch + std::min<ULONG>(fetched, 2));
    }
    EXPECT_EQ(found, expected) << c.classes << " classes";
  }
}

TEST_F(ComCategories, ClassMatchesAnyOfTheCategoriesAsked) {
  AddClassInCategory(FakeClass(1), kListeners);
  AddClassInCategory(FakeClass(2), kOthers);
  AddClassInCategory(FakeClass(3), kListeners);
  AddClassInCategory(FakeClass(3), kOthers);
  CreateClassesRootKey(u"CLSID\\" + GuidText(FakeClass(4)));
  // A key under CLSID whose name is not a GUID is skipped; the enumeration does not fail.
  CreateClassesRootKey(u"CLSID\\not a class identifier\\Implemented Categories\\" +
                       GuidText(kListeners));

  const CATID both[] = {kListeners, kOthers};
  // Class 3 is in both categories; the set comparison ignores order and repeats.
  EXPECT_EQ(Drain(Enumerate(2, both).Get()),
            (ClassSet{FakeClass(1), FakeClass(2), FakeClass(3)}));
  EXPECT_EQ(Drain(Enumerate(1, &kOthers).Get()), (ClassSet{FakeClass(2), FakeClass(3)}));
  // -1: every registered class, whatever it implements.
  EXPECT_EQ(Drain(Enumerate(static_cast<ULONG>(-1), nullptr).Get()),
            (ClassSet{FakeClass(1), FakeClass(2), FakeClass(3), FakeClass(4)}));
}

// Class 1 lists kOthers as required, and it is still returned: with zero required categories
// asked, that key plays no part.
TEST_F(ComCategories, RequiredCategoriesAreNotConsidered) {
  AddClassInCategory(FakeClass(1), kListeners);
  CreateClassesRootKey(u"CLSID\\" + GuidText(FakeClass(1)) + u"\\Required Categories\\" +
                       GuidText(kOthers));
  ComPtr<IEnumCLSID> classes;
  ASSERT_EQ(catInfo_->EnumClassesOfCategories(1, &kListeners, 0, nullptr,
                                              classes.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(Drain(classes.Get()), ClassSet{FakeClass(1)});
}

TEST_F(ComCategories, RegisteredServerIsListedInItsCategory) {
  // The server's self-registration writes its class into CATID_KdTestServers in the temporary
  // registry.
  ASSERT_EQ(CallTestServer("DllRegisterServer"), S_OK);
  EXPECT_EQ(Drain(Enumerate(1, &CATID_KdTestServers).Get()), ClassSet{CLSID_KdTestServer});
}

TEST_F(ComCategories, EmptyRegistryGivesEmptyEnumeration) {
  const ComPtr<IEnumCLSID> classes = Enumerate(1, &kListeners);
  ASSERT_TRUE(classes);
  CLSID clsid{};
  ULONG fetched = 99;
  // With no classes at all the first Next already answers S_FALSE and zero fetched.
  EXPECT_EQ(classes->Next(1, &clsid, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

// The enumerator is made before class 2 is added, and it never yields class 2.
TEST_F(ComCategories, EnumerationIsASnapshot) {
  AddClassInCategory(FakeClass(1), kListeners);
  const ComPtr<IEnumCLSID> classes = Enumerate(1, &kListeners);
  AddClassInCategory(FakeClass(2), kListeners);
  EXPECT_EQ(Drain(classes.Get()), ClassSet{FakeClass(1)});
}

TEST_F(ComCategories, BadArgumentsAreRefused) {
  ComPtr<IEnumCLSID> classes;
  // A null output is refused with E_POINTER even though the other arguments are valid.
  EXPECT_EQ(catInfo_->EnumClassesOfCategories(1, &kListeners, 0, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(catInfo_->EnumClassesOfCategories(0, &kListeners, 0, nullptr,
                                              classes.ReleaseAndGetAddressOf()),
            E_INVALIDARG);
  EXPECT_EQ(catInfo_->EnumClassesOfCategories(1, nullptr, 0, nullptr,
                                              classes.ReleaseAndGetAddressOf()),
            E_INVALIDARG);
  // None of the refused calls left a non-null enumerator behind.
  EXPECT_FALSE(classes);
}

TEST_F(ComCategories, OtherMembersAreNotImplemented) {
  LPWSTR description = nullptr;
  void* enumerator = nullptr;
  // Every member of ICatInformation other than EnumClassesOfCategories answers E_NOTIMPL.
  EXPECT_EQ(catInfo_->EnumCategories(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(catInfo_->GetCategoryDesc(kListeners, 0, &description), E_NOTIMPL);
  EXPECT_EQ(catInfo_->IsClassOfCategories(FakeClass(1), 1, &kListeners, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(catInfo_->EnumImplCategoriesOfClass(FakeClass(1), &enumerator), E_NOTIMPL);
  EXPECT_EQ(catInfo_->EnumReqCategoriesOfClass(FakeClass(1), &enumerator), E_NOTIMPL);
  ComPtr<IGlobalInterfaceTable> notThere;
  // As asks the object through QueryInterface; the categories manager does not offer the global
  // table's interface.
  EXPECT_EQ(catInfo_.As(&notThere), E_NOINTERFACE);
}

// ---- The enumerator's contract --------------------------------------------

class ComClsidEnumeration : public ComCategories {
 protected:
  // Three classes, 0 to 2, all in kListeners.
  void SetUp() override {
    ComCategories::SetUp();
    for (std::uint32_t i = 0; i < 3; ++i) AddClassInCategory(FakeClass(i), kListeners);
    classes_ = Enumerate(1, &kListeners);
    ASSERT_TRUE(classes_);
  }
  ComPtr<IEnumCLSID> classes_;
};

TEST_F(ComClsidEnumeration, CountIsRequiredForMoreThanOne) {
  CLSID batch[2] = {};
  // Asking for two without a place for the count is refused, while one without a count goes
  // through.
  EXPECT_EQ(classes_->Next(2, batch, nullptr), E_INVALIDARG);
  EXPECT_EQ(classes_->Next(1, batch, nullptr), S_OK);
  ULONG fetched = 99;
  // A request for zero items succeeds and reports zero fetched.
  EXPECT_EQ(classes_->Next(0, batch, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
}

// With three classes: Skip(1) leaves two, and the clone yields the same two. After Reset, Skip(2)
// leaves one, a second Skip(2) finds only that one and answers S_FALSE, and Next then finds
// nothing.
TEST_F(ComClsidEnumeration, SkipResetAndCloneKeepTheirPlace) {
  EXPECT_EQ(classes_->Skip(1), S_OK);
  ComPtr<IEnumCLSID> clone;
  ASSERT_EQ(classes_->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  const ClassSet rest = Drain(classes_.Get());
  EXPECT_EQ(rest.size(), 2u);
  // The clone starts where the original was and moves on its own.
  EXPECT_EQ(Drain(clone.Get()), rest);
  EXPECT_EQ(classes_->Reset(), S_OK);
  EXPECT_EQ(classes_->Skip(2), S_OK);
  EXPECT_EQ(classes_->Skip(2), S_FALSE);
  CLSID clsid{};
  EXPECT_EQ(classes_->Next(1, &clsid, nullptr), S_FALSE);
  EXPECT_EQ(classes_->Reset(), S_OK);
  EXPECT_EQ(Drain(classes_.Get()).size(), 3u);
}

}  // namespace
