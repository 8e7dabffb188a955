// The entry sequence that every COM member of the driver object and of its
// channel objects runs around its one implementation operation.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "com/member_info.h"
#include "core/call_context.h"
#include "core/call_context_scope.h"
#include "core/driver.h"
#include "core/instrument_gate.h"
#include "core/message_ids.h"
#include "core/method_trace.h"
#include "core/trace_flusher.h"
#include "core/trace_parameter.h"
#include "platform/com_boundary.h"
#include "platform/critical_section.h"
#include "platform/library_static.h"
#include "platform/windows.h"

namespace kd::com {

// The member's descriptor: one for the process, built at the member's
// first call (thread-safely), shared by every object and every interface
// that carries the member.
template <class Row>
const CCallContext& Descriptor() {
  static const LibraryStatic<CCallContext> descriptor(*Row::kInfo.interfaceId, Row::kInfo.interfaceName,
                                                      Row::kInfo.memberName);
  return descriptor.get();
}

// A member of a channel that is no longer attached to a driver: the
// not-initialized error, published for `member` without touching any
// driver.
HRESULT ReportDetachedMember(const CCallContext& member);

namespace entry_detail {

// The trace writes names as they are: only identifiers may be names.
constexpr bool IsIdentifierChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}
constexpr bool IsIdentifier(std::string_view name) {
  for (const char c : name) {
    if (!IsIdentifierChar(static_cast<unsigned char>(c))) return false;
  }
  return !name.empty();
}

// The trace record of one argument, by its type.
inline CTraceParameter Record(std::string_view name, VARIANT_BOOL value) {
  return CTraceParameter::InBoolean(name, value);
}
inline CTraceParameter Record(std::string_view name, VARIANT_BOOL* value) {
  return CTraceParameter::OutBoolean(name, value);
}
inline CTraceParameter Record(std::string_view name, LONG value) { return CTraceParameter::InLong(name, value); }
inline CTraceParameter Record(std::string_view name, LONG* value) { return CTraceParameter::OutLong(name, value); }
inline CTraceParameter Record(std::string_view name, double value) {
  return CTraceParameter::InDouble(name, value);
}
inline CTraceParameter Record(std::string_view name, double* value) {
  return CTraceParameter::OutDouble(name, value);
}
inline CTraceParameter Record(std::string_view name, BSTR value) { return CTraceParameter::InString(name, value); }
inline CTraceParameter Record(std::string_view name, BSTR* value) {
  return CTraceParameter::OutString(name, value);
}
inline CTraceParameter Record(std::string_view name, SAFEARRAY** value) {
  return CTraceParameter::OutArray(name, value);
}
template <std::derived_from<IUnknown> Interface>
CTraceParameter Record(std::string_view name, Interface** value) {
  return CTraceParameter::OutInterface(name, value);
}

// Step 8 for one argument. val was reset in step 7, so its record may
// read it whatever the implementation does.
template <class Row, std::size_t Index, class Arg>
CTraceParameter TraceRecord(Arg argument) {
  static_assert(IsIdentifier(Row::kParams[Index].name), "a parameter name that is not an identifier");
  CTraceParameter record = Record(Row::kParams[Index].name, argument);
  if constexpr (Row::kParams[Index].IsVal()) record.MarkReset();
  return record;
}

// Step 6 for one argument: false, with the report in `hr`, when it is a
// null output.
template <class Row, std::size_t Index, class Arg>
bool CheckOutput(CDriver& driver, Arg argument, HRESULT& hr) {
  constexpr const ParamInfo& param = Row::kParams[Index];
  if constexpr (param.direction == ParamDirection::Out) {
    if (!argument) {
      hr = driver.ReportError(msg::kNullPointer, Row::kInfo.memberName, param.wideName);
      return false;
    }
  }
  return true;
}

// Step 7 for one argument: only the output named val is reset; the others
// keep what the caller passed until the implementation writes them.
template <class Row, std::size_t Index, class Arg>
void ResetVal(Arg argument) {
  if constexpr (Row::kParams[Index].IsVal()) *argument = {};
}

// A member or interface name as the trace writes it, narrowed when
// compiling (a name that is not an identifier does not compile).
template <std::size_t N>
struct NarrowName {
  char text[N];

