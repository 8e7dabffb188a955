// LoadTypeLib from the module that publishes a description and from the
// equivalent description file: both must serve the same type information.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "test_library.h"
#include "test_library_text.h"
#include "tests/support/fifo_guard.h"
#include "typelib_fixture.h"

namespace kd::test {
namespace {

// Each LoadedLibraryTest runs once per source, and every expectation must hold for both.
enum class Source { Module, DescriptionFile };

class LoadedLibraryTest : public TypeLibTest, public ::testing::WithParamInterface<Source> {
 protected:
  void SetUp() override {
    TypeLibTest::SetUp();
    // The module is loaded by its path. For the other source, the description text is first
    // written to a file.
    const std::u16string path = GetParam() == Source::Module
                                    ? TestModulePath()
                                    : WriteFile("KdTest.tlb", kTestLibraryText);
    ASSERT_EQ(LoadTypeLib(path.c_str(), library_.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(library_);
  }

  // Uses EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
  // value. On failure it returns an empty pointer.
  ComPtr<ITypeInfo> Info(UINT index) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(library_->GetTypeInfo(index, info.ReleaseAndGetAddressOf()), S_OK);
    return info;
  }

  ComPtr<ITypeLib> library_;
};

// Indexes of the four types, in the order the description lists them.
constexpr UINT kEnum = 0, kRoot = 1, kChannels = 2, kDriver = 3;
// One vtable slot in bytes, used to turn slot counts into byte offsets: 4 on 32-bit builds and 8
// on 64-bit builds.
constexpr SHORT kPtr = sizeof(void*);

TEST_P(LoadedLibraryTest, LibraryAttributesAndDocumentation) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, kTestLibId);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 2);
  EXPECT_EQ(attr->wLibFlags, 0);
  library_->ReleaseTLibAttr(attr);

  // Index -1 asks for the library's own documentation rather than a type's.
  const Documentation doc = DocumentationOf(library_.Get(), -1);
  EXPECT_EQ(doc.name, u"KdTestLib");
  EXPECT_EQ(doc.doc, u"Keldarion Test 1.2 Type Library");
  EXPECT_EQ(doc.context, 1u);
  EXPECT_EQ(doc.helpFile, u"KdTest.chm");
}

TEST_P(LoadedLibraryTest, TypesInTheDescriptionsOrder) {
  struct Row {
    const char16_t* name;
    TYPEKIND kind;
    GUID guid;
    DWORD context;
  };
  const Row rows[] = {
      {u"TestErrorCodesEnum", TKIND_ENUM, kTestErrorsId, 3},
      {u"ITestRoot", TKIND_INTERFACE, kITestRootId, 2},
      {u"ITestChannels", TKIND_INTERFACE, kITestChannelsId, 6},
      {u"TestDriver", TKIND_COCLASS, kTestDriverId, 4},
  };
  // The library holds exactly these four types, no more.
  ASSERT_EQ(library_->GetTypeInfoCount(), std::size(rows));
  for (UINT i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    TYPEKIND kind = TKIND_MAX;
    EXPECT_EQ(library_->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, rows[i].kind);
    const Documentation doc = DocumentationOf(library_.Get(), static_cast<INT>(i));
    EXPECT_EQ(doc.name, rows[i].name);
    EXPECT_EQ(doc.context, rows[i].context);
    ComPtr<ITypeInfo> byGuid;
    // Looking a type up by GUID gives the same object as looking it up by index, not merely an
    // equal one.
    ASSERT_EQ(library_->GetTypeInfoOfGuid(rows[i].guid, byGuid.ReleaseAndGetAddressOf()), S_OK);
    // The library hands out one type info per type.
    EXPECT_EQ(byGuid.Get(), Info(i).Get());
  }
}

