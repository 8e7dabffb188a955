// The type library KeldarionLib 1.2, published as this library's type
// library. The driver's own interfaces and the two coclasses are worked out
// from the member table and the objects' interface maps, so that what a
// client reads here is what the objects answer; only the texts and help
// contexts are written out below.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "com/channel_object.h"
#include "com/driver_object.h"
#include "com/interface_map.h"
#include "com/member_info.h"
#include "keldarion_errors.h"
#include "keldarion_ids.h"
#include "platform/typelib_desc.h"

namespace kd::com {

namespace {

// ---- Imports ---------------------------------------------------------------------------------

constexpr INT kIviDriverLib = 0;
constexpr INT kStdOle = 1;
constexpr INT kIviScopeLib = 2;

// The order of these entries fixes the kIviDriverLib, kStdOle and kIviScopeLib positions that
// every type reference carries as its import.
constexpr KdImportDesc kImports[] = {
    {.file = u"IviDriverTypeLib.dll",
     .libid = {0x47ED5120, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}},
     .major = 1,
     .minor = 0},
    {.file = u"stdole2.tlb",
     .libid = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
     .major = 2,
     .minor = 0},
    {.file = u"IviScopeTypeLib.dll",
     .libid = {0x47ED5124, 0xA398, 0x11D4, {0xBA, 0x58, 0x00, 0x00, 0x64, 0x65, 0x73, 0x74}},
     .major = 3,
     .minor = 0},
};

// Where an interface is described: the IVI Foundation's libraries for the
// IVI interfaces, stdole for IUnknown, this library for the driver's own.
constexpr INT LibraryOf(std::u16string_view name) {
  // IIviScope is tested before the shorter IIvi prefix, since every IIviScope name also starts
  // with IIvi.
  if (name == u"IUnknown") return kStdOle;
  if (name.starts_with(u"IIviScope")) return kIviScopeLib;
  if (name.starts_with(u"IIvi")) return kIviDriverLib;
  return kKdLocalType;
}

// ---- What the member table says ----------------------------------------------------------------

// Looked up by position rather than by pointer: the sanitizers' checks on
// pointers keep the compiler from evaluating pointer tests in constants.
constexpr std::size_t kMissing = static_cast<std::size_t>(-1);

// Linear scan of the member table's interfaces by name; kMissing when none matches.
constexpr std::size_t IndexOf(std::u16string_view name) {
  for (std::size_t i = 0; i < Interfaces().size(); ++i) {
    if (Interfaces()[i].name == name) return i;
  }
  return kMissing;
}

// Matched by IID, the form in which the objects' interface maps list what they answer.
constexpr std::size_t IndexOf(const IID& iid) {
  for (std::size_t i = 0; i < Interfaces().size(); ++i) {
    if (*Interfaces()[i].interfaceId == iid) return i;
  }
  return kMissing;
}

constexpr const InterfaceInfo& InterfaceNamed(std::u16string_view name) {
  const std::size_t index = IndexOf(name);
  // A throw reached during constant evaluation makes the build fail, so an unknown interface name
  // cannot slip into the library.
  if (index == kMissing) throw "an interface that the member table does not have";
  return Interfaces()[index];
}

constexpr KdTypeRef RefTo(std::u16string_view name) {
  // IUnknown is resolved without the member table, from IID_IUnknown and the stdole import.
  if (name == u"IUnknown") return {.name = name, .guid = IID_IUnknown, .import = kStdOle};
  return {.name = name, .guid = *InterfaceNamed(name).interfaceId, .import = LibraryOf(name)};
}

// How many interfaces lie between `name` and IUnknown, itself included: the
// member ids of an interface's own members start at 0x60000000 plus this
// depth times 0x10000.
constexpr unsigned Depth(std::u16string_view name) {
  // Example: an interface based directly on IUnknown has depth 1, so its own members start at
  // 0x60010000; one based on that starts at 0x60020000.
  return name == u"IUnknown" ? 0 : 1 + Depth(InterfaceNamed(name).baseName);
}

// Vtable slots up to and including `name`'s members.
constexpr WORD Slots(std::u16string_view name) {
  // IUnknown contributes its three methods. Example: four own members on IUnknown give 7 slots,
  // and two more on an interface based on that give 9.
  if (name == u"IUnknown") return 3;
  const InterfaceInfo& info = InterfaceNamed(name);
  return static_cast<WORD>(Slots(info.baseName) + info.members.size());
}

constexpr KdTypeSpec TypeOf(const ParamInfo& param) {
  // An Out parameter gets one level of pointer; an interface parameter gets two, a pointer to an
  // interface pointer.
  const WORD out = param.direction == ParamDirection::Out ? 1 : 0;
  switch (param.type) {
    case ParamType::Boolean: return {.vt = VT_BOOL, .pointers = out};
    case ParamType::Long: return {.vt = VT_I4, .pointers = out};
    case ParamType::Double: return {.vt = VT_R8, .pointers = out};
    case ParamType::String: return {.vt = VT_BSTR, .pointers = out};
    case ParamType::Interface:
      return {.vt = VT_USERDEFINED, .pointers = 2, .ref = RefTo(param.interfaceName)};
    // Array parameters leave the switch and reach the throw, so a member using one stops the
    // build.
    case ParamType::Array: break;
  }
  throw "a parameter type that the library does not describe";
}

constexpr KdParamDesc DescribeParam(const ParamInfo& param) {
  // The parameter IsVal picks becomes the [out, retval] parameter named Val, whatever its own
  // name.
  if (param.IsVal()) return {.name = u"Val", .dir = KdParamDir::OutRetval, .type = TypeOf(param)};
  const KdParamDir dir = param.direction == ParamDirection::In ? KdParamDir::In : KdParamDir::Out;
  return {.name = param.wideName, .dir = dir, .type = TypeOf(param)};
}

// ---- The texts ------------------------------------------------------------------------------

struct MemberHelp {
  std::u16string_view interfaceName;
  std::u16string_view member;
  std::u16string_view helpString;
  DWORD helpContext;
};

// Every member of the three own interfaces needs an entry here: HelpOf throws for a missing one,
// which fails the build.
constexpr MemberHelp kMemberHelp[] = {
    {u"IKeldarion", u"get_Channels", u"Pointer to the IKeldarionChannels interface.", 7},
    {u"IKeldarionChannels", u"get_Count", u"Returns the number of Channels.", 6},
    {u"IKeldarionChannels", u"get_Item", u"Pointer to the IKeldarionChannel interface.", 6},
    {u"IKeldarionChannels", u"get_Name", u"Returns the Channel name for a given index.", 6},
};

constexpr const MemberHelp& HelpOf(const MemberInfo& member) {
  for (const MemberHelp& help : kMemberHelp) {
    // Both names must match, since a member name alone may recur on another interface.
    if (help.interfaceName == member.interfaceName && help.member == member.memberName) return help;
  }
  throw "a member of the driver's own interfaces without its help text";
}

constexpr KdMemberDesc DescribeMember(const MemberInfo& member, MEMBERID id,
                                      std::span<const KdParamDesc> params) {
  std::u16string_view name = member.memberName;
  KdMemberKind kind = KdMemberKind::Method;
  if (name.starts_with(u"get_")) {
    kind = KdMemberKind::PropertyGet;
  } else if (name.starts_with(u"put_")) {
    kind = KdMemberKind::PropertyPut;
  }
  // Example: get_Count becomes the property getter Count and put_X the property put X; other names
  // stay methods under their full name.
  if (kind != KdMemberKind::Method) name.remove_prefix(4);
  const MemberHelp& help = HelpOf(member);
  return {.name = name,
          .id = id,
          .kind = kind,
          .params = params,
          .helpString = help.helpString,
          .helpContext = help.helpContext};
}

// One of the driver's own interfaces: its members and their parameters, as
// the library describes them.
template <std::u16string_view const& Name>
struct OwnInterface {
  // Name is a reference template argument, so it must name a string view with static storage, like
  // the ones declared below.
  static constexpr const InterfaceInfo& kInfo = InterfaceNamed(Name);

