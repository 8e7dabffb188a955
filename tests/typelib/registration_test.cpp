// RegisterTypeLib, LoadRegTypeLib and UnRegisterTypeLib against a private
// registry file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/kernel.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "test_library.h"
#include "test_library_text.h"
#include "typelib_fixture.h"

namespace kd::test {
namespace {

// Key of the test library under HKEY_CLASSES_ROOT; every version and locale subkey these tests
// write or check hangs below it.
const std::u16string kLibKey = u"TypeLib\\" + GuidText(kTestLibId);
// Exact text expected in both ProxyStubClsid values of each Automation interface; it is compared
// as a string, so braces and letter case must match.
constexpr const char16_t* kPSOAInterface = u"{00020424-0000-0000-C000-000000000046}";

// Each test runs with the registry object that TypeLibTest::SetUp creates and TearDown releases,
// so keys written in one test do not reach the next.
class RegistrationTest : public TypeLibTest {
 protected:
  // The EXPECT only records a failure, so on error the caller goes on with a null library.
  ComPtr<ITypeLib> LoadModuleLibrary() {
    ComPtr<ITypeLib> library;
    EXPECT_EQ(LoadTypeLib(TestModulePath().c_str(), library.ReleaseAndGetAddressOf()), S_OK);
    return library;
  }

  // A small library whose name tells which registered file was loaded.
  std::u16string NamedLibraryFile(const std::string& name) {
    // Every file written here declares the same identifier as kTestLibId, at version 1.0. The
    // registry path that is chosen, not the file's own version, decides what loads, and only the
    // library name tells the files apart. Equal names overwrite the same file.
    return WriteFile(name + ".tlb", "typelib 1\nlibrary " + name +
                                        " {6E0B5A40-1C3D-4E7F-9A21-3B5C7D9E1F01} 1.0\n");
  }

  // Looks the library up by identifier, version and locale, checks the HRESULT, and returns the
  // loaded library's name, or an empty string when nothing was returned.
  static std::u16string LoadedName(HRESULT expected, WORD major, WORD minor, LCID lcid) {
    ComPtr<ITypeLib> library;
    EXPECT_EQ(LoadRegTypeLib(kTestLibId, major, minor, lcid, library.ReleaseAndGetAddressOf()),
              expected);
    // Index -1 asks GetDocumentation about the library itself rather than one of its types.
    return library ? DocumentationOf(library.Get(), -1).name : u"";
  }
};

TEST_F(RegistrationTest, RegisterWritesTheLibraryAndItsAutomationInterfaces) {
  const ComPtr<ITypeLib> library = LoadModuleLibrary();
  const std::u16string path = TestModulePath();
  // A non-null help directory is what makes the HELPDIR key appear.
  ASSERT_EQ(RegisterTypeLib(library.Get(), path.c_str(), u"/opt/kd/help"), S_OK);

  // Version 1.2 and locale 409 come from the library's own attributes, and the version key's
  // default value holds its help string.
  EXPECT_EQ(RegistryText(kLibKey + u"\\1.2"), u"Keldarion Test 1.2 Type Library");
  EXPECT_EQ(RegistryText(kLibKey + u"\\1.2\\409\\win32"), path);
  EXPECT_EQ(RegistryText(kLibKey + u"\\1.2\\FLAGS"), u"0");
  EXPECT_EQ(RegistryText(kLibKey + u"\\1.2\\HELPDIR"), u"/opt/kd/help");

  // Both interfaces marked oleautomation get an Interface key that points back to the library and
  // its version.
  for (const auto& [iid, name] : {std::pair{kITestRootId, u"ITestRoot"},
                                  std::pair{kITestChannelsId, u"ITestChannels"}}) {
    const std::u16string key = u"Interface\\" + GuidText(iid);
    // Labels any failure in this pass with the interface key, turned into narrow text so it can be
    // printed.
    SCOPED_TRACE(testing::PrintToString(kd::WideToAnsi(key)));
    EXPECT_EQ(RegistryText(key), name);
    EXPECT_EQ(RegistryText(key + u"\\ProxyStubClsid32"), kPSOAInterface);
    EXPECT_EQ(RegistryText(key + u"\\ProxyStubClsid"), kPSOAInterface);
    EXPECT_EQ(RegistryText(key + u"\\TypeLib"), GuidText(kTestLibId));
    EXPECT_EQ(RegistryText(key + u"\\TypeLib", u"Version"), u"1.2");
  }
  // Only interfaces are marshaled.
  EXPECT_FALSE(RegistryKeyExists(u"Interface\\" + GuidText(kTestDriverId)));
  EXPECT_FALSE(RegistryKeyExists(u"Interface\\" + GuidText(kTestErrorsId)));
}

// Key names are lowercase hex without leading zeros: version 10.11 becomes "a.b" and lcid 0x407
// becomes "407".
TEST_F(RegistrationTest, VersionAndLocaleKeysAreHexAndNameStandsInForMissingHelpString) {
  const std::u16string path = WriteFile(
      "hex.tlb",
      "typelib 1\nlibrary HexLib {6E0B5A40-1C3D-4E7F-9A21-3B5C7D9E1F01} 10.11 lcid=0x407 flags=2\n"
      "interface IPlain {6E0B5A60-0000-0000-0000-0000000000AA}\n");
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadTypeLib(path.c_str(), library.ReleaseAndGetAddressOf()), S_OK);
  // A null help directory is allowed; it leaves HELPDIR out.
  ASSERT_EQ(RegisterTypeLib(library.Get(), path.c_str(), nullptr), S_OK);