TEST_P(LoadedLibraryTest, TypeAttributes) {
  struct Row {
    UINT index;
    TYPEKIND kind;
    WORD cFuncs, cVars, cImplTypes, cbSizeVft, flags;
  };
  // ITestChannels has three inherited slots before its four members, giving 7. ITestRoot has nine
  // before its one member, giving 10. The coclass lists three implemented interfaces.
  const Row rows[] = {
      {kEnum, TKIND_ENUM, 0, 3, 0, 0, 0},
      // Nine slots of the imported base, then Channels.
      {kRoot, TKIND_INTERFACE, 1, 0, 1, 10 * kPtr, TYPEFLAG_FOLEAUTOMATION},
      {kChannels, TKIND_INTERFACE, 4, 0, 1, 7 * kPtr, TYPEFLAG_FOLEAUTOMATION},
      {kDriver, TKIND_COCLASS, 0, 0, 3, 0, TYPEFLAG_FCANCREATE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    const ComPtr<ITypeInfo> info = Info(row.index);
    const HandedTypeAttr attr = TypeAttrOf(info.Get());
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->typekind, row.kind);
    EXPECT_EQ(attr->cFuncs, row.cFuncs);
    EXPECT_EQ(attr->cVars, row.cVars);
    EXPECT_EQ(attr->cImplTypes, row.cImplTypes);
    EXPECT_EQ(attr->cbSizeVft, row.cbSizeVft);
    EXPECT_EQ(attr->wTypeFlags, row.flags);
    EXPECT_EQ(attr->lcid, 0x409u);
    EXPECT_EQ(attr->memidConstructor, MEMBERID_NIL);

    // The ITypeInfo2 getters must agree with the TYPEATTR.
    ComPtr<ITypeInfo2> info2;
    ASSERT_EQ(info.As(&info2), S_OK);
    TYPEKIND kind = TKIND_MAX;
    ULONG flags = 0xFFFF;
    EXPECT_EQ(info2->GetTypeKind(&kind), S_OK);
    EXPECT_EQ(info2->GetTypeFlags(&flags), S_OK);
    EXPECT_EQ(kind, row.kind);
    EXPECT_EQ(flags, row.flags);
  }
}

// The chain of VT_PTR descriptions down to the base type.
std::vector<VARTYPE> Chain(const TYPEDESC& desc) {
  std::vector<VARTYPE> chain;
  for (const TYPEDESC* t = &desc;; t = t->lptdesc) {
    chain.push_back(t->vt);
    if (t->vt != VT_PTR) break;
  }
  return chain;
}

// Follows lptdesc past every VT_PTR to the type a parameter finally points at.
const TYPEDESC& Innermost(const TYPEDESC& desc) {
  const TYPEDESC* t = &desc;
  while (t->vt == VT_PTR) t = t->lptdesc;
  return *t;
}

