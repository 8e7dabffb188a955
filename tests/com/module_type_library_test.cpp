// The type library KeldarionLib as OLE Automation reads it from the driver
// module, and the class information the driver object takes from it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "com/member_info.h"
#include "ivi/ivi_driver.h"
#include "keldarion_errors.h"
#include "keldarion_interfaces.h"
#include "module_fixture.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/oaidl.h"

namespace {

using module_test::DriverModule;

// With MEMBERID_NIL it reads the type's own name, and otherwise the name of the member with that
// id. A failure is only recorded as an expectation, so the caller still goes on to compare the
// name it gets back.
std::u16string NameOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  BStr name;
  EXPECT_EQ(info->GetDocumentation(id, name.ReleaseAndGetAddressOf(), nullptr, nullptr, nullptr), S_OK);
  return std::u16string(name.View());
}

// The implemented interfaces of a coclass by name, and which is the default.
std::vector<std::u16string> ImplementedNames(ITypeInfo* coclass, std::u16string* defaultName) {
  // The implemented-interface count is copied out before ReleaseTypeAttr, because the TYPEATTR
  // must not be read after it is released. If GetTypeAttr fails, attr stays null and the loop runs
  // zero times.
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  const WORD count = attr ? attr->cImplTypes : 0;
  if (attr) coclass->ReleaseTypeAttr(attr);
  std::vector<std::u16string> names;
  for (UINT i = 0; i < count; ++i) {
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> implemented;
    INT flags = 0;
    EXPECT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    EXPECT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    // An interface whose library is not registered cannot be resolved. It is listed as "?", so the
    // list keeps one entry per implemented slot and a mismatch shows which slot failed.
    if (coclass->GetRefTypeInfo(ref, implemented.ReleaseAndGetAddressOf()) != S_OK) {
      names.push_back(u"?");
      continue;
    }
    names.push_back(NameOf(implemented.Get()));
    // Only the entry flagged as default writes *defaultName. If none is flagged, or the default
    // was listed as "?", the caller's string keeps its old value.
    if (flags & IMPLTYPEFLAG_FDEFAULT) *defaultName = names.back();
  }
  return names;
}

// The Keldarion coclass's interfaces in library order, default first; there are nineteen, matching
// the count expected for that coclass below.
const std::vector<std::u16string> kDriverInterfaces = {
    u"IKeldarion",           u"IIviDriver",           u"IIviDriverOperation",  u"IIviDriverIdentity",
    u"IIviComponentIdentity", u"IIviDriverUtility",   u"IKeldarionChannels",   u"IIviScope",
    u"IIviScopeAcquisition", u"IIviScopeMeasurements", u"IIviScopeChannels",   u"IIviScopeReferenceLevel",
    u"IIviScopeTrigger",     u"IIviScopeTriggerAcLine", u"IIviScopeTriggerEdge", u"IIviScopeTriggerGlitch",
    u"IIviScopeTriggerRunt", u"IIviScopeTriggerTv",   u"IIviScopeTriggerWidth"};

// The type library is loaded straight from the module file, so the tests can read it without any
// registration.
class TypeLibrary : public DriverModule {
 protected:
  void SetUp() override {
    DriverModule::SetUp();
    // A fatal failure here ends SetUp, and gtest then skips the test body.
    ASSERT_EQ(LoadTypeLib(kd::AnsiToWide(KD_DRIVER_MODULE_PATH).c_str(), library_.ReleaseAndGetAddressOf()), S_OK);
  }