  consteval explicit NarrowName(std::u16string_view wide) : text{} {
    for (std::size_t i = 0; i < N; ++i) {
      if (!IsIdentifierChar(wide[i])) throw "a member or interface name that is not an identifier";
      text[i] = static_cast<char>(wide[i]);
    }
  }
  constexpr std::string_view View() const { return std::string_view(text, N); }
};

template <class Row>
struct TraceNames {
  static constexpr NarrowName<Row::kInfo.interfaceName.size()> interfaceName{Row::kInfo.interfaceName};
  static constexpr NarrowName<Row::kInfo.memberName.size()> memberName{Row::kInfo.memberName};
};

// Close and Abort end what the instrument is doing, so they take the lock
// ahead of the calls that start after them, and a wait in progress gives
// way to them.
template <class Row>
constexpr StopRequest StopRequestOf() {
  if (Row::kInfo.interfaceName == u"IIviDriver" && Row::kInfo.memberName == u"Close") return StopRequest::kClose;
  if (Row::kInfo.interfaceName == u"IIviScopeMeasurements" && Row::kInfo.memberName == u"Abort") {
    return StopRequest::kAbort;
  }
  return StopRequest::kNone;
}

// Steps 6 to 11 under the lock, with the member on top of the stack.
template <class Row, class Object, class... Args, std::size_t... I>
HRESULT RunChecked(CDriver& driver, CTraceWriter* writer, Object& object, std::index_sequence<I...>, Args... args) {
  HRESULT hr = S_OK;
  if (!(CheckOutput<Row, I>(driver, args, hr) && ...)) return hr;
  (ResetVal<Row, I>(args), ...);

  HRESULT result = S_OK;
  const std::array<CTraceParameter, sizeof...(Args)> records{TraceRecord<Row, I>(args)...};
  const std::array<const CTraceParameter*, sizeof...(Args)> recordList{&records[I]...};
  CMethodTrace trace(writer, TraceNames<Row>::interfaceName.View(), TraceNames<Row>::memberName.View(), &result,
                     std::span<const CTraceParameter* const>(recordList));
  result = Guarded([&] { return Row::Invoke(object, args...); });
  trace.End();
  return result;
}

}  // namespace entry_detail

// The entry point of the member `Row` on `object` (the driver object or a
// channel object), with the COM arguments in declared order:
//  1. the instrument's lock, in the call's turn: behind a Close or an Abort
//     that waits for it, unless the thread holds it already (a channel
//     first takes a reference on its driver, held for the call, and fails
//     as not initialized without one);
//  2-3. the member's descriptor pushed on the instrument's call-context stack;
//  4. the initialized check, unless the row has none;
//  5. the thread's COM error information cleared;
//  6. the outputs null-checked in declared order;
//  7. the output named val reset;
//  8-11. the implementation inside its trace record, whose end also closes
//     the trace file when Close asked for it;
//  12. pop and unlock, then, for the outermost call on the thread, the
//  flush of the trace file to disk that the trace asked for. The
//  implementation's HRESULT comes back unchanged, and
//  no exception leaves: a lack of memory is E_OUTOFMEMORY, anything else
//  E_UNEXPECTED.
template <class Row, class Object, class... Args>
HRESULT EntryPoint(Object& object, Args... args) noexcept {
  static_assert(sizeof...(Args) == Row::kParams.size(), "the arguments do not match the member's row");
  return Guarded([&]() -> HRESULT {
    // Declared before the lock, so that the lock is given back before the
    // reference: the last reference may destroy the driver and its lock.
    ComPtr<CDriver> channelsDriver;
    CDriver* driver = nullptr;
    if constexpr (std::is_base_of_v<CDriver, Object>) {
      driver = &object;
    } else {
      channelsDriver = object.AcquireDriver();
      driver = channelsDriver.Get();
      if (!driver) return ReportDetachedMember(Descriptor<Row>());
    }
    // Declared before the lock, so that a flush of the trace file to disk
    // that the call asked for runs once the lock is given back and stalls
    // no other caller.
    PendingTraceFlush traceFlush;
    const InstrumentTurn turn(driver->Gate(), driver->InstrumentLock(), entry_detail::StopRequestOf<Row>());
    const CCallContextScope scope(*driver, Descriptor<Row>());
    if constexpr (Row::kInfo.check == MemberCheck::Checked) {
      // For a channel: still attached, now that the lock holds off Close.
      if (!object.IsInitialized()) return driver->ReportError(msg::kNotInitialized);
    }
    SetErrorInfo(0, nullptr);
    CTraceWriter* const writer = driver->GetTraceWriter();
    const HRESULT hr =
        entry_detail::RunChecked<Row>(*driver, writer, object, std::index_sequence_for<Args...>(), args...);
    if (writer && writer->IsFlushRequested() && turn.IsOutermost()) traceFlush = writer->TakeRequestedFlush();
    return hr;
  });
}

}  // namespace kd::com
