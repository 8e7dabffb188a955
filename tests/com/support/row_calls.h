// A client's call of every member of the table: one entry per row, which
// asks the object for the row's interface and calls the member with
// arguments from an Arguments set. Inputs have fixed values; outputs point
// at slots that start with sentinels, so a test can tell what the driver
// wrote; one output may be passed as null.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "com/member_info.h"
#include "platform/windows.h"

namespace com_test {

// The input values every call passes.
inline constexpr VARIANT_BOOL kInBoolean = VARIANT_TRUE;
inline constexpr LONG kInLong = 7;
inline constexpr double kInDouble = 2.5;
inline constexpr std::u16string_view kInText = u"Channel1";

// What an output slot holds before the call: nothing a driver would write.
inline constexpr VARIANT_BOOL kSentinelBoolean = 0x1234;
inline constexpr LONG kSentinelLong = -7777;
inline constexpr double kSentinelDouble = -77.5;
inline constexpr std::u16string_view kSentinelText = u"sentinel";

class Arguments {
 public:
  // `nullOutput` names the output that is passed as a null pointer.
  explicit Arguments(std::string_view nullOutput = {});
  // Frees what the call handed out.
  ~Arguments();
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  template <class T>
  T Get(std::string_view name);

  // One output as text, in the stub's notation ("(null)", "true", "42"...);
  // "(sentinel)" while it holds what the caller put there.
  std::string Output(std::string_view name) const;
  // Whether no output was touched.
  bool Untouched() const;

 private:
  struct Slot {
    kd::com::ParamType type;
    VARIANT_BOOL boolean = kSentinelBoolean;
    LONG number = kSentinelLong;
    double real = kSentinelDouble;
    BSTR text = nullptr;
    SAFEARRAY* array = nullptr;
    IUnknown* object = nullptr;
  };
  Slot& SlotOf(std::string_view name, kd::com::ParamType type);
  bool IsSentinel(const Slot& slot) const;

  std::string nullOutput_;
  BSTR input_;
  BSTR sentinelText_;
  // Never followed: they only mark "unchanged".
  SAFEARRAY* sentinelArray_;
  IUnknown* sentinelObject_;
  std::map<std::string, Slot, std::less<>> slots_;
};

struct RowCall {
  const kd::com::MemberInfo* row;
  HRESULT (*call)(IUnknown* object, Arguments& arguments);
};

// Every row of the table, in the table's order.
std::span<const RowCall> RowCalls();

// The object kind of a row's interface, and whether its operations are the
// stub driver's (the IviScope ones) rather than the framework's.
kd::com::ObjectKind ObjectOf(const kd::com::MemberInfo& row);
bool IsScopeMember(const kd::com::MemberInfo& row);
// "Interface.Member" without the accessor prefix.
std::u16string DisplayName(const kd::com::MemberInfo& row);

}  // namespace com_test
