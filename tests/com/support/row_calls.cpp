/*
 * Builds a table with one call per member row that the interface macros describe. Each call runs
 * the member through its COM interface, with fixed input values and named output slots. Arguments
 * owns those values: every output starts as a sentinel, so after a call a test can see which
 * outputs were written (Untouched, Output). One output name can also be passed as a null pointer.
 * RowCalls exposes the table, and ObjectOf, IsScopeMember and DisplayName classify and name a row.
 */
#include "row_calls.h"

#include "com/member_table.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/text.h"
#include "stub_driver.h"

namespace com_test {

using kd::com::ParamType;

// ---- Arguments --------------------------------------------------------------------------

namespace {
// Addresses that only mark a slot as unchanged.
char g_arrayMark;
char g_objectMark;
}  // namespace

// The input string and the sentinel text are allocated once. The sentinel array and object are
// only the marks' addresses, never real objects.
Arguments::Arguments(std::string_view nullOutput)
    : nullOutput_(nullOutput),
      input_(SysAllocStringLen(kInText.data(), static_cast<UINT>(kInText.size()))),
      sentinelText_(SysAllocStringLen(kSentinelText.data(), static_cast<UINT>(kSentinelText.size()))),
      sentinelArray_(reinterpret_cast<SAFEARRAY*>(&g_arrayMark)),
      sentinelObject_(reinterpret_cast<IUnknown*>(&g_objectMark)) {}

// Only values that a callee wrote are freed; sentinel slots are skipped. The shared sentinel text
// is freed once, after the loop.
Arguments::~Arguments() {
  for (auto& [name, slot] : slots_) {
    if (slot.text != sentinelText_) SysFreeString(slot.text);
    if (slot.array && slot.array != sentinelArray_) SafeArrayDestroy(slot.array);
    if (slot.object && slot.object != sentinelObject_) slot.object->Release();
  }
  SysFreeString(input_);
  SysFreeString(sentinelText_);
}

// A name's slot is made on its first use, with the given type and every sentinel filled in. Later
// calls with the same name return that slot and keep its first type.
Arguments::Slot& Arguments::SlotOf(std::string_view name, ParamType type) {
  auto it = slots_.find(name);
  if (it == slots_.end()) {
    Slot slot{type};
    slot.text = sentinelText_;
    slot.array = sentinelArray_;
    slot.object = sentinelObject_;
    it = slots_.emplace(std::string(name), slot).first;
  }
  return it->second;
}

// Only the field that matches the slot's type is compared. For example, a Long slot counts as
// written once its number differs from kSentinelLong, whatever its other fields hold.
bool Arguments::IsSentinel(const Slot& slot) const {
  switch (slot.type) {
    case ParamType::Boolean: return slot.boolean == kSentinelBoolean;
    case ParamType::Long: return slot.number == kSentinelLong;
    case ParamType::Double: return slot.real == kSentinelDouble;
    case ParamType::String: return slot.text == sentinelText_;
    case ParamType::Array: return slot.array == sentinelArray_;
    case ParamType::Interface: return slot.object == sentinelObject_;
  }
  return false;
}

bool Arguments::Untouched() const {
  for (const auto& [name, slot] : slots_) {
    if (!IsSentinel(slot)) return false;
  }
  return true;
}

// Gives "(no such output)" for a name never handed out and "(sentinel)" for an output left
// unwritten. Otherwise it describes the written value.
std::string Arguments::Output(std::string_view name) const {
  const auto it = slots_.find(name);
  if (it == slots_.end()) return "(no such output)";
  const Slot& slot = it->second;
  if (IsSentinel(slot)) return "(sentinel)";
  switch (slot.type) {
    case ParamType::Boolean: return stub_detail::Describe(slot.boolean);
    case ParamType::Long: return stub_detail::Describe(slot.number);
    case ParamType::Double: return stub_detail::Describe(slot.real);
    case ParamType::String: return stub_detail::Describe(slot.text);
    case ParamType::Array: return stub_detail::Describe(slot.array);
    case ParamType::Interface: return slot.object ? "(interface)" : "(null)";
  }
  return "?";
}

// Inputs ignore the name and always give the same fixed value of their type, so every member gets
// the same inputs.
template <>
VARIANT_BOOL Arguments::Get<VARIANT_BOOL>(std::string_view) {
  return kInBoolean;
}
template <>
LONG Arguments::Get<LONG>(std::string_view) {
  return kInLong;
}
template <>
double Arguments::Get<double>(std::string_view) {
  return kInDouble;
}
template <>
BSTR Arguments::Get<BSTR>(std::string_view) {
  return input_;
}
// The output named by nullOutput_ is passed as null, to see how a member handles a missing output
// pointer; any other name gets its slot's address.
template <>
VARIANT_BOOL* Arguments::Get<VARIANT_BOOL*>(std::string_view name) {
  return name == nullOutput_ ? nullptr : &SlotOf(name, ParamType::Boolean).boolean;
}
template <>
LONG* Arguments::Get<LONG*>(std::string_view name) {
  return name == nullOutput_ ? nullptr : &SlotOf(name, ParamType::Long).number;
}
template <>
double* Arguments::Get<double*>(std::string_view name) {
  return name == nullOutput_ ? nullptr : &SlotOf(name, ParamType::Double).real;
}
template <>
BSTR* Arguments::Get<BSTR*>(std::string_view name) {
  return name == nullOutput_ ? nullptr : &SlotOf(name, ParamType::String).text;
}
template <>
SAFEARRAY** Arguments::Get<SAFEARRAY**>(std::string_view name) {
  return name == nullOutput_ ? nullptr : &SlotOf(name, ParamType::Array).array;
}

// Interface outputs of every type share one slot kind.
template <>
IUnknown** Arguments::Get<IUnknown**>(std::string_view name) {
  return name == nullOutput_ ? nullptr : &SlotOf(name, ParamType::Interface).object;
}
// The IUnknown** slot is cast to the member's own pointer type, so it keeps whatever pointer the
// member writes.
template <class Interface>
Interface** InterfaceOutput(Arguments& arguments, std::string_view name) {
  return reinterpret_cast<Interface**>(arguments.Get<IUnknown**>(name));
}

// ---- The calls --------------------------------------------------------------------------

namespace {

// Picks how each parameter is fetched from its declared type. Pointers to interface pointers go
// through the specialization below to InterfaceOutput, and every other type goes through
// Arguments::Get.
template <class T>
struct ArgumentOf {
  static T Get(Arguments& arguments, std::string_view name) { return arguments.Get<T>(name); }
};
template <class Interface>
  requires std::derived_from<Interface, IUnknown>
struct ArgumentOf<Interface**> {
  static Interface** Get(Arguments& arguments, std::string_view name) {
    return InterfaceOutput<Interface>(arguments, name);
  }
};

// The direction is ignored, and the parameter's name is turned into a string that names its slot.
#define KD_TEST_ARGUMENT(dir, type, name) ArgumentOf<type>::Get(arguments, #name)
// Each call queries the row's interface from the object and returns a failed QueryInterface result
// unchanged. Otherwise it calls the member with one argument per listed parameter, in their listed
// order.
#define KD_TEST_ROW_CALL(Interface, Member, Check, Kind, Operation, ...)                                   \
  RowCall{&kd::com::rows::Interface##_##Member::kInfo,                                                    \
          [](IUnknown* object, [[maybe_unused]] Arguments& arguments) -> HRESULT {                        \
            ComPtr<::Interface> face;                                                                     \
            const HRESULT hr = object->QueryInterface(kd_uuidof<::Interface>, face.ReleaseAndGetVoidAddressOf()); \
            if (FAILED(hr)) return hr;                                                                    \
            return face->Member(KD_PP_FOR_EACH(KD_TEST_ARGUMENT, __VA_ARGS__));                           \
          }},
#define KD_TEST_INTERFACE_CALLS(Iface, BaseIface, Kind) KD_COM_MEMBERS_##Iface(KD_TEST_ROW_CALL)

// Holds one entry for each member of every interface that KD_COM_INTERFACES lists, in that order.
const RowCall kRowCalls[] = {KD_COM_INTERFACES(KD_TEST_INTERFACE_CALLS)};

}  // namespace

std::span<const RowCall> RowCalls() { return kRowCalls; }

kd::com::ObjectKind ObjectOf(const kd::com::MemberInfo& row) {
  for (const kd::com::InterfaceInfo& face : kd::com::Interfaces()) {
    if (*face.interfaceId == *row.interfaceId) return face.object;
  }
  // A row whose interface is not in the list counts as a driver member.
  return kd::com::ObjectKind::Driver;
}

bool IsScopeMember(const kd::com::MemberInfo& row) { return row.interfaceName.starts_with(u"IIviScope"); }

// For example, interface IIviDriver with member get_Initialized gives "IIviDriver.Initialized",
// and a put_ of the same property gives the same name.
std::u16string DisplayName(const kd::com::MemberInfo& row) {
  std::u16string_view member = row.memberName;
  if (member.starts_with(u"get_") || member.starts_with(u"put_")) member.remove_prefix(4);
  return std::u16string(row.interfaceName) + u"." + std::u16string(member);
}

}  // namespace com_test
