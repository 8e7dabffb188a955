#include "core/trace_parameter.h"

#include <array>
#include <charconv>
#include <cstring>

#include "core/trace_writer.h"

namespace kd {

namespace {

struct TypeName {
  VARTYPE type;
  std::string_view name;
};

constexpr TypeName kTypeNames[] = {
    {VT_I2, "Int16"},      {VT_I4, "Int32"},    {VT_INT, "Int32"},     {VT_R4, "Single"},
    {VT_R8, "Double"},     {VT_BSTR, "String"}, {VT_DISPATCH, "IDispatch"}, {VT_BOOL, "Boolean"},
    {VT_VARIANT, "VARIANT"}, {VT_UNKNOWN, "IUnknown"}, {VT_I1, "Char"},   {VT_UI1, "Byte"},
    {VT_UI2, "UInt16"},    {VT_UI4, "UInt32"},  {VT_I8, "Int64"},      {VT_UI8, "UInt64"},
};

constexpr std::string_view kUnknownType = "(unknown)";

// The table by type, for a lookup by index: every traced parameter asks. A
// type beyond its size would not compile.
constexpr auto kTypeNameByType = [] {
  std::array<std::string_view, 32> byType{};
  byType.fill(kUnknownType);
  for (const TypeName& entry : kTypeNames) byType[entry.type] = entry.name;
  return byType;
}();

constexpr std::string_view kNotSet = "(not set)";
constexpr std::string_view kDirectionNames[] = {"In", "Out", "InOut"};

// Reads a value of type T from a VARIANT that holds it directly or by
// reference; a null reference reads as nothing.
template <class T>
bool Read(const VARIANT& value, T& out) {
  if (value.vt & VT_BYREF) {
    if (!value.byref) return false;
    std::memcpy(&out, value.byref, sizeof(T));
  } else {
    std::memcpy(&out, &value.llVal, sizeof(T));
  }
  return true;
}

// As "%lld" writes it, without the general formatter: outputs are written
// on every traced call.
std::string Decimal(long long value) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void WriteScalar(CTraceWriter& writer, const VARIANT& value) {
  writer.TraceWriteAttribute("Value", TraceValueText(value));
  writer.TraceWriteAttribute("DataType", TraceTypeName(value.vt & VT_TYPEMASK));
}

// One array element, held as a VARIANT of the element type.
class ArrayElement {
 public:
  ArrayElement() { VariantInit(&value_); }
  ~ArrayElement() { VariantClear(&value_); }
  ArrayElement(const ArrayElement&) = delete;
  ArrayElement& operator=(const ArrayElement&) = delete;

  HRESULT Read(SAFEARRAY* array, VARTYPE type, LONG index) {
    if (type == VT_VARIANT) return SafeArrayGetElement(array, &index, &value_);
    const HRESULT hr = SafeArrayGetElement(array, &index, &value_.llVal);
    if (SUCCEEDED(hr)) value_.vt = type;
    return hr;
  }
  const VARIANT& Get() const { return value_; }

 private:
  VARIANT value_;
};

}  // namespace

void CTraceParameter::Write(CTraceWriter& writer, bool callFailed) const {
  writer.TraceWriteAttribute("Name", name_);
  writer.TraceWriteAttribute("Direction", kDirectionNames[static_cast<int>(direction_)]);
  // A failed call may have left an output as the caller passed it, which
  // can be anything (an uninitialised BSTR, say): it is not read then.
  if (IsOutput() && callFailed && !reset_ && OutputBits() == entryBits_) {
    writer.TraceWriteAttribute("Value", kNotSet);
    if (!isArray_) writer.TraceWriteAttribute("DataType", TraceTypeName(value_.vt & VT_TYPEMASK));
    return;
  }
  if (isArray_) {
    WriteTraceArray(writer, arrayAddress_ ? *arrayAddress_ : nullptr);
    return;
  }
  WriteScalar(writer, value_);
}

// ---- Value texts and type names ---------------------------------------------------

std::string TraceValueText(const VARIANT& value) {
  switch (value.vt & VT_TYPEMASK) {
    case VT_EMPTY: return "(empty)";
    case VT_NULL: return "(null)";
    case VT_I2: {
      SHORT v = 0;
      return Read(value, v) ? Decimal(v) : "(null)";
    }
    case VT_I4:
    case VT_INT:
    case VT_UI4: {
      LONG v = 0;
      return Read(value, v) ? Decimal(v) : "(null)";
    }
    case VT_UI2: {
      USHORT v = 0;
      return Read(value, v) ? Decimal(v) : "(null)";
    }
    case VT_I1:
    case VT_UI1: {
      BYTE v = 0;
      return Read(value, v) ? Decimal(v) : "(null)";
    }
    case VT_I8:
    case VT_UI8: {
      LONGLONG v = 0;
      return Read(value, v) ? Decimal(v) : "(null)";
    }
    case VT_R4: {
      float v = 0;
      return Read(value, v) ? FormatNarrow("%.15g", double{v}) : "(null)";
    }
    case VT_R8: {
      double v = 0;
      return Read(value, v) ? FormatNarrow("%.15g", v) : "(null)";
    }
    case VT_BSTR: {
      BSTR v = nullptr;
      if (!Read(value, v)) return "(null)";
      return v ? WideToAnsi(std::u16string_view(v, SysStringLen(v))) : std::string();
    }
    case VT_BOOL: {
      VARIANT_BOOL v = VARIANT_FALSE;
      if (!Read(value, v)) return "(null)";
      return v != VARIANT_FALSE ? "true" : "false";
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: return "(interface)";
    case VT_VARIANT: return "(variant)";
    default: return "(unknown)";
  }
}

std::string_view TraceTypeName(VARTYPE type) {
  type &= VT_TYPEMASK;
  return type < kTypeNameByType.size() ? kTypeNameByType[type] : kUnknownType;
}

void WriteTraceArray(CTraceWriter& writer, SAFEARRAY* array) {
  if (!array) {
    writer.TraceWriteAttribute("NumDims", "0");
    return;
  }
  const UINT dims = SafeArrayGetDim(array);
  writer.TraceWriteAttribute("NumDims", FormatNarrow("%u", dims));
  std::string sizes;
  for (UINT i = 0; i < dims; ++i) {
    if (i > 0) sizes += ',';
    sizes += FormatNarrow("%u", static_cast<unsigned>(array->rgsabound[i].cElements));
  }
  writer.TraceWriteAttribute("DimSizes", sizes);

  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type))) return;
  const std::string_view typeName = TraceTypeName(type);
  if (type == VT_EMPTY || type == VT_NULL)
    writer.TraceWriteAttribute("DataType", typeName);
  else
    writer.TraceWriteAttribute("DataType", std::string(typeName) + "[]");

  if (dims != 1 || !writer.TraceArray()) return;
  LONG lowerBound = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lowerBound))) return;
  const ULONG count = array->rgsabound[0].cElements;
  const auto limit = static_cast<ULONG>(writer.TraceArraySizeMax());
  for (ULONG i = 0; i < count && i < limit; ++i) {
    ArrayElement element;
    // Counted from the lower bound, so that "the first ten" are the first
    // ten whatever bound the array has.
    if (FAILED(element.Read(array, type, lowerBound + static_cast<LONG>(i)))) break;
    writer.TraceStartElement("Element", true);
    WriteScalar(writer, element.Get());
    writer.TraceEndElement(true);
  }
}

}  // namespace kd