  // The index follows the library's own order: 0 the error enum, 1 IKeldarion, 2
  // IKeldarionChannels, 3 IKeldarionChannel, 4 Keldarion, 5 KeldarionChannel. On failure it
  // returns null after recording the failure.
  ComPtr<ITypeInfo> Type(UINT index) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(library_->GetTypeInfo(index, info.ReleaseAndGetAddressOf()), S_OK);
    return info;
  }

  // Stand-ins for the IVI Foundation's libraries, with just the interfaces'
  // names, so that the imported interfaces of the coclasses can be named.
  void RegisterIviLibraries() {
    // scope chooses the interfaces: true takes those starting with IIviScope, false takes the
    // other IIvi ones.
    struct Library {
      const char* file;
      const char* header;
      bool scope;
    };
    const Library libraries[] = {
        {"IviDriverTypeLib.tlb", "library IviDriverLib {47ED5120-A398-11D4-BA58-000064657374} 1.0", false},
        {"IviScopeTypeLib.tlb", "library IviScopeLib {47ED5124-A398-11D4-BA58-000064657374} 3.0", true},
    };
    for (const Library& library : libraries) {
      // The text is a version line, the library header, and then one interface line per chosen
      // interface with its IID in braces; this is the file LoadTypeLib reads below.
      std::string text = std::string("typelib 1\n") + library.header + "\n";
      for (const kd::com::InterfaceInfo& info : kd::com::Interfaces()) {
        const std::string name = kd::WideToAnsi(info.name);
        // For example, IIviScopeTrigger starts with both prefixes, so it goes only to the scope
        // library; IIviDriver goes only to the driver library, and IKeldarion to neither.
        if (!name.starts_with("IIvi") || name.starts_with("IIviScope") != library.scope) continue;
        // The braced GUID form takes 38 characters plus the terminator, and StringFromGUID2 takes
        // the buffer size in characters.
        char16_t guid[39];
        StringFromGUID2(*info.interfaceId, guid, 39);
        text += "interface " + name + " " + kd::WideToAnsi(guid) + "\n";
      }
      const std::u16string path = kd::AnsiToWide((dir() / library.file).string());
      // The temporary stream is flushed and closed at the end of this statement, before
      // LoadTypeLib opens the file.
      std::ofstream(dir() / library.file) << text;
      ComPtr<ITypeLib> loaded;
      // If loading fails, the generated text is printed with the failure.
      ASSERT_EQ(LoadTypeLib(path.c_str(), loaded.ReleaseAndGetAddressOf()), S_OK) << text;
      // Registration is what lets GetRefTypeInfo on the driver's coclasses resolve the imported
      // IIvi interfaces; without it they come back as "?".
      ASSERT_EQ(RegisterTypeLib(loaded.Get(), path.c_str(), nullptr), S_OK);
    }
  }

  ComPtr<ITypeLib> library_;
};

TEST_F(TypeLibrary, TheLibraryIsKeldarionLib12) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_KeldarionLib);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 2);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  // LIBFLAG_FHASDISKIMAGE may be set or clear; any other library flag fails the test.
  EXPECT_EQ(attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);
  library_->ReleaseTLibAttr(attr);

  BStr name, doc, helpFile;
  DWORD helpContext = 0;
  // Index -1 asks for the library's own documentation rather than one of its types'.
  ASSERT_EQ(library_->GetDocumentation(-1, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf(),
                                       &helpContext, helpFile.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(name.View(), u"KeldarionLib");
  EXPECT_EQ(doc.View(), u"IVI Keldarion 1.2 Type Library");
  EXPECT_EQ(helpContext, 1u);
  EXPECT_EQ(helpFile.View(), u"Keldarion.chm");
}

struct TypeCase {
  std::u16string_view name;
  TYPEKIND kind;
  const GUID* guid;
  WORD flags;
  DWORD helpContext;
  std::u16string_view helpString;
  WORD count;  // constants, own members or implemented interfaces
};

TEST_F(TypeLibrary, SixTypesInTheirOrder) {
  const TypeCase cases[] = {
      {u"KeldarionErrorCodesEnum", TKIND_ENUM, &GUID_KeldarionErrorCodesEnum, 0, 3, u"", 5},
      {u"IKeldarion", TKIND_INTERFACE, &IID_IKeldarion, TYPEFLAG_FOLEAUTOMATION, 2, u"IKeldarion interface.", 1},
      {u"IKeldarionChannels", TKIND_INTERFACE, &IID_IKeldarionChannels, TYPEFLAG_FOLEAUTOMATION, 6, u"", 3},
      {u"IKeldarionChannel", TKIND_INTERFACE, &IID_IKeldarionChannel, TYPEFLAG_FOLEAUTOMATION, 5, u"", 0},
      {u"Keldarion", TKIND_COCLASS, &CLSID_Keldarion, TYPEFLAG_FCANCREATE, 4, u"", 19},
      {u"KeldarionChannel", TKIND_COCLASS, &CLSID_KeldarionChannel, TYPEFLAG_FCANCREATE, 0, u"", 3},
  };
  // The total is checked first, so an extra or missing type fails before the loop indexes types.
  ASSERT_EQ(library_->GetTypeInfoCount(), std::size(cases));
  for (UINT i = 0; i < std::size(cases); ++i) {
    const TypeCase& c = cases[i];
    const auto info = Type(i);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, c.kind) << i;
    EXPECT_EQ(attr->guid, *c.guid) << i;
    EXPECT_EQ(attr->wTypeFlags, c.flags) << i;
    // The count compared depends on the kind: constants for the enum, implemented interfaces for a
    // coclass, and own functions for an interface. For example, IKeldarionChannels has three:
    // Count, Item and Name.
    EXPECT_EQ(c.kind == TKIND_ENUM ? attr->cVars : c.kind == TKIND_COCLASS ? attr->cImplTypes : attr->cFuncs, c.count)
        << i;
    info->ReleaseTypeAttr(attr);
    BStr name, doc;
    // Starting at 99 keeps an unwritten help context from passing as the 0 expected for
    // KeldarionChannel.
    DWORD helpContext = 99;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf(),
                                     &helpContext, nullptr),
              S_OK);
    EXPECT_EQ(name.View(), c.name);
    EXPECT_EQ(doc.View(), c.helpString) << i;
    EXPECT_EQ(helpContext, c.helpContext) << i;
  }
}

