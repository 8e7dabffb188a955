// What the member table says about each member, as data: the rows that the
// entry points run on, and the tables that tests and the type library read.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "com/member_table.h"
#include "com/preprocessor.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/windows.h"

namespace kd::com {

enum class MemberCheck { Unchecked, Checked };
// Who implements a member: the driver or channel class (NotSupported: with
// one of its not-supported operations), or the COM object itself.
enum class ImplKind { Op, NotSupported, Com };
enum class ObjectKind { Driver, Channel };
enum class ParamDirection { In, Out };
enum class ParamType { Boolean, Long, Double, String, Interface, Array };

struct ParamInfo {
  ParamDirection direction;
  ParamType type;
  // As messages and trace records name it.
  std::string_view name;
  std::u16string_view wideName;
  // An interface output: the interface it hands out.
  const IID* interfaceId = nullptr;
  std::u16string_view interfaceName{};

  // The output that the entry point resets before the implementation runs.
  constexpr bool IsVal() const { return direction == ParamDirection::Out && name == "val"; }
};

struct MemberInfo {
  // The declaring interface, whatever interface the call came through.
  const IID* interfaceId;
  std::u16string_view interfaceName;
  // As declared, property accessors with their get_ or put_.
  std::u16string_view memberName;
  MemberCheck check;
  ImplKind kind;
  // The implementation operation's name.
  std::u16string_view operation;
  std::span<const ParamInfo> params;
};

struct InterfaceInfo {
  const IID* interfaceId;
  std::u16string_view name;
  // The interface whose members precede this one's own; "IUnknown" for none.
  std::u16string_view baseName;
  ObjectKind object;
  // The interface's own members, in vtable order after the base's.
  std::span<const MemberInfo* const> members;
};

template <class Interface>
struct InterfaceName;

#define KD_COM_INTERFACE_NAME(Iface, BaseIface, Kind) \
  template <>                                          \
  struct InterfaceName<::Iface> {                      \
    static constexpr std::u16string_view value = u"" #Iface; \
  };
KD_COM_INTERFACES(KD_COM_INTERFACE_NAME)
#undef KD_COM_INTERFACE_NAME

// How a C++ parameter type travels: its direction and kind. A type without
// a specialization cannot appear in the table.
template <class T>
struct ParamTraits;
template <ParamDirection D, ParamType K>
struct ParamKind {
  static constexpr ParamDirection direction = D;
  static constexpr ParamType type = K;
};
template <>
struct ParamTraits<VARIANT_BOOL> : ParamKind<ParamDirection::In, ParamType::Boolean> {};
template <>
struct ParamTraits<VARIANT_BOOL*> : ParamKind<ParamDirection::Out, ParamType::Boolean> {};
template <>
struct ParamTraits<LONG> : ParamKind<ParamDirection::In, ParamType::Long> {};
template <>
struct ParamTraits<LONG*> : ParamKind<ParamDirection::Out, ParamType::Long> {};
template <>
struct ParamTraits<double> : ParamKind<ParamDirection::In, ParamType::Double> {};
template <>
struct ParamTraits<double*> : ParamKind<ParamDirection::Out, ParamType::Double> {};
template <>
struct ParamTraits<BSTR> : ParamKind<ParamDirection::In, ParamType::String> {};
template <>
struct ParamTraits<BSTR*> : ParamKind<ParamDirection::Out, ParamType::String> {};
template <>
struct ParamTraits<SAFEARRAY**> : ParamKind<ParamDirection::Out, ParamType::Array> {};
template <class Interface>
struct ParamTraits<Interface**> : ParamKind<ParamDirection::Out, ParamType::Interface> {
  static constexpr const IID* interfaceId = &kd_uuidof<Interface>;
  static constexpr std::u16string_view interfaceName = InterfaceName<Interface>::value;
};

template <ParamDirection Direction, class T>
consteval ParamInfo DescribeParam(std::string_view name, std::u16string_view wideName) {
  using Traits = ParamTraits<T>;
  static_assert(Traits::direction == Direction, "the direction does not fit the parameter's type");
  ParamInfo info{Direction, Traits::type, name, wideName};
  if constexpr (Traits::type == ParamType::Interface) {
    info.interfaceId = Traits::interfaceId;
    info.interfaceName = Traits::interfaceName;
  }
  return info;
}

template <class... Params>
consteval std::array<ParamInfo, sizeof...(Params)> MakeParams(Params... params) {
  return {params...};
}

}  // namespace kd::com

