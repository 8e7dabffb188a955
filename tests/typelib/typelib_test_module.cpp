// A module that publishes a type-library description the way the driver
// module does: an enumeration, two interfaces (one based on an imported
// interface, one on IUnknown) and a coclass.
#include <iterator>

#include "platform/typelib_desc.h"
#include "test_library.h"

namespace {

using kd::test::kBaseLibId;
using kd::test::kIKdBaseId;
using kd::test::kITestChannelsId;
using kd::test::kITestRootId;
using kd::test::kStdOleLibId;

// Entries are picked by position: a KdTypeRef's .import is an index into this array, so 0 means
// stdole2.tlb and 1 means the base library. Reordering the array moves each reference to a
// different library.
constexpr KdImportDesc kImports[] = {
    {.file = u"stdole2.tlb", .libid = kStdOleLibId, .major = 2, .minor = 0},
    {.file = u"KdBaseTypeLib.tlb", .libid = kBaseLibId, .major = 1, .minor = 0},
};

// IUnknown and IKdBase refer to interfaces from the two imported libraries, using import indices 0
// and 1.
constexpr KdTypeRef kIUnknown{.name = u"IUnknown", .guid = IID_IUnknown, .import = 0};
constexpr KdTypeRef kIKdBase{.name = u"IKdBase", .guid = kIKdBaseId, .import = 1};
// Carries only a name, with no guid and no import, and that name matches the ITestRoot entry in
// kTypes. It is used only in the coclass list.
constexpr KdTypeRef kITestRoot{.name = u"ITestRoot"};
// Has the same guid as the ITestChannels entry in kTypes but no import index. The Channels
// property's return type points at it.
constexpr KdTypeRef kITestChannels{.name = u"ITestChannels", .guid = kITestChannelsId};

// Constants of the enumeration. The first two values go through KD_HR, while the last is a plain
// negative number.
constexpr KdConstDesc kErrors[] = {
    {.name = u"E_TEST_IO_GENERAL", .value = KD_HR(0x80044214)},
    {.name = u"E_TEST_IO_TIMEOUT", .value = KD_HR(0x80044215)},
    {.name = u"E_TEST_SMALL", .value = -7},
};

// The single parameter is a retval output typed as a pointer to a pointer to the user-defined
// ITestChannels. This makes Channels a property get that hands back that interface.
constexpr KdParamDesc kChannelsParams[] = {
    {.name = u"Val", .dir = KdParamDir::OutRetval,
     .type = {.vt = VT_USERDEFINED, .pointers = 2, .ref = kITestChannels}},
};
constexpr KdMemberDesc kRootMembers[] = {
    {.name = u"Channels", .id = 0x60020000, .kind = KdMemberKind::PropertyGet,
     .params = kChannelsParams, .helpString = u"Pointer to the ITestChannels interface.",
     .helpContext = 7},
};

constexpr KdParamDesc kCountParams[] = {
    {.name = u"Val", .dir = KdParamDir::OutRetval, .type = {.vt = VT_I4, .pointers = 1}},
};
constexpr KdParamDesc kItemParams[] = {
    {.name = u"Name", .dir = KdParamDir::In, .type = {.vt = VT_BSTR}},
    {.name = u"Val", .dir = KdParamDir::OutRetval, .type = {.vt = VT_UNKNOWN, .pointers = 1}},
};
constexpr KdParamDesc kNameParams[] = {
    {.name = u"Index", .dir = KdParamDir::In, .type = {.vt = VT_I4}},
    {.name = u"Val", .dir = KdParamDir::OutRetval, .type = {.vt = VT_BSTR, .pointers = 1}},
};
constexpr KdParamDesc kResetParams[] = {
    {.name = u"Level", .dir = KdParamDir::InOut, .type = {.vt = VT_R8, .pointers = 1}},
};
// Four members with consecutive ids. The three property gets share help context 6, and the method
// Reset sets neither a help string nor a help context.
constexpr KdMemberDesc kChannelsMembers[] = {
    {.name = u"Count", .id = 0x60010000, .kind = KdMemberKind::PropertyGet,
     .params = kCountParams, .helpString = u"Returns the number of Channels.", .helpContext = 6},
    {.name = u"Item", .id = 0x60010001, .kind = KdMemberKind::PropertyGet, .params = kItemParams,
     .helpString = u"Pointer to a channel.", .helpContext = 6},
    {.name = u"Name", .id = 0x60010002, .kind = KdMemberKind::PropertyGet, .params = kNameParams,
     .helpString = u"Returns the Channel name for a given index.", .helpContext = 6},
    {.name = u"Reset", .id = 0x60010003, .kind = KdMemberKind::Method, .params = kResetParams},
};

// Of the three interfaces listed for the coclass, only ITestRoot carries IMPLTYPEFLAG_FDEFAULT.
constexpr KdImplDesc kDriverInterfaces[] = {
    {.type = kITestRoot, .flags = IMPLTYPEFLAG_FDEFAULT},
    {.type = kIKdBase},
    {.type = kITestChannels},
};

// ITestRoot derives from the imported IKdBase and states baseSlots. ITestChannels derives from
// IUnknown and leaves baseSlots unset.
constexpr KdTypeDesc kTypes[] = {
    {.kind = TKIND_ENUM, .name = u"TestErrorCodesEnum", .guid = kd::test::kTestErrorsId,
     .helpContext = 3, .constants = kErrors},
    {.kind = TKIND_INTERFACE, .name = u"ITestRoot", .guid = kITestRootId,
     .flags = TYPEFLAG_FOLEAUTOMATION, .helpString = u"ITestRoot interface.", .helpContext = 2,
     .base = kIKdBase, .baseSlots = 9, .members = kRootMembers},
    {.kind = TKIND_INTERFACE, .name = u"ITestChannels", .guid = kITestChannelsId,
     .flags = TYPEFLAG_FOLEAUTOMATION, .helpContext = 6, .base = kIUnknown,
     .members = kChannelsMembers},
    {.kind = TKIND_COCLASS, .name = u"TestDriver", .guid = kd::test::kTestDriverId,
     .flags = TYPEFLAG_FCANCREATE, .helpContext = 4, .implemented = kDriverInterfaces},
};

}  // namespace

// The exported constant ties the library header, the import list and the type list into one
// descriptor. Here the library is KdTestLib 1.2, with help file KdTest.chm.
KD_EXPORT constexpr KdTypeLibDesc kd_type_library = {
    .library = {.name = u"KdTestLib",
                .libid = kd::test::kTestLibId,
                .major = 1,
                .minor = 2,
                .lcid = 0x409,
                .syskind = SYS_WIN32,
                .helpString = u"Keldarion Test 1.2 Type Library",
                .helpFile = u"KdTest.chm",
                .helpContext = 1},
    .imports = kImports,
    .types = kTypes,
};