TEST_P(LoadedLibraryTest, FunctionDescriptions) {
  struct Param {
    USHORT flags;
    std::vector<VARTYPE> chain;
  };
  struct Row {
    UINT type, index;
    MEMBERID memid;
    INVOKEKIND invkind;
    SHORT slot;
    std::vector<Param> params;
  };
  // Root's one member sits in slot 9, after the nine inherited slots. Channels' members fill slots
  // 3 to 6 in order. Every return type is HRESULT.
  const std::vector<Row> rows = {
      {kRoot, 0, 0x60020000, INVOKE_PROPERTYGET, 9,
       {{PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, {VT_PTR, VT_PTR, VT_USERDEFINED}}}},
      {kChannels, 0, 0x60010000, INVOKE_PROPERTYGET, 3,
       {{PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, {VT_PTR, VT_I4}}}},
      {kChannels, 1, 0x60010001, INVOKE_PROPERTYGET, 4,
       {{PARAMFLAG_FIN, {VT_BSTR}}, {PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, {VT_PTR, VT_UNKNOWN}}}},
      {kChannels, 2, 0x60010002, INVOKE_PROPERTYGET, 5,
       {{PARAMFLAG_FIN, {VT_I4}}, {PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, {VT_PTR, VT_BSTR}}}},
      {kChannels, 3, 0x60010003, INVOKE_FUNC, 6,
       {{PARAMFLAG_FIN | PARAMFLAG_FOUT, {VT_PTR, VT_R8}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.memid);
    const ComPtr<ITypeInfo> info = Info(row.type);
    const HandedFuncDesc func = FuncDescOf(info.Get(), row.index);
    ASSERT_TRUE(func);
    EXPECT_EQ(func->memid, row.memid);
    EXPECT_EQ(func->invkind, row.invkind);
    EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(func->callconv, CC_STDCALL);
    // oVft is a byte offset, so slot 4 on a 64-bit build is 32.
    EXPECT_EQ(func->oVft, row.slot * kPtr);
    EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_HRESULT);
    ASSERT_EQ(func->cParams, static_cast<SHORT>(row.params.size()));
    for (std::size_t p = 0; p < row.params.size(); ++p) {
      const ELEMDESC& param = func->lprgelemdescParam[p];
      EXPECT_EQ(param.paramdesc.wParamFlags, row.params[p].flags);
      EXPECT_EQ(Chain(param.tdesc), row.params[p].chain);
    }
  }
}

TEST_P(LoadedLibraryTest, UserDefinedParameterTypeLeadsToItsTypeInfo) {
  const ComPtr<ITypeInfo> root = Info(kRoot);
  const HandedFuncDesc func = FuncDescOf(root.Get(), 0);
  ASSERT_TRUE(func);
  const TYPEDESC& target = Innermost(func->lprgelemdescParam[0].tdesc);
  ASSERT_EQ(target.vt, VT_USERDEFINED);
  ComPtr<ITypeInfo> referenced;
  // The VT_USERDEFINED reference leads back to the ITestChannels type info in the same library.
  ASSERT_EQ(root->GetRefTypeInfo(target.hreftype, referenced.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(referenced.Get(), Info(kChannels).Get());
}

TEST_P(LoadedLibraryTest, EnumerationConstants) {
  const ComPtr<ITypeInfo> info = Info(kEnum);
  const std::pair<const char16_t*, LONG> constants[] = {
      {u"E_TEST_IO_GENERAL", KD_HR(0x80044214)},
      {u"E_TEST_IO_TIMEOUT", KD_HR(0x80044215)},
      {u"E_TEST_SMALL", -7},
  };
  for (UINT i = 0; i < std::size(constants); ++i) {
    SCOPED_TRACE(i);
    VARDESC* var = nullptr;
    ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
    // HandedVarDesc gives the VARDESC back to info when it goes out of scope.
    const HandedVarDesc held(info.Get(), var);
    EXPECT_EQ(var->varkind, VAR_CONST);
    ASSERT_NE(var->lpvarValue, nullptr);
    EXPECT_EQ(var->lpvarValue->vt, VT_I4);
    EXPECT_EQ(var->lpvarValue->lVal, constants[i].second);

    BSTR name = nullptr;
    UINT count = 0;
    ASSERT_EQ(info->GetNames(var->memid, &name, 1, &count), S_OK);
    // Attach takes ownership, so the BSTR is freed along with held_name.
    const BStr held_name = BStr::Attach(name);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(held_name.View(), constants[i].first);

    std::u16string lower(constants[i].first);
    // Lowering only ASCII letters is enough here because the constant names are ASCII. Lookup by
    // name must ignore case.
    for (char16_t& c : lower) c = (c >= u'A' && c <= u'Z') ? c + 32 : c;
    LPOLESTR names[] = {lower.data()};
    MEMBERID memid = 0;
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &memid), S_OK);
    EXPECT_EQ(memid, var->memid);
  }
  VARDESC* var = nullptr;
  // Index 3 is past the three constants, and an interface has no variables at all.
  EXPECT_EQ(info->GetVarDesc(3, &var), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(Info(kChannels)->GetVarDesc(0, &var), TYPE_E_ELEMENTNOTFOUND);
}

TEST_P(LoadedLibraryTest, MemberNamesAndParameterNames) {
  const ComPtr<ITypeInfo> info = Info(kChannels);
  std::array<BSTR, 4> names{};
  UINT count = 0;
  // The member's name comes first, then its parameters' names. Three come back, although four were
  // allowed.
  ASSERT_EQ(info->GetNames(0x60010002, names.data(), 4, &count), S_OK);
  ASSERT_EQ(count, 3u);
  const BStr member = BStr::Attach(names[0]), index = BStr::Attach(names[1]),
             val = BStr::Attach(names[2]);
  EXPECT_EQ(member.View(), u"Name");
  EXPECT_EQ(index.View(), u"Index");
  EXPECT_EQ(val.View(), u"Val");

  // Asking for one name returns only the member's name. It is freed by hand because it is not
  // attached.
  ASSERT_EQ(info->GetNames(0x60010002, names.data(), 1, &count), S_OK);
  EXPECT_EQ(count, 1u);
  SysFreeString(names[0]);
  EXPECT_EQ(info->GetNames(0x60019999, names.data(), 4, &count), TYPE_E_ELEMENTNOTFOUND);
}

TEST_P(LoadedLibraryTest, IdsOfNames) {
  struct Row {
    std::vector<std::u16string> names;
    HRESULT result;
    std::vector<MEMBERID> ids;
  };
  // Parameter ids are their positions, 0 and 1, and names match in any case. An unknown member
  // leaves every id MEMBERID_NIL. An unknown parameter fails only its own slot.
  const Row rows[] = {
      {{u"count"}, S_OK, {0x60010000}},
      {{u"NAME", u"index", u"Val"}, S_OK, {0x60010002, 0, 1}},
      {{u"Name", u"Bogus"}, DISP_E_UNKNOWNNAME, {0x60010002, MEMBERID_NIL}},
      {{u"Nothing", u"Index"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL, MEMBERID_NIL}},
  };
  const ComPtr<ITypeInfo> info = Info(kChannels);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.ids));
    std::vector<std::u16string> names = row.names;
    std::vector<LPOLESTR> pointers;
    for (std::u16string& name : names) pointers.push_back(name.data());
    // Prefilled with 12345, so any slot the call leaves unwritten would show up.
    std::vector<MEMBERID> ids(names.size(), 12345);
    EXPECT_EQ(info->GetIDsOfNames(pointers.data(), static_cast<UINT>(ids.size()), ids.data()),
              row.result);
    EXPECT_EQ(ids, row.ids);
  }
}