// ---- One type per row: its description and how it calls its implementation.

// A parameter of a row as a C++ parameter declaration, and by its name.
#define KD_COM_PARAM_DECL(dir, type, name) type name
#define KD_COM_PARAM_NAME(dir, type, name) name

#define KD_COM_DIR_in ::kd::com::ParamDirection::In
#define KD_COM_DIR_out ::kd::com::ParamDirection::Out
#define KD_COM_PARAM_INFO(dir, type, name) ::kd::com::DescribeParam<KD_COM_DIR_##dir, type>(#name, u"" #name)

// Op and NotSupported go to the implementation class itself, past the COM
// object's parts that carry members of the same name.
#define KD_COM_INVOKE_Op(Operation) static_cast<typename Object::Implementation&>(object).Operation(args...)
#define KD_COM_INVOKE_NotSupported(Operation) KD_COM_INVOKE_Op(Operation)
#define KD_COM_INVOKE_Com(Operation) object.Operation(args...)

#define KD_COM_DEFINE_ROW(Interface, Member, Check, Kind, Operation, ...)                                   \
  struct Interface##_##Member {                                                                            \
    static constexpr auto kParams = ::kd::com::MakeParams(KD_PP_FOR_EACH(KD_COM_PARAM_INFO, __VA_ARGS__)); \
    static constexpr ::kd::com::MemberInfo kInfo{&kd_uuidof<::Interface>,                                \
                                                 u"" #Interface,                                          \
                                                 u"" #Member,                                             \
                                                 ::kd::com::MemberCheck::Check,                           \
                                                 ::kd::com::ImplKind::Kind,                               \
                                                 u"" #Operation,                                          \
                                                 kParams};                                                \
    template <class Object, class... Args>                                                                \
    static HRESULT Invoke(Object& object, Args... args) {                                                  \
      return KD_COM_INVOKE_##Kind(Operation);                                                              \
    }                                                                                                      \
  };
#define KD_COM_DEFINE_ROWS(Iface, BaseIface, Kind) KD_COM_MEMBERS_##Iface(KD_COM_DEFINE_ROW)

namespace kd::com::rows {
KD_COM_INTERFACES(KD_COM_DEFINE_ROWS)
}  // namespace kd::com::rows

#undef KD_COM_DEFINE_ROWS

// ---- The tables -----------------------------------------------------------------------------

namespace kd::com {

namespace table_detail {

#define KD_COM_ROW_INFO(Interface, Member, ...) &rows::Interface##_##Member::kInfo,
// Each list ends with a null entry, so that an interface without members
// of its own still has a list.
#define KD_COM_INTERFACE_ROWS(Iface, BaseIface, Kind) \
  inline constexpr const MemberInfo* k##Iface##Rows[] = {KD_COM_MEMBERS_##Iface(KD_COM_ROW_INFO) nullptr};
KD_COM_INTERFACES(KD_COM_INTERFACE_ROWS)
#undef KD_COM_INTERFACE_ROWS

#define KD_COM_ALL_ROWS(Iface, BaseIface, Kind) KD_COM_MEMBERS_##Iface(KD_COM_ROW_INFO)
inline constexpr const MemberInfo* kAllRows[] = {KD_COM_INTERFACES(KD_COM_ALL_ROWS) nullptr};
#undef KD_COM_ALL_ROWS
#undef KD_COM_ROW_INFO

#define KD_COM_INTERFACE_INFO(Iface, BaseIface, Kind)                                  \
  InterfaceInfo{&kd_uuidof<::Iface>, u"" #Iface, u"" #BaseIface, ObjectKind::Kind, \
                std::span(k##Iface##Rows, std::size(k##Iface##Rows) - 1)},
inline constexpr InterfaceInfo kInterfaces[] = {KD_COM_INTERFACES(KD_COM_INTERFACE_INFO)};
#undef KD_COM_INTERFACE_INFO

}  // namespace table_detail

// Every interface of the table, in the table's order.
constexpr std::span<const InterfaceInfo> Interfaces() { return table_detail::kInterfaces; }

// Every member, interface by interface, each in vtable order; a member that
// several interfaces carry appears once, under its declaring interface.
constexpr std::span<const MemberInfo* const> Members() {
  return std::span(table_detail::kAllRows, std::size(table_detail::kAllRows) - 1);
}

}  // namespace kd::com
