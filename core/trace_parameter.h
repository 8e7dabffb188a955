// CTraceParameter: one parameter of a traced call, as the method trace
// writes it in a `Parameter` element.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/windows.h"

namespace kd {

class CTraceWriter;

enum class TraceDirection { In = 0, Out = 1, InOut = 2 };

// A record refers to the caller's data; it owns nothing. Input values are
// held by value (an input BSTR by its pointer, read while the entry record
// is written, before the implementation runs); outputs by the address of
// the caller's variable, read when the exit record is written. The name
// must outlive the record (entry points pass literals).
class CTraceParameter {
 public:
  static CTraceParameter InBoolean(std::string_view name, VARIANT_BOOL value);
  static CTraceParameter OutBoolean(std::string_view name, VARIANT_BOOL* value);
  // Enumerations too.
  static CTraceParameter InLong(std::string_view name, LONG value);
  static CTraceParameter OutLong(std::string_view name, LONG* value);
  static CTraceParameter InDouble(std::string_view name, double value);
  static CTraceParameter OutDouble(std::string_view name, double* value);
  static CTraceParameter InString(std::string_view name, BSTR value);
  static CTraceParameter OutString(std::string_view name, BSTR* value);
  template <class Interface>
  static CTraceParameter OutInterface(std::string_view name, Interface** value) {
    return OutInterfaceAddress(name, reinterpret_cast<IUnknown**>(value));
  }
  static CTraceParameter OutArray(std::string_view name, SAFEARRAY** value);

  // The output was reset before the record was made, so it holds a value
  // of its own whatever the call does: a failed call's record shows it (0,
  // false, the empty text) instead of "(not set)".
  void MarkReset() { reset_ = true; }

  std::string_view Name() const { return name_; }
  TraceDirection Direction() const { return direction_; }
  bool IsInput() const { return direction_ != TraceDirection::Out; }
  bool IsOutput() const { return direction_ != TraceDirection::In; }

  // Writes the attributes Name, Direction and the value's attributes into
  // the `Parameter` start tag that the caller opened. An output of a call
  // that failed is read only when it was reset or the call changed it since
  // the record was made; otherwise its Value is "(not set)".
  void Write(CTraceWriter& writer, bool callFailed) const;

 private:
  CTraceParameter(std::string_view name, TraceDirection direction) : name_(name), direction_(direction) {
    VariantInit(&value_);
  }
  static CTraceParameter OutInterfaceAddress(std::string_view name, IUnknown** value);
  static CTraceParameter Output(std::string_view name, VARTYPE type, void* address);

  // The bits the output holds now (zero for inputs).
  std::uint64_t OutputBits() const;

  std::string_view name_;
  VARIANT value_;
  SAFEARRAY** arrayAddress_ = nullptr;
  bool isArray_ = false;
  TraceDirection direction_;
  // What the output held when the record was made.
  std::uint64_t entryBits_ = 0;
  bool reset_ = false;
};

// The Value text of a VARIANT (by reference or not) and its DataType name.
std::string TraceValueText(const VARIANT& value);
std::string_view TraceTypeName(VARTYPE type);

// Writes the attributes of an array: NumDims, DimSizes and DataType, then,
// for a one-dimensional array when TraceArray is on, up to
// TraceArraySizeMax `Element` children.
void WriteTraceArray(CTraceWriter& writer, SAFEARRAY* array);

}  // namespace kd