TEST_F(TypeLibrary, TheErrorEnumerationHoldsTheDriversOwnErrors) {
  const auto info = Type(0);
  // The expected order is by name, not by value, and GetVarDesc indexes constants in the library's
  // order.
  const std::pair<std::u16string_view, LONG> constants[] = {
      {u"E_KELDARION_IO_GENERAL", KD_HR(0x80044214)},
      {u"E_KELDARION_IO_TIMEOUT", KD_HR(0x80044215)},
      {u"E_KELDARION_MODEL_NOT_SUPPORTED", KD_HR(0x80044216)},
      {u"E_KELDARION_PERSONALITY_NOT_ACTIVE", KD_HR(0x80044211)},
      {u"E_KELDARION_PERSONALITY_NOT_INSTALLED", KD_HR(0x80044212)},
  };
  for (UINT i = 0; i < std::size(constants); ++i) {
    VARDESC* var = nullptr;
    ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
    EXPECT_EQ(NameOf(info.Get(), var->memid), constants[i].first);
    EXPECT_EQ(var->varkind, VAR_CONST);
    // Each constant must be a VT_I4, so lVal holds the whole HRESULT.
    EXPECT_EQ(var->lpvarValue->vt, VT_I4);
    EXPECT_EQ(var->lpvarValue->lVal, constants[i].second);
    info->ReleaseVarDesc(var);
  }
}

struct MemberCase {
  UINT type;
  UINT index;
  MEMBERID id;
  // Vtable slot, IUnknown's three counted.
  SHORT slot;
  std::vector<std::u16string> names;  // the member's, then its parameters'
  std::vector<VARTYPE> paramTypes;    // the innermost type of each parameter
  std::u16string_view helpString;
  DWORD helpContext;
};

