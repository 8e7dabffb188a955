// CTraceParameter: one parameter of a traced call, as the method trace
// writes it in a `Parameter` element.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/trace_numbers.h"

#include "platform/windows.h"

namespace kd {

class CTraceWriter;

enum class TraceDirection { In = 0, Out = 1, InOut = 2 };

// A record refers to the caller's data; it owns nothing. Input values are
// held by value (an input BSTR by its pointer, read while the entry record
// is written, before the implementation runs); outputs by the address of
// the caller's variable, read when the exit record is written. The name is
// an identifier, written as it is, and must outlive the record (entry points
// pass the member table's literals).
class CTraceParameter {
 public:
  // Made on every call, traced or not: inline, and without a call into the
  // platform.
  static CTraceParameter InBoolean(std::string_view name, VARIANT_BOOL value) {
    return Input(name, VT_BOOL, &VARIANT::boolVal, value);
  }
  static CTraceParameter OutBoolean(std::string_view name, VARIANT_BOOL* value) {
    return Output(name, VT_BOOL, value);
  }
  // Enumerations too.
  static CTraceParameter InLong(std::string_view name, LONG value) { return Input(name, VT_I4, &VARIANT::lVal, value); }
  static CTraceParameter OutLong(std::string_view name, LONG* value) { return Output(name, VT_I4, value); }
  static CTraceParameter InDouble(std::string_view name, double value) {
    return Input(name, VT_R8, &VARIANT::dblVal, value);
  }
  static CTraceParameter OutDouble(std::string_view name, double* value) { return Output(name, VT_R8, value); }
  static CTraceParameter InString(std::string_view name, BSTR value) {
    return Input(name, VT_BSTR, &VARIANT::bstrVal, value);
  }
  static CTraceParameter OutString(std::string_view name, BSTR* value) { return Output(name, VT_BSTR, value); }
  template <class Interface>
  static CTraceParameter OutInterface(std::string_view name, Interface** value) {
    return Output(name, VT_UNKNOWN, reinterpret_cast<IUnknown**>(value));
  }
  static CTraceParameter OutArray(std::string_view name, SAFEARRAY** value) {
    CTraceParameter record(name, TraceDirection::Out);
    record.arrayAddress_ = value;
    record.isArray_ = true;
    record.entryBits_ = record.OutputBits();
    return record;
  }

  // The output was reset before the record was made, so it holds a value
  // of its own whatever the call does: a failed call's record shows it (0,
  // false, the empty text) instead of "(not set)".
  void MarkReset() { reset_ = true; }

  std::string_view Name() const { return name_; }
  TraceDirection Direction() const { return direction_; }
  bool IsInput() const { return direction_ != TraceDirection::Out; }
  bool IsOutput() const { return direction_ != TraceDirection::In; }

  // Writes the `Parameter` element: Name, Direction and the value's
  // attributes (and an array's elements). An output of a call that failed is
  // read only when it was reset or the call changed it since the record was
  // made; otherwise its Value is "(not set)".
  void Write(CTraceWriter& writer, bool callFailed) const;

 private:
  // The VARIANT starts as VT_EMPTY (0), as VariantInit leaves it.
  CTraceParameter(std::string_view name, TraceDirection direction) : name_(name), value_{}, direction_(direction) {}
  template <class T>
  static CTraceParameter Input(std::string_view name, VARTYPE type, T VARIANT::*member, T value) {
    CTraceParameter record(name, TraceDirection::In);
    record.value_.vt = type;
    record.value_.*member = value;
    return record;
  }
  static CTraceParameter Output(std::string_view name, VARTYPE type, void* address) {
    CTraceParameter record(name, TraceDirection::Out);
    record.value_.vt = static_cast<VARTYPE>(type | VT_BYREF);
    record.value_.byref = address;
    record.entryBits_ = record.OutputBits();
    return record;
  }

  // The bits of a value of type T at `address`, copied at a size known when
  // compiling.
  template <class T>
  static std::uint64_t BitsAt(const void* address) {
    T value;
    std::memcpy(&value, address, sizeof(T));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
  }
  // The bits the output holds now (zero for inputs).
  std::uint64_t OutputBits() const {
    if (arrayAddress_) return BitsAt<SAFEARRAY*>(arrayAddress_);
    if (!(value_.vt & VT_BYREF) || !value_.byref) return 0;
    switch (value_.vt & VT_TYPEMASK) {
      case VT_BOOL: return BitsAt<VARIANT_BOOL>(value_.byref);
      case VT_I4: return BitsAt<LONG>(value_.byref);
      case VT_R8: return BitsAt<double>(value_.byref);
      default: return BitsAt<void*>(value_.byref);  // BSTR, interface and array pointers
    }
  }

  std::string_view name_;
  VARIANT value_;
  SAFEARRAY** arrayAddress_ = nullptr;
  bool isArray_ = false;
  TraceDirection direction_;
  // What the output held when the record was made.
  std::uint64_t entryBits_ = 0;
  bool reset_ = false;
};

// The Value text of a VARIANT (by reference or not), made in place: every
// traced call writes its outputs. Numbers and the fixed words hold nothing
// to escape; a string's text may.
class TraceValueText {
 public:
  explicit TraceValueText(const VARIANT& value);
  TraceValueText(const TraceValueText&) = delete;
  TraceValueText& operator=(const TraceValueText&) = delete;

  std::string_view View() const { return view_; }
  // Whether the text holds nothing to escape.
  bool IsPlain() const { return plain_; }

 private:
  TraceNumberText number_;
  std::string converted_;
  std::string_view view_;
  bool plain_ = true;
};

// The DataType name of a VARIANT type.
std::string_view TraceTypeName(VARTYPE type);

}  // namespace kd