  static constexpr std::size_t CountParams() {
    std::size_t count = 0;
    // Counts all parameters of all members, which kParams lays end to end in member order.
    for (const MemberInfo* member : kInfo.members) count += member->params.size();
    return count;
  }

  static constexpr auto kParams = [] {
    std::array<KdParamDesc, CountParams()> params{};
    std::size_t at = 0;
    for (const MemberInfo* member : kInfo.members) {
      // Example: with members of 0, 2 and 1 parameters, the second's take positions 0 and 1 and
      // the third's position 2; kMembers hands each member its slice by the same running count.
      for (const ParamInfo& param : member->params) params[at++] = DescribeParam(param);
    }
    return params;
  }();

  static constexpr auto kMembers = [] {
    std::array<KdMemberDesc, kInfo.members.size()> members{};
    // Ids are consecutive in member-table order: the third member of a depth-1 interface gets
    // 0x60010002.
    const MEMBERID first = 0x60000000 + static_cast<MEMBERID>(Depth(Name) << 16);
    std::size_t param = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const MemberInfo& member = *kInfo.members[i];
      members[i] = DescribeMember(member, first + static_cast<MEMBERID>(i),
                                  std::span(kParams).subspan(param, member.params.size()));
      param += member.params.size();
    }
    return members;
  }();

  // The base's reference names its library through LibraryOf, so an IVI base points into that
  // import and an own base into this library.
  static constexpr KdTypeRef kBase = RefTo(kInfo.baseName);
  // Given where the base is imported; IUnknown's are known to the loader.
  static constexpr WORD kBaseSlots = kBase.import == kStdOle ? 0 : Slots(kInfo.baseName);
};