  // With no helpstring in the file, the library name becomes the version key's default value.
  EXPECT_EQ(RegistryText(kLibKey + u"\\a.b"), u"HexLib");
  EXPECT_EQ(RegistryText(kLibKey + u"\\a.b\\407\\win32"), path);
  EXPECT_EQ(RegistryText(kLibKey + u"\\a.b\\FLAGS"), u"2");
  EXPECT_FALSE(RegistryKeyExists(kLibKey + u"\\a.b\\HELPDIR"));
  // Not marked for Automation: left to its own proxy.
  EXPECT_FALSE(RegistryKeyExists(u"Interface\\{6E0B5A60-0000-0000-0000-0000000000AA}"));

  ComPtr<ITypeLib> found;
  // Decimal 10 and 11 find the "a.b" key, so the lookup reads the hex key names back.
  ASSERT_EQ(LoadRegTypeLib(kTestLibId, 10, 11, 0x407, found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(DocumentationOf(found.Get(), -1).name, u"HexLib");
}

TEST_F(RegistrationTest, LoadTypeLibExRegistersUnderTheFullPath) {
  const std::u16string path = WriteFile("KdTest.tlb", kTestLibraryText);
  ComPtr<ITypeLib> library;
  // With REGKIND_REGISTER, loading also registers, under the path that was given.
  ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, library.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(RegistryText(kLibKey + u"\\1.2\\409\\win32"), path);

  // Removing the only version and locale also removes the library key. The load with REGKIND_NONE
  // that follows must then leave that key absent.
  ASSERT_EQ(UnRegisterTypeLib(kTestLibId, 1, 2, 0x409, SYS_WIN32), S_OK);
  ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_FALSE(RegistryKeyExists(kLibKey));
}

TEST_F(RegistrationTest, LoadRegTypeLibChoosesVersionAndLocale) {
  struct Entry {
    const char16_t* version;
    const char16_t* locale;
    const char* library;  // the name of the file's library
  };
  struct Case {
    const char* what;
    std::vector<Entry> registered;
    WORD major, minor;
    LCID lcid;
    const char16_t* loaded;  // null: TYPE_E_LIBNOTREGISTERED
  };
  const Case cases[] = {
      {"exact version and locale", {{u"1.2", u"409", "Exact"}}, 1, 2, 0x409, u"Exact"},
      {"higher minor", {{u"1.2", u"409", "Higher"}}, 1, 1, 0x409, u"Higher"},
      {"exact version before a higher one",
       {{u"1.1", u"409", "Exact"}, {u"1.3", u"409", "Higher"}}, 1, 1, 0x409, u"Exact"},
      {"highest of the higher minors, in hex",
       {{u"1.3", u"409", "Three"}, {u"1.a", u"409", "Ten"}, {u"1.5", u"409", "Five"}}, 1, 2,
       0x409, u"Ten"},
      {"lower minor only", {{u"1.1", u"409", "Lower"}}, 1, 2, 0x409, nullptr},
      {"other major only", {{u"2.2", u"409", "Other"}}, 1, 2, 0x409, nullptr},
      {"exact locale first", {{u"1.2", u"0", "Neutral"}, {u"1.2", u"407", "German"}}, 1, 2, 0x407,
       u"German"},
      {"neutral locale", {{u"1.2", u"0", "Neutral"}, {u"1.2", u"409", "English"}}, 1, 2, 0x407,
       u"Neutral"},
      {"English last", {{u"1.2", u"409", "English"}}, 1, 2, 0x407, u"English"},
      {"no usable locale", {{u"1.2", u"407", "German"}}, 1, 2, 0x40C, nullptr},
      {"nothing registered", {}, 1, 2, 0x409, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the whole TypeLib tree so entries from the previous case take no part in this lookup.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, u"TypeLib");
    for (const Entry& entry : c.registered) {
      // The file name is the library name, so the returned name shows which registry entry won.
      WriteRegistryText(kLibKey + u"\\" + entry.version + u"\\" + entry.locale + u"\\win32",
                        NamedLibraryFile(entry.library));
    }
    // A null loaded value means the lookup must fail with TYPE_E_LIBNOTREGISTERED and return no
    // library.
    if (c.loaded) {
      EXPECT_EQ(LoadedName(S_OK, c.major, c.minor, c.lcid), c.loaded);
    } else {
      EXPECT_EQ(LoadedName(TYPE_E_LIBNOTREGISTERED, c.major, c.minor, c.lcid), u"");
    }
  }
}

TEST_F(RegistrationTest, LocaleKeyWithoutPathIsNotRegistered) {
  // The locale key exists but has no win32 subkey, which counts the same as not registered.
  WriteRegistryText(kLibKey + u"\\1.2\\409", u"");
  EXPECT_EQ(LoadedName(TYPE_E_LIBNOTREGISTERED, 1, 2, 0x409), u"");
}

TEST_F(RegistrationTest, RegisteredPathThatNoLongerLoads) {
  // The path is registered but the file was never written, so the error differs from not
  // registered.
  WriteRegistryText(kLibKey + u"\\1.2\\409\\win32", Wide((dir() / "gone.tlb").string()));
  EXPECT_EQ(LoadedName(TYPE_E_CANTLOADLIBRARY, 1, 2, 0x409), u"");
}

// What class information does: ask for an older minor version, neutral
// locale, and take the coclass by its class identifier.
TEST_F(RegistrationTest, CoclassFromTheRegisteredLibrary) {
  // The library registers as 1.2 with locale 409. Asking for 1.1 with LOCALE_NEUTRAL still finds
  // it through the higher-minor and English fallbacks.
  ASSERT_EQ(RegisterTypeLib(LoadModuleLibrary().Get(), TestModulePath().c_str(), nullptr), S_OK);
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(kTestLibId, 1, 1, LOCALE_NEUTRAL, library.ReleaseAndGetAddressOf()),
            S_OK);
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(library->GetTypeInfoOfGuid(kTestDriverId, coclass.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITypeInfo2> coclass2;
  ASSERT_EQ(coclass.As(&coclass2), S_OK);
  // Starts from TKIND_MAX so that a GetTypeKind that writes nothing cannot pass the check.
  TYPEKIND kind = TKIND_MAX;
  EXPECT_EQ(coclass2->GetTypeKind(&kind), S_OK);
  EXPECT_EQ(kind, TKIND_COCLASS);
}

TEST_F(RegistrationTest, ImportedBaseComesFromItsRegisteredLibrary) {
  ComPtr<ITypeLib> base;
  // Registering the base library first is what lets the test module's reference to IKdBase resolve
  // through the registry.
  ASSERT_EQ(LoadTypeLibEx(WriteFile("KdBase.tlb", kBaseLibraryText).c_str(), REGKIND_REGISTER,
                          base.ReleaseAndGetAddressOf()),
            S_OK);
  ComPtr<ITypeInfo> root;
  ASSERT_EQ(LoadModuleLibrary()->GetTypeInfoOfGuid(kITestRootId, root.ReleaseAndGetAddressOf()),
            S_OK);
  HREFTYPE href = 0;
  // Implemented type 0 of an interface is its base.
  ASSERT_EQ(root->GetRefTypeOfImplType(0, &href), S_OK);
  ComPtr<ITypeInfo> baseInfo;
  ASSERT_EQ(root->GetRefTypeInfo(href, baseInfo.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(TypeAttrOf(baseInfo.Get())->guid, kIKdBaseId);

  // Inherited members are found through the base.
  std::u16string initialize = u"initialize", option = u"OptionString";
  // The first name is a member, matched without regard to case. Later names are that member's
  // parameters, so OptionString gets its position 3 after ResourceName 0, IdQuery 1 and Reset 2.
  LPOLESTR names[] = {initialize.data(), option.data()};
  MEMBERID ids[2] = {};
  EXPECT_EQ(root->GetIDsOfNames(names, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 0x60010000);
  EXPECT_EQ(ids[1], 3);
  // Close is a member of the base alone, reached through ITestRoot's documentation.
  EXPECT_EQ(DocumentationOf(root.Get(), 0x60010001).name, u"Close");
}

// The standard OLE library is there in a registry that holds nothing, as
// on any Windows system: a base imported from it is found, and so are the
// members it brings.
TEST_F(RegistrationTest, TheStandardOleLibraryIsAlwaysRegistered) {
  ComPtr<ITypeLib> stdole;
  // Succeeds with no TypeLib key at all, as the last check of this test shows.
  ASSERT_EQ(LoadRegTypeLib(kStdOleLibId, 2, 0, LOCALE_NEUTRAL, stdole.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(DocumentationOf(stdole.Get(), -1).name, u"stdole");
  ASSERT_EQ(stdole->GetTypeInfoCount(), 2u);
  ComPtr<ITypeInfo> unknown, dispatch;
  ASSERT_EQ(stdole->GetTypeInfoOfGuid(IID_IUnknown, unknown.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(stdole->GetTypeInfoOfGuid(IID_IDispatch, dispatch.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(TypeAttrOf(unknown.Get())->cFuncs, 3);
  // IUnknown fills 3 slots; IDispatch adds 4 functions to them for 7, so its function at index 3
  // sits at slot 3 + 3 = 6.
  EXPECT_EQ(TypeAttrOf(unknown.Get())->cbSizeVft, 3 * sizeof(void*));
  EXPECT_EQ(TypeAttrOf(dispatch.Get())->cFuncs, 4);
  EXPECT_EQ(TypeAttrOf(dispatch.Get())->cbSizeVft, 7 * sizeof(void*));
  EXPECT_EQ(FuncDescOf(dispatch.Get(), 3)->oVft, static_cast<SHORT>(6 * sizeof(void*)));
  EXPECT_EQ(DocumentationOf(dispatch.Get(), 0x60000001).name, u"AddRef");
  // Only 2.0 is available: 2.1 asks for a higher minor, and 1.0 and 3.0 ask for other majors.
  for (const auto& [major, minor] : {std::pair<WORD, WORD>{2, 1}, {1, 0}, {3, 0}}) {
    ComPtr<ITypeLib> other;
    EXPECT_EQ(LoadRegTypeLib(kStdOleLibId, major, minor, LOCALE_NEUTRAL, other.ReleaseAndGetAddressOf()),
              TYPE_E_LIBNOTREGISTERED);
  }

  // The test library's channel collection derives from IUnknown.
  ComPtr<ITypeInfo> channels;
  ASSERT_EQ(LoadModuleLibrary()->GetTypeInfoOfGuid(kITestChannelsId, channels.ReleaseAndGetAddressOf()), S_OK);
  HREFTYPE href = 0;
  ASSERT_EQ(channels->GetRefTypeOfImplType(0, &href), S_OK);
  ComPtr<ITypeInfo> base;
  ASSERT_EQ(channels->GetRefTypeInfo(href, base.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(TypeAttrOf(base.Get())->guid, IID_IUnknown);
  // QueryInterface comes from the IUnknown base, not from ITestChannels itself.
  EXPECT_EQ(DocumentationOf(channels.Get(), 0x60000000).name, u"QueryInterface");
  // Resolving the standard library wrote nothing into the registry.
  EXPECT_FALSE(RegistryKeyExists(u"TypeLib"));
}

// A library whose interface is its own imported base: looking a name up
// must end rather than recurse through the registry for ever.
TEST_F(RegistrationTest, BaseThatImportsItselfEndsTheLookup) {
  // The import names this file's own identifier and version, and ILoop's base is ILoop itself.
  const std::u16string path = WriteFile(
      "loop.tlb",
      "typelib 1\nlibrary Loop {6E0B5A40-1C3D-4E7F-9A21-3B5C7D9E1F01} 1.0\n"
      "import \"loop.tlb\" {6E0B5A40-1C3D-4E7F-9A21-3B5C7D9E1F01} 1.0\n"
      "interface ILoop {6E0B5A60-0000-0000-0000-0000000000BB} flags=oleautomation "
      "base=0:ILoop:{6E0B5A60-0000-0000-0000-0000000000BB} baseslots=3\n");
  ComPtr<ITypeLib> library;
  // Registering makes the import resolve to this same file, which closes the loop.
  ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, library.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITypeInfo> loop;
  ASSERT_EQ(library->GetTypeInfo(0, loop.ReleaseAndGetAddressOf()), S_OK);
  std::u16string missing = u"Missing";
  LPOLESTR names[] = {missing.data()};
  MEMBERID id = 0;
  // A failed lookup must return DISP_E_UNKNOWNNAME and set the id to MEMBERID_NIL.
  EXPECT_EQ(loop->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, MEMBERID_NIL);
}

TEST_F(RegistrationTest, UnregisterRemovesOnlyThisVersionAndLocale) {
  ASSERT_EQ(RegisterTypeLib(LoadModuleLibrary().Get(), TestModulePath().c_str(), u"/help"), S_OK);
  // Two more entries are written by hand: locale 407 under 1.2, and a neutral 1.0.
  WriteRegistryText(kLibKey + u"\\1.2\\407\\win32", TestModulePath());
  WriteRegistryText(kLibKey + u"\\1.0\\0\\win32", TestModulePath());
  // Another library registered the channels interface since.
  const std::u16string channels = u"Interface\\" + GuidText(kITestChannelsId);
  // The channels interface now points to the base library, so unregistering the test library must
  // leave that key alone.
  WriteRegistryText(channels + u"\\TypeLib", GuidText(kBaseLibId));

  // Only the 409 locale key goes; the 1.2 key and its FLAGS stay because locale 407 is still
  // there, while ITestRoot's Interface key is removed.
  ASSERT_EQ(UnRegisterTypeLib(kTestLibId, 1, 2, 0x409, SYS_WIN32), S_OK);
  EXPECT_FALSE(RegistryKeyExists(kLibKey + u"\\1.2\\409"));
  EXPECT_EQ(RegistryText(kLibKey + u"\\1.2\\407\\win32"), TestModulePath());
  EXPECT_TRUE(RegistryKeyExists(kLibKey + u"\\1.2\\FLAGS"));
  EXPECT_FALSE(RegistryKeyExists(u"Interface\\" + GuidText(kITestRootId)));
  EXPECT_TRUE(RegistryKeyExists(channels));

  // Removing the last locale of 1.2 removes the whole version key.
  ASSERT_EQ(UnRegisterTypeLib(kTestLibId, 1, 2, 0x407, SYS_WIN32), S_OK);
  EXPECT_FALSE(RegistryKeyExists(kLibKey + u"\\1.2"));
  EXPECT_TRUE(RegistryKeyExists(kLibKey + u"\\1.0"));

  // Removing the last version removes the library key, but the TypeLib parent stays.
  ASSERT_EQ(UnRegisterTypeLib(kTestLibId, 1, 0, 0, SYS_WIN32), S_OK);
  EXPECT_FALSE(RegistryKeyExists(kLibKey));
  EXPECT_TRUE(RegistryKeyExists(u"TypeLib"));
}

TEST_F(RegistrationTest, UnregisterWhatIsNotRegistered) {
  // Nothing is registered yet, so unregistering fails with TYPE_E_REGISTRYACCESS.
  EXPECT_EQ(UnRegisterTypeLib(kTestLibId, 1, 2, 0x409, SYS_WIN32), TYPE_E_REGISTRYACCESS);
  ASSERT_EQ(RegisterTypeLib(LoadModuleLibrary().Get(), TestModulePath().c_str(), nullptr), S_OK);
  // A syskind or locale other than the registered win32 and 409 fails the same way and leaves the
  // entry in place.
  EXPECT_EQ(UnRegisterTypeLib(kTestLibId, 1, 2, 0x409, SYS_WIN64), TYPE_E_REGISTRYACCESS);
  EXPECT_EQ(UnRegisterTypeLib(kTestLibId, 1, 2, 0x407, SYS_WIN32), TYPE_E_REGISTRYACCESS);
  EXPECT_TRUE(RegistryKeyExists(kLibKey + u"\\1.2\\409\\win32"));
}

TEST_F(RegistrationTest, RegisterRefusesMissingArguments) {
  // A null library, path or output pointer is refused with E_INVALIDARG.
  EXPECT_EQ(RegisterTypeLib(nullptr, u"/x", nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterTypeLib(LoadModuleLibrary().Get(), nullptr, nullptr), E_INVALIDARG);
  ComPtr<ITypeLib> library;
  EXPECT_EQ(LoadRegTypeLib(kTestLibId, 1, 2, 0x409, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace kd::test
