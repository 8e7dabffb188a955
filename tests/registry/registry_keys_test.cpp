// Keys: creating, opening, deleting, enumerating, and handles.
#include <set>

#include "registry_fixture.h"

namespace kd::test {
namespace {

using RegistryKeys = RegistryTest;
using Names = std::vector<std::u16string>;

// ScopedKey::out closes any handle already held, so one ScopedKey can be reused across calls
// without leaking. The disposition is optional.
LONG Create(HKEY parent, const char16_t* path, ScopedKey& key, DWORD* disposition = nullptr) {
  return RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                         nullptr, key.out(), disposition);
}

// Opens with read access only.
LONG Open(HKEY parent, const char16_t* path, ScopedKey& key) {
  return RegOpenKeyExW(parent, path, 0, KEY_READ, key.out());
}

TEST_F(RegistryKeys, CreateMakesIntermediateKeysAndReportsDisposition) {
  ScopedKey key;
  DWORD disposition = 0;
  // None of A, A\B or A\B\C exist yet, so one call creates all three.
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"A\\B\\C", key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"A\\B"));
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"A\\B\\C", key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Only the named key counts, not the parents made on the way.
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"A\\B", key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Relative to an open key.
  ScopedKey child;
  // key now holds A\B from the last Create, so D is made under it.
  ASSERT_EQ(Create(key.get(), u"D", child, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"A\\B\\D"));
}

TEST_F(RegistryKeys, RootsAreSeparateTrees) {
  MakeKey(HKEY_CLASSES_ROOT, u"CLSID");
  // Each root is its own tree. HKLM\SOFTWARE\Classes is not an alias of HKEY_CLASSES_ROOT here.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"CLSID"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"CLSID"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID"));
}

TEST_F(RegistryKeys, OpenOfAMissingKeyFails) {
  ScopedKey key;
  // raw starts non-null so the test can see that a failed open writes nullptr.
  HKEY raw = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Missing", 0, KEY_READ, &raw), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(raw, nullptr);
  MakeKey(HKEY_CURRENT_USER, u"Present");
  // Fails even though the parent exists, because the last component is missing.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Present\\Missing", key), ERROR_FILE_NOT_FOUND);
  // No subkey: a new handle to the same key.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Present", key), ERROR_SUCCESS);
  ScopedKey same;
  // A null subkey opens the same key but returns a distinct handle.
  ASSERT_EQ(Open(key.get(), nullptr, same), ERROR_SUCCESS);
  EXPECT_NE(same.get(), key.get());
}

TEST_F(RegistryKeys, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  MakeKey(HKEY_CURRENT_USER, u"Software\\Keldarion");
  // The upper-case spelling resolves to the existing keys, and Sub is created beneath them.
  MakeKey(HKEY_CURRENT_USER, u"SOFTWARE\\KELDARION\\Sub");
  MakeKey(HKEY_CURRENT_USER, u"software\\Other");
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"sOfTwArE\\keldarion\\SUB"));
  // Three spellings of Software still give one subkey, named as first created.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), Names{u"Software"});
  ScopedKey software;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software", software), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(software.get()), (Names{u"Keldarion", u"Other"}));
}

TEST_F(RegistryKeys, RefusesMalformedPaths) {
  ScopedKey key;
  const std::u16string tooLong(256, u'k');
  const std::u16string longest(255, u'k');
  // A leading backslash, an empty component, a lone backslash and a 256-unit name are all
  // rejected, by create and by open alike.
  for (const char16_t* path : {u"\\Leading", u"A\\\\B", u"\\", tooLong.c_str()}) {
    // Labels each failure with the path's length, so the failing iteration can be identified.
    SCOPED_TRACE(testing::PrintToString(std::u16string(path).size()));
    EXPECT_EQ(Create(HKEY_CURRENT_USER, path, key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, path, key), ERROR_INVALID_PARAMETER);
  }
  // The rejected creates left nothing behind.
  EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER), Names{});
  // 255 units is the longest accepted component.
  EXPECT_EQ(Create(HKEY_CURRENT_USER, longest.c_str(), key), ERROR_SUCCESS);
  // A trailing backslash is accepted and dropped.
  EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Trailing\\", key), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Trailing"));
}