TEST_P(LoadedLibraryTest, MemberDocumentation) {
  const Documentation item = DocumentationOf(Info(kChannels).Get(), 0x60010001);
  EXPECT_EQ(item.name, u"Item");
  EXPECT_EQ(item.doc, u"Pointer to a channel.");
  EXPECT_EQ(item.context, 6u);
  EXPECT_EQ(item.helpFile, u"KdTest.chm");

  // MEMBERID_NIL asks for the type's own documentation.
  const Documentation type = DocumentationOf(Info(kRoot).Get(), MEMBERID_NIL);
  EXPECT_EQ(type.name, u"ITestRoot");
  EXPECT_EQ(type.doc, u"ITestRoot interface.");
  EXPECT_EQ(type.context, 2u);

  BSTR name = nullptr;
  EXPECT_EQ(Info(kRoot)->GetDocumentation(0x1234, &name, nullptr, nullptr, nullptr),
            TYPE_E_ELEMENTNOTFOUND);
  // On failure the name stays null, so there is nothing to free.
  EXPECT_EQ(name, nullptr);
}

TEST_P(LoadedLibraryTest, CoclassInterfacesWithTheDefaultFirst) {
  const ComPtr<ITypeInfo> driver = Info(kDriver);
  // The default interface comes first, flagged FDEFAULT; the others carry no flags.
  const std::pair<INT, const IID*> rows[] = {
      {IMPLTYPEFLAG_FDEFAULT, &kITestRootId}, {0, &kIKdBaseId}, {0, &kITestChannelsId}};
  for (UINT i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    INT flags = -1;
    EXPECT_EQ(driver->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, rows[i].first);
    HREFTYPE href = 0;
    ASSERT_EQ(driver->GetRefTypeOfImplType(i, &href), S_OK);
    ComPtr<ITypeInfo> implemented;
    const HRESULT hr = driver->GetRefTypeInfo(href, implemented.ReleaseAndGetAddressOf());
    if (*rows[i].second == kIKdBaseId) {
      // Imported types come from their registered library; none is registered.
      EXPECT_EQ(hr, TYPE_E_LIBNOTREGISTERED);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(TypeAttrOf(implemented.Get())->guid, *rows[i].second);
  }
  INT flags = 0;
  HREFTYPE href = 0;
  // Index 3 is one past the three implemented interfaces, and an enumeration implements none.
  EXPECT_EQ(driver->GetImplTypeFlags(3, &flags), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(driver->GetRefTypeOfImplType(3, &href), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(Info(kEnum)->GetRefTypeOfImplType(0, &href), TYPE_E_ELEMENTNOTFOUND);
}

TEST_P(LoadedLibraryTest, TypeInfoKeepsItsLibraryAlive) {
  ComPtr<ITypeInfo> info = Info(kChannels);
  // Releasing the library while a type info is still held must not free what the type info reads.
  library_ = nullptr;
  EXPECT_EQ(DocumentationOf(info.Get(), 0x60010000).name, u"Count");
  ComPtr<ITypeLib> containing;
  UINT index = 99;
  ASSERT_EQ(info->GetContainingTypeLib(containing.ReleaseAndGetAddressOf(), &index), S_OK);
  // The containing library is reached again, with the type at the same index within it.
  EXPECT_EQ(index, kChannels);
  EXPECT_EQ(DocumentationOf(containing.Get(), -1).name, u"KdTestLib");
}

// A library read from a module is data of its own: the module is not kept
// loaded by it, so a client's FreeLibrary really unloads the module.
TEST_F(TypeLibTest, ALibraryReadFromAModuleKeepsNothingOfTheModuleLoaded) {
  // The module must not be loaded already, or the checks after loading would show nothing.
  ASSERT_EQ(GetModuleHandleW(TestModulePath().c_str()), nullptr);
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadTypeLib(TestModulePath().c_str(), library.ReleaseAndGetAddressOf()), S_OK);
  // Reading the library does not leave the module loaded.
  EXPECT_EQ(GetModuleHandleW(TestModulePath().c_str()), nullptr);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfo(2, info.ReleaseAndGetAddressOf()), S_OK);
  library = nullptr;
  EXPECT_EQ(DocumentationOf(info.Get(), 0x60010000).name, u"Count");

  // Loaded by the client, it goes with the client's last FreeLibrary.
  const HMODULE module = LoadLibraryW(TestModulePath().c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(LoadTypeLib(TestModulePath().c_str(), library.ReleaseAndGetAddressOf()), S_OK);
  // One FreeLibrary by the client unloads the module even while the library read from it is held,
  // and that library still answers.
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(TestModulePath().c_str()), nullptr);
  EXPECT_EQ(DocumentationOf(library.Get(), -1).name, u"KdTestLib");
}

TEST_P(LoadedLibraryTest, IndexesOutOfRange) {
  ComPtr<ITypeInfo> info;
  // Index 4 is one past the four types.
  EXPECT_EQ(library_->GetTypeInfo(4, info.ReleaseAndGetAddressOf()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_FALSE(info);
  // The library's own GUID names no type.
  EXPECT_EQ(library_->GetTypeInfoOfGuid(kTestLibId, info.ReleaseAndGetAddressOf()),
            TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(library_->GetTypeInfoOfGuid(GUID_NULL, info.ReleaseAndGetAddressOf()),
            TYPE_E_ELEMENTNOTFOUND);
  // -2 is out of range; only -1 means the library itself.
  for (const INT index : {4, -2}) {
    BSTR name = nullptr;
    EXPECT_EQ(library_->GetDocumentation(index, &name, nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
  }
  FUNCDESC* func = nullptr;
  EXPECT_EQ(Info(kChannels)->GetFuncDesc(4, &func), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(Info(kDriver)->GetFuncDesc(0, &func), TYPE_E_ELEMENTNOTFOUND);
  // The failed calls leave func null.
  EXPECT_EQ(func, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sources, LoadedLibraryTest,
                         ::testing::Values(Source::Module, Source::DescriptionFile),
                         [](const auto& info) {
                           // Names the two instances after their source.
                           return info.param == Source::Module ? "Module" : "DescriptionFile";
                         });

// ---- Paths that give no library ----------------------------------------------------------

using LoadFailureTest = TypeLibTest;

TEST_F(LoadFailureTest, PathsThatHoldNoLibrary) {
  ComPtr<ITypeLib> library;
  // A missing file, the plain module and an empty path all give TYPE_E_CANTLOADLIBRARY. A null
  // path and a REGKIND value outside the known ones give E_INVALIDARG.
  const std::u16string missing = Wide((dir() / "missing.tlb").string());
  EXPECT_EQ(LoadTypeLib(missing.c_str(), library.ReleaseAndGetAddressOf()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(PlainModulePath().c_str(), library.ReleaseAndGetAddressOf()),
            TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(u"", library.ReleaseAndGetAddressOf()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(nullptr, library.ReleaseAndGetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(LoadTypeLibEx(TestModulePath().c_str(), static_cast<REGKIND>(7),
                          library.ReleaseAndGetAddressOf()),
            E_INVALIDARG);
  // No failing call hands out a library.
  EXPECT_FALSE(library);
}

TEST_F(LoadFailureTest, AFifoOrAFolderHoldsNoLibrary) {
  const std::filesystem::path fifo = dir() / "fifo.tlb";
  ASSERT_TRUE(kd_test::MakeFifo(fifo));
  const std::u16string path = Wide(fifo.string());
  HRESULT hr = S_OK;
  // Opening a fifo for reading with no writer can block, so the load is required to return with an
  // error rather than wait.
  EXPECT_TRUE(kd_test::ReturnsWithoutBlocking(
      fifo,
      [&] {
        ComPtr<ITypeLib> library;
        return LoadTypeLib(path.c_str(), library.ReleaseAndGetAddressOf());
      },
      hr));
  EXPECT_EQ(hr, TYPE_E_CANTLOADLIBRARY);
  ComPtr<ITypeLib> library;
  // A folder is refused in the same way.
  EXPECT_EQ(LoadTypeLib(Wide(dir().string()).c_str(), library.ReleaseAndGetAddressOf()), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(LoadFailureTest, DescriptionFileWithCrLfCommentsAndIndentation) {
  std::string text;
  for (const char c : kTestLibraryText) {
    // Each line end becomes CR LF, followed by an indented comment line whose quote is never
    // closed and which holds '=' signs. None of this may change what is read.
    if (c == '\n') text += "\r\n  # a comment, with \"quotes and = signs\r\n";
    else text += c;
  }
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadTypeLib(WriteFile("crlf.tlb", text).c_str(), library.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(library->GetTypeInfoCount(), 4u);
}

// Each row adds to a minimal valid library; all must be refused whole.
TEST_F(LoadFailureTest, MalformedDescriptionFiles) {
  // A valid library with no types; each row below adds to it or breaks it.
  const std::string header = "typelib 1\nlibrary L {6E0B5A60-0000-0000-0000-000000000001} 1.0\n";
  const std::string guid1 = "{6E0B5A60-0000-0000-0000-000000000002}";
  const std::string guid2 = "{6E0B5A60-0000-0000-0000-000000000003}";
  struct Row {
    const char* what;
    std::string text;
  };
  const Row rows[] = {
      {"empty file", ""},
      {"no signature", "library L " + guid1 + " 1.0\n"},
      {"other format version", "typelib 2\nlibrary L " + guid1 + " 1.0\n"},
      {"no library", "typelib 1\n"},
      {"two libraries", header + "library M " + guid1 + " 1.0\n"},
      {"library without version", "typelib 1\nlibrary L " + guid1 + "\n"},
      {"version not decimal", "typelib 1\nlibrary L " + guid1 + " 1.x\n"},
      {"unknown statement", header + "widget W " + guid1 + "\n"},
      {"unknown attribute", header + "enum E " + guid1 + " colour=red\n"},
      {"attribute twice", header + "enum E " + guid1 + " helpcontext=1 helpcontext=2\n"},
      {"bad GUID", header + "enum E {nope}\n"},
      {"unterminated quote", header + "enum E " + guid1 + " helpstring=\"abc\n"},
      {"unknown escape", header + "enum E " + guid1 + " helpstring=\"a\\qb\"\n"},
      {"number too large", header + "enum E " + guid1 + " helpcontext=0x100000000\n"},
      {"constant outside an enumeration", header + "const A 1\n"},
      {"parameter without a member", header + "interface I " + guid1 + "\nparam in long X\n"},
      {"member without id", header + "interface I " + guid1 + "\nmethod M\n"},
      {"unknown parameter direction", header + "interface I " + guid1 + "\nmethod M id=1\nparam up long X\n"},
      {"reference to nothing", header + "coclass C " + guid1 + "\nimplements Missing\n"},
      {"coclass implementing an enumeration",
       header + "enum E " + guid2 + "\ncoclass C " + guid1 + "\nimplements E\n"},
      {"unknown import", header + "interface I " + guid1 + " base=3:IX:" + guid2 + "\n"},
      {"imported base without its slot count",
       header + "import \"x.tlb\" " + guid2 + " 1.0\ninterface I " + guid1 + " base=0:IX:" + guid2 + "\n"},
      {"two types with one GUID", header + "enum E " + guid1 + "\nenum F " + guid1 + "\n"},
      {"inheritance cycle",
       header + "interface I " + guid1 + " base=J\ninterface J " + guid2 + " base=I\n"},
      {"base attribute on a coclass", header + "coclass C " + guid1 + " base=I\n"},
      {"seventeen levels of indirection",
       header + "interface I " + guid1 + "\nmethod M id=1\nparam in long" + std::string(17, '*') + " X\n"},
      // A 16-bit count would wrap this to one level.
      {"stars that wrap a 16-bit count",
       header + "interface I " + guid1 + "\nmethod M id=1\nparam in long" + std::string(65537, '*') + " X\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ComPtr<ITypeLib> library;
    // Each row is refused with TYPE_E_UNSUPFORMAT and hands out no library, even where every line
    // before the fault is valid.
    EXPECT_EQ(LoadTypeLib(WriteFile("bad.tlb", row.text).c_str(), library.ReleaseAndGetAddressOf()),
              TYPE_E_UNSUPFORMAT);
    EXPECT_FALSE(library);
  }
}

TEST_F(LoadFailureTest, SixteenLevelsOfIndirectionLoad) {
  // Sixteen stars are the most allowed; seventeen are refused in MalformedDescriptionFiles.
  const std::string text = "typelib 1\nlibrary L {6E0B5A60-0000-0000-0000-000000000001} 1.0\n"
                           "interface I {6E0B5A60-0000-0000-0000-000000000002}\n"
                           "method M id=1\nparam in long" + std::string(16, '*') + " X\n";
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadTypeLib(WriteFile("deep.tlb", text).c_str(), library.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
  const HandedFuncDesc func = FuncDescOf(info.Get(), 0);
  ASSERT_TRUE(func);
  const std::vector<VARTYPE> chain = Chain(func->lprgelemdescParam[0].tdesc);
  // Sixteen VT_PTR entries and then the base long, VT_I4.
  EXPECT_EQ(chain.size(), 17u);
  EXPECT_EQ(chain.back(), VT_I4);
}

// About a megabyte: 12000 interfaces, each named before its base, every
// third with a member; once as one inheritance chain, once each on IUnknown.
std::string InterfacesText(int count, bool chained) {
  auto guid = [](int n) {
    char text[64];
    // The last twelve hex digits hold n + 2, so interface 0 ends in 2 and none takes the library's
    // GUID.
    std::snprintf(text, sizeof text, "{6E0B5A60-0000-0000-0000-%012X}", n + 2);
    return std::string(text);
  };
  // The import lets each base be written as import 0's IUnknown by its GUID.
  std::string text = "typelib 1\nlibrary L {6E0B5A60-0000-0000-0000-000000000001} 1.0\n"
                     "import \"stdole2.tlb\" {00020430-0000-0000-C000-000000000046} 2.0\n";
  // Counting down writes each interface before its base, Interface(n - 1), so every link in the
  // chain is a forward reference.
  for (int n = count - 1; n >= 0; --n) {
    text += "interface Interface" + std::to_string(n) + " " + guid(n) + " helpstring=\"interface number " +
            std::to_string(n) + " of many\" base=";
    text += n == 0 || !chained ? "0:IUnknown:{00000000-0000-0000-C000-000000000046}"
                               : "Interface" + std::to_string(n - 1);
    text += "\n";
    // Members go on every third interface, with ids counted from 1: n = 0, 3, 6 get ids 1, 4, 7.
    if (n % 3 == 0) text += "  method M" + std::to_string(n) + " id=" + std::to_string(n + 1) + "\n";
  }
  return text;
}

// Loading must not search the types at every step of every chain: a chain
// loads about as fast as the same interfaces side by side (the search it
// guards against takes hours here), whatever the build and the machine.
TEST_F(LoadFailureTest, AMegabyteInheritanceChainLoadsAsFastAsFlatInterfaces) {
  constexpr int kInterfaces = 12000;
  const std::string chain = InterfacesText(kInterfaces, true);
  // The chained text must pass one megabyte.
  ASSERT_GT(chain.size(), 1000000u);
  const std::u16string chainPath = WriteFile("chain.tlb", chain);
  const std::u16string flatPath = WriteFile("flat.tlb", InterfacesText(kInterfaces, false));
  auto timeLoad = [](const std::u16string& path, ComPtr<ITypeLib>& library) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadTypeLib(path.c_str(), library.ReleaseAndGetAddressOf()), S_OK);
    return std::chrono::steady_clock::now() - start;
  };
  ComPtr<ITypeLib> flat, chained;
  // The flat library is timed in the same run, so the chain is measured against the same machine
  // and build.
  const auto flatTime = timeLoad(flatPath, flat);
  const auto chainTime = timeLoad(chainPath, chained);
  ASSERT_TRUE(chained);
  // The chain may take up to four times the flat load plus half a second.
  EXPECT_LT(chainTime, 4 * flatTime + std::chrono::milliseconds(500));

  // The first type is the top of the chain: IUnknown's three slots and
  // every member below it.
  ComPtr<ITypeInfo> top;
  // Type 0 is Interface11999, the first one written and the last link in the chain.
  ASSERT_EQ(chained->GetTypeInfo(0, top.ReleaseAndGetAddressOf()), S_OK);
  const HandedTypeAttr attr = TypeAttrOf(top.Get());
  ASSERT_TRUE(attr);
  // n = 0, 3, ..., 11997 gives 12000 / 3 = 4000 members; with three slots before them, that is
  // 4003 slots.
  EXPECT_EQ(attr->cbSizeVft, (3 + kInterfaces / 3) * kPtr);
}

}  // namespace
}  // namespace kd::test