// kTypes names each interface by the same view its members were looked up by, so both always
// agree.
constexpr std::u16string_view kIKeldarion = u"IKeldarion";
constexpr std::u16string_view kIKeldarionChannels = u"IKeldarionChannels";
constexpr std::u16string_view kIKeldarionChannel = u"IKeldarionChannel";
using Root = OwnInterface<kIKeldarion>;
using Channels = OwnInterface<kIKeldarionChannels>;
using Channel = OwnInterface<kIKeldarionChannel>;

// ---- The coclasses: every interface the object's map answers, in its order ----------------

template <std::size_t N>
constexpr std::array<KdImplDesc, N> Implemented(const std::array<const IID*, N>& answered) {
  std::array<KdImplDesc, N> implemented{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t index = IndexOf(*answered[i]);
    // An IID of the map missing from the member table fails the build.
    if (index == kMissing) throw "an interface of the map that the member table does not have";
    // The first answered interface becomes the default of the coclass; the rest keep the map's
    // order with no flags.
    implemented[i] = {.type = RefTo(Interfaces()[index].name), .flags = i == 0 ? IMPLTYPEFLAG_FDEFAULT : 0};
  }
  return implemented;
}

// Worked out from the driver object's interface map at compile time, so changing the map changes
// the coclass here too.
constexpr auto kDriverImplemented =
    Implemented(PartMap<KeldarionInterfaces>::AnsweredAfter(std::array<const IID*, 0>{}));
constexpr auto kChannelImplemented =
    Implemented(PartMap<ChannelInterfaces>::AnsweredAfter(std::array<const IID*, 0>{}));

// ---- The library ------------------------------------------------------------------------------

#define KD_ERROR_CONSTANT(code) KdConstDesc{.name = u"" #code, .value = code}
// The stringizing in the macro makes each constant's name the error code's own identifier and its
// value that code's value.
constexpr KdConstDesc kErrorCodes[] = {
    KD_ERROR_CONSTANT(E_KELDARION_IO_GENERAL),
    KD_ERROR_CONSTANT(E_KELDARION_IO_TIMEOUT),
    KD_ERROR_CONSTANT(E_KELDARION_MODEL_NOT_SUPPORTED),
    KD_ERROR_CONSTANT(E_KELDARION_PERSONALITY_NOT_ACTIVE),
    KD_ERROR_CONSTANT(E_KELDARION_PERSONALITY_NOT_INSTALLED),
};
#undef KD_ERROR_CONSTANT

// Interface entries take their base, base slots and members from the OwnInterface instances;
// coclass entries take the lists worked out from the interface maps.
constexpr KdTypeDesc kTypes[] = {
    {.kind = TKIND_ENUM,
     .name = u"KeldarionErrorCodesEnum",
     .guid = GUID_KeldarionErrorCodesEnum,
     .helpContext = 3,
     .constants = kErrorCodes},
    {.kind = TKIND_INTERFACE,
     .name = kIKeldarion,
     .guid = IID_IKeldarion,
     .flags = TYPEFLAG_FOLEAUTOMATION,
     .helpString = u"IKeldarion interface.",
     .helpContext = 2,
     .base = Root::kBase,
     .baseSlots = Root::kBaseSlots,
     .members = Root::kMembers},
    {.kind = TKIND_INTERFACE,
     .name = kIKeldarionChannels,
     .guid = IID_IKeldarionChannels,
     .flags = TYPEFLAG_FOLEAUTOMATION,
     .helpContext = 6,
     .base = Channels::kBase,
     .baseSlots = Channels::kBaseSlots,
     .members = Channels::kMembers},
    {.kind = TKIND_INTERFACE,
     .name = kIKeldarionChannel,
     .guid = IID_IKeldarionChannel,
     .flags = TYPEFLAG_FOLEAUTOMATION,
     .helpContext = 5,
     .base = Channel::kBase,
     .baseSlots = Channel::kBaseSlots,
     .members = Channel::kMembers},
    {.kind = TKIND_COCLASS,
     .name = u"Keldarion",
     .guid = CLSID_Keldarion,
     .flags = TYPEFLAG_FCANCREATE,
     .helpContext = 4,
     .implemented = kDriverImplemented},
    {.kind = TKIND_COCLASS,
     .name = u"KeldarionChannel",
     .guid = CLSID_KeldarionChannel,
     .flags = TYPEFLAG_FCANCREATE,
     .helpContext = 0,
     .implemented = kChannelImplemented},
};

}  // namespace

}  // namespace kd::com

// Exported as one constant, so every check above runs while compiling and a mismatch is a build
// error, not a wrong description at run time.
KD_EXPORT constexpr KdTypeLibDesc kd_type_library = {
    .library = {.name = u"KeldarionLib",
                .libid = LIBID_KeldarionLib,
                .major = 1,
                .minor = 2,
                .lcid = 0x409,
                .syskind = SYS_WIN32,
                .flags = 0,
                .helpString = u"IVI Keldarion 1.2 Type Library",
                .helpFile = u"Keldarion.chm",
                .helpContext = 1},
    .imports = kd::com::kImports,
    .types = kd::com::kTypes,
};