TEST_F(RegistryKeys, EnumeratesInCaseInsensitiveOrder) {
  // "B" names the same key as "b", so the list holds five keys, with b keeping its first spelling.
  for (const char16_t* name : {u"b", u"A", u"c", u"a1", u"B", u"_x"}) {
    ScopedKey key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, (std::u16string(u"List\\") + name).c_str(), key),
              ERROR_SUCCESS);
  }
  ScopedKey list;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"List", list), ERROR_SUCCESS);
  // "_x" comes first, as it does when names are compared in lower case ('_' is below 'a'). "A"
  // precedes "a1" as its prefix.
  EXPECT_EQ(SubkeyNames(list.get()), (Names{u"_x", u"A", u"a1", u"b", u"c"}));

  // The '#' fill shows which units a call writes.
  char16_t name[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  DWORD length = 2;  // "a1" needs 3 with the terminator
  // A buffer too small for index 2 gives ERROR_MORE_DATA and writes nothing.
  EXPECT_EQ(RegEnumKeyExW(list.get(), 2, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(name[0], u'#');
  length = 3;
  char16_t cls[4] = {u'#'};
  DWORD clsLength = 4;
  ASSERT_EQ(RegEnumKeyExW(list.get(), 2, name, &length, nullptr, cls, &clsLength, nullptr),
            ERROR_SUCCESS);
  // On success the length excludes the terminator: 2 for "a1".
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(std::u16string(name), u"a1");
  // Only the three units that were allowed are written; name[3] keeps its fill.
  EXPECT_EQ(name[3], u'#');
  // Keys carry no class, so the class comes back empty but terminated.
  EXPECT_EQ(clsLength, 0u);
  EXPECT_EQ(cls[0], u'\0');
  length = 8;
  // Index 5 is one past the last of the five keys.
  EXPECT_EQ(RegEnumKeyExW(list.get(), 5, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  // A null name buffer is refused rather than treated as a size query.
  EXPECT_EQ(RegEnumKeyExW(list.get(), 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeys, DeleteKeyRefusesKeysWithSubkeys) {
  MakeKey(HKEY_CLASSES_ROOT, u"Parent\\Child");
  // A key with subkeys is refused with ERROR_ACCESS_DENIED, and the subkey is kept.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Parent"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"Parent\\Child"));
  // Delete paths match case-insensitively, like lookups.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"PARENT\\child"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Parent\\Child"));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Parent\\Child"), ERROR_FILE_NOT_FOUND);
  // Values do not stop a delete.
  ASSERT_EQ(SetStringAt(HKEY_CLASSES_ROOT, u"Parent", u"v", u"x"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Parent"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Parent"));
  // A null subkey name is refused. An empty one refers to the key itself, shown next for a root.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED);  // a root stays
}

TEST_F(RegistryKeys, DeleteKeyWithEmptyNameDeletesTheOpenKey) {
  ScopedKey key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Gone", key), ERROR_SUCCESS);
  // An empty subkey deletes the key that the handle itself names.
  EXPECT_EQ(RegDeleteKeyW(key.get(), u""), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Gone"));
}

TEST_F(RegistryKeys, DeleteTreeRemovesASubtree) {
  MakeKey(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32");
  MakeKey(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\ProgID");
  MakeKey(HKEY_CLASSES_ROOT, u"CLSID\\{2}");
  ASSERT_EQ(SetStringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1}", nullptr, u"x"), ERROR_SUCCESS);
  // Subkeys and the default value do not stop the delete. The path matches case-insensitively, and
  // the sibling {2} stays.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"clsid\\{1}"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{1}"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{2}"));
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{1}"), ERROR_FILE_NOT_FOUND);
  // A missing intermediate key also gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Nowhere\\{1}"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeys, DeleteTreeWithoutSubkeyEmptiesTheKeyButKeepsIt) {
  MakeKey(HKEY_CURRENT_USER, u"Box\\Inner\\Deeper");
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Box", u"v", u"x"), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Box", nullptr, u"default"), ERROR_SUCCESS);
  ScopedKey box;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Box", box), ERROR_SUCCESS);
  // A null subkey removes every subkey and value, the default value included, but keeps the key
  // and its handle usable.
  EXPECT_EQ(RegDeleteTreeW(box.get(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Box"));
  EXPECT_EQ(SubkeyNames(box.get()), Names{});
  EXPECT_EQ(RegQueryValueExW(box.get(), u"v", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  // A null value name refers to the default value.
  EXPECT_EQ(RegQueryValueExW(box.get(), nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(box.get(), nullptr), ERROR_SUCCESS);  // already empty
}

TEST_F(RegistryKeys, HandlesToDeletedKeysReportKeyDeleted) {
  ScopedKey key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Doomed", key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Doomed"), ERROR_SUCCESS);
  ScopedKey other;
  char16_t name[8];
  DWORD length = 8;
  // The handle outlives its deleted key, and every operation through it reports ERROR_KEY_DELETED.
  EXPECT_EQ(SetString(key.get(), u"v", u"x"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(key.get(), u"v", nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKeyExW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(Create(key.get(), u"Child", other), ERROR_KEY_DELETED);
  EXPECT_EQ(Open(key.get(), nullptr, other), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteValueW(key.get(), u"v"), ERROR_KEY_DELETED);
  // The failed create through the stale handle did not recreate anything.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Doomed\\Child"));
  // release keeps ScopedKey from closing the handle a second time. Closing a handle to a deleted
  // key still succeeds.
  EXPECT_EQ(RegCloseKey(key.release()), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, CloseAcceptsRootsAndRefusesUnknownHandles) {
  // Closing a predefined root succeeds and leaves it usable, as the next call shows.
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  MakeKey(HKEY_CLASSES_ROOT, u"StillUsable");  // a closed root still works
  // Values that are not open handles, null included, are refused.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"StillUsable", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Once closed, a handle is refused by close and by every other call.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetString(key, u"v", u"x"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  ScopedKey other;
  EXPECT_EQ(Open(key, nullptr, other), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegDeleteTreeW(key, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryKeys, NeverHandsOutAClosedHandleAgain) {
  MakeKey(HKEY_CURRENT_USER, u"K");
  std::set<HKEY> seen;
  for (int i = 0; i < 1000; ++i) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &key), ERROR_SUCCESS);
    // Across 1000 open and close cycles, each insert must add a new value, so a closed handle's
    // value is never returned again.
    EXPECT_TRUE(seen.insert(key).second);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }
}

}  // namespace
}  // namespace kd::test