TEST_F(TypeLibrary, TheDriversOwnMembersKeepTheirIdsAndSlots) {
  // IKeldarionChannels derives straight from IUnknown, so its first member, Count, takes slot 3,
  // right after IUnknown's three.
  const MemberCase cases[] = {
      {1, 0, 0x60020000, 9, {u"Channels", u"Val"}, {VT_USERDEFINED}, u"Pointer to the IKeldarionChannels interface.", 7},
      {2, 0, 0x60010000, 3, {u"Count", u"Val"}, {VT_I4}, u"Returns the number of Channels.", 6},
      {2, 1, 0x60010001, 4, {u"Item", u"Name", u"Val"}, {VT_BSTR, VT_USERDEFINED},
       u"Pointer to the IKeldarionChannel interface.", 6},
      {2, 2, 0x60010002, 5, {u"Name", u"Index", u"Val"}, {VT_I4, VT_BSTR},
       u"Returns the Channel name for a given index.", 6},
  };
  for (const MemberCase& c : cases) {
    const auto info = Type(c.type);
    FUNCDESC* func = nullptr;
    ASSERT_EQ(info->GetFuncDesc(c.index, &func), S_OK);
    EXPECT_EQ(func->memid, c.id);
    EXPECT_EQ(func->invkind, INVOKE_PROPERTYGET);
    // oVft is a byte offset, so it is the slot times the pointer size; for example, slot 4 with
    // 8-byte pointers is 32.
    EXPECT_EQ(func->oVft, c.slot * static_cast<SHORT>(sizeof(void*)));
    ASSERT_EQ(func->cParams, static_cast<SHORT>(c.paramTypes.size()));
    for (SHORT p = 0; p < func->cParams; ++p) {
      TYPEDESC* type = &func->lprgelemdescParam[p].tdesc;
      while (type->vt == VT_PTR) type = type->lptdesc;
      EXPECT_EQ(type->vt, c.paramTypes[p]) << kd::WideToAnsi(c.names[0]) << " parameter " << p;
    }
    // The last parameter is the retval output.
    EXPECT_EQ(func->lprgelemdescParam[func->cParams - 1].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    // The id is copied out before ReleaseFuncDesc frees the descriptor.
    const MEMBERID id = func->memid;
    info->ReleaseFuncDesc(func);

    // Room for four names covers the longest expected list, a member with two parameters; count
    // reports how many were filled.
    BStr names[4];
    UINT count = 0;
    ASSERT_EQ(info->GetNames(id, reinterpret_cast<BSTR*>(names), 4, &count), S_OK);
    ASSERT_EQ(count, c.names.size());
    for (UINT n = 0; n < count; ++n) EXPECT_EQ(names[n].View(), c.names[n]);
    BStr doc;
    DWORD helpContext = 0;
    // A null name pointer asks only for the help string and the help context.
    ASSERT_EQ(info->GetDocumentation(id, nullptr, doc.ReleaseAndGetAddressOf(), &helpContext, nullptr), S_OK);
    EXPECT_EQ(doc.View(), c.helpString);
    EXPECT_EQ(helpContext, c.helpContext);
  }
}

// The interfaces that a property hands out are the driver's own.
TEST_F(TypeLibrary, InterfaceOutputsNameTheirInterfaces) {
  const struct {
    UINT type;
    UINT index;
    std::u16string_view handedOut;
  } cases[] = {{1, 0, u"IKeldarionChannels"}, {2, 1, u"IKeldarionChannel"}};
  for (const auto& c : cases) {
    const auto info = Type(c.type);
    FUNCDESC* func = nullptr;
    ASSERT_EQ(info->GetFuncDesc(c.index, &func), S_OK);
    // The last parameter is the retval output, which carries the handed-out interface.
    const TYPEDESC& val = func->lprgelemdescParam[func->cParams - 1].tdesc;
    ASSERT_EQ(val.vt, VT_PTR);
    ASSERT_EQ(val.lptdesc->vt, VT_PTR);
    // An interface output is a pointer to an interface pointer, so the chain is PTR, PTR,
    // USERDEFINED, and the innermost hreftype names the interface.
    ASSERT_EQ(val.lptdesc->lptdesc->vt, VT_USERDEFINED);
    ComPtr<ITypeInfo> target;
    EXPECT_EQ(info->GetRefTypeInfo(val.lptdesc->lptdesc->hreftype, target.ReleaseAndGetAddressOf()), S_OK);
    info->ReleaseFuncDesc(func);
    // target stays null when GetRefTypeInfo failed, a failure already recorded above.
    if (target) {
      EXPECT_EQ(NameOf(target.Get()), c.handedOut);
    }
  }
}

// A client follows IKeldarionChannels to its base in a registry that holds
// nothing but the driver: IUnknown comes from the standard OLE library,
// which every system has registered.
TEST_F(TypeLibrary, TheBaseIUnknownIsFoundWithoutAnyRegistration) {
  const auto channels = Type(2);
  HREFTYPE href = 0;
  // For an interface, implemented type 0 is its base.
  ASSERT_EQ(channels->GetRefTypeOfImplType(0, &href), S_OK);
  ComPtr<ITypeInfo> base;
  ASSERT_EQ(channels->GetRefTypeInfo(href, base.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(NameOf(base.Get()), u"IUnknown");
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_IUnknown);
  EXPECT_EQ(attr->cFuncs, 3);
  base->ReleaseTypeAttr(attr);
}

TEST_F(TypeLibrary, TheCoclassesListTheObjectsInterfacesWithTheirDefaultFirst) {
  // The IIvi libraries must be registered first, or the imported interfaces would be listed as
  // "?".
  RegisterIviLibraries();
  std::u16string defaultName;
  EXPECT_EQ(ImplementedNames(Type(4).Get(), &defaultName), kDriverInterfaces);
  EXPECT_EQ(defaultName, u"IKeldarion");
  const std::vector<std::u16string> channel = {u"IKeldarionChannel", u"IIviScopeMeasurement", u"IIviScopeChannel"};
  // defaultName is reused, so a channel coclass with no default would leave "IKeldarion" there and
  // fail the next check.
  EXPECT_EQ(ImplementedNames(Type(5).Get(), &defaultName), channel);
  EXPECT_EQ(defaultName, u"IKeldarionChannel");
}

// A driver made through the registered class reads its class information
// from the registered library.
TEST_F(TypeLibrary, ClassInformationIsTheRegisteredDriverCoclass) {
  // Registration provides the class that CoCreateInstance makes and the registered library that
  // the driver reads its class information from.
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  RegisterIviLibraries();
  ComPtr<IProvideClassInfo> driver;
  ASSERT_EQ(CoCreateInstance(CLSID_Keldarion, nullptr, CLSCTX_INPROC_SERVER, IID_IProvideClassInfo,
                             driver.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(driver->GetClassInfo(info.ReleaseAndGetAddressOf()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_Keldarion);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  info->ReleaseTypeAttr(attr);
  std::u16string defaultName;
  EXPECT_EQ(ImplementedNames(info.Get(), &defaultName), kDriverInterfaces);
  EXPECT_EQ(defaultName, u"IKeldarion");
}

}  // namespace
