#include "core/trace_parameter.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "core/trace_writer.h"
#include "core/trace_xml.h"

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

constexpr XmlAttributeLead kName("Name");
constexpr XmlAttributeLead kDirection("Direction");
constexpr XmlAttributeLead kValue("Value");
constexpr XmlAttributeLead kDataType("DataType");
constexpr XmlAttributeLead kNumDims("NumDims");
constexpr XmlAttributeLead kDimSizes("DimSizes");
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

// An element whose value is a VARIANT: its attributes `head`, then Value
// and DataType.
void WriteScalar(CTraceWriter& writer, std::string_view element, std::span<const TraceAttribute> head,
                 const VARIANT& value) {
  const TraceValueText text(value);
  const TraceAttribute valueAttributes[] = {
      {kValue, text.View(), text.IsPlain()},
      {kDataType, TraceTypeName(value.vt & VT_TYPEMASK), true},
  };
  if (head.empty()) {
    writer.TraceElement(element, valueAttributes);
    return;
  }
  const TraceAttribute attributes[] = {head[0], head[1], valueAttributes[0], valueAttributes[1]};
  writer.TraceElement(element, attributes);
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

// The `Parameter` element of an array: its attributes `head`, then NumDims,
// DimSizes and DataType, then, for a one-dimensional array when TraceArray
// is on, up to TraceArraySizeMax `Element` children.
void WriteArray(CTraceWriter& writer, std::span<const TraceAttribute, 2> head, SAFEARRAY* array) {
  constexpr std::string_view kElement = "Parameter";
  TraceAttribute attributes[] = {head[0], head[1], {}, {}, {}};
  std::size_t count = head.size();
  if (!array) {
    attributes[count++] = {kNumDims, "0", true};
    writer.TraceElement(kElement, std::span(attributes, count));
    return;
  }
  const UINT dims = SafeArrayGetDim(array);
  TraceNumberText dimsText;
  attributes[count++] = {kNumDims, dimsText.Decimal(dims).View(), true};
  std::string sizes;
  for (UINT i = 0; i < dims; ++i) {
    if (i > 0) sizes += ',';
    TraceNumberText size;
    sizes += size.Decimal(static_cast<unsigned>(array->rgsabound[i].cElements)).View();
  }
  attributes[count++] = {kDimSizes, sizes, true};

  VARTYPE type = VT_EMPTY;
  std::string typeName;
  const bool typed = SUCCEEDED(SafeArrayGetVartype(array, &type));
  if (typed) {
    typeName = TraceTypeName(type);
    if (type != VT_EMPTY && type != VT_NULL) typeName += "[]";
    attributes[count++] = {kDataType, typeName, true};
  }
  // The end decides between "/>" and an end tag, by whether any element
  // was written.
  writer.TraceStartElementWith(kElement, std::span(attributes, count));
  LONG lowerBound = 0;
  if (typed && dims == 1 && writer.TraceArray() && SUCCEEDED(SafeArrayGetLBound(array, 1, &lowerBound))) {
    const ULONG elements = array->rgsabound[0].cElements;
    const auto limit = static_cast<ULONG>(writer.TraceArraySizeMax());
    for (ULONG i = 0; i < elements && i < limit; ++i) {
      ArrayElement value;
      // Counted from the lower bound, so that "the first ten" are the first
      // ten whatever bound the array has.
      if (FAILED(value.Read(array, type, lowerBound + static_cast<LONG>(i)))) break;
      WriteScalar(writer, "Element", {}, value.Get());
    }
  }
  writer.TraceEndElement(true);
}

}  // namespace

void CTraceParameter::Write(CTraceWriter& writer, bool callFailed) const {
  const TraceAttribute head[] = {{kName, name_, true},
                                 {kDirection, kDirectionNames[static_cast<int>(direction_)], true}};
  // A failed call may have left an output as the caller passed it, which
  // can be anything (an uninitialised BSTR, say): it is not read then.
  if (IsOutput() && callFailed && !reset_ && OutputBits() == entryBits_) {
    const TraceAttribute attributes[] = {head[0], head[1], {kValue, kNotSet, true},
                                         {kDataType, TraceTypeName(value_.vt & VT_TYPEMASK), true}};
    writer.TraceElement("Parameter", std::span(attributes, isArray_ ? 3 : 4));
    return;
  }
  if (isArray_) {
    WriteArray(writer, head, arrayAddress_ ? *arrayAddress_ : nullptr);
    return;
  }
  WriteScalar(writer, "Parameter", head, value_);
}

// ---- Value texts and type names ---------------------------------------------------

TraceValueText::TraceValueText(const VARIANT& value) {
  const auto number = [&](auto read) {
    if (!Read(value, read)) {
      view_ = "(null)";
      return;
    }
    if constexpr (std::is_floating_point_v<decltype(read)>)
      number_.General15(double{read});
    else
      number_.Decimal(static_cast<long long>(read));
    view_ = number_.View();
  };
  switch (value.vt & VT_TYPEMASK) {
    case VT_EMPTY: view_ = "(empty)"; return;
    case VT_NULL: view_ = "(null)"; return;
    case VT_I2: number(SHORT{});
      return;
    case VT_I4:
    case VT_INT:
    case VT_UI4: number(LONG{});
      return;
    case VT_UI2: number(USHORT{});
      return;
    case VT_I1:
    case VT_UI1: number(BYTE{});
      return;
    case VT_I8:
    case VT_UI8: number(LONGLONG{});
      return;
    case VT_R4: number(float{});
      return;
    case VT_R8: number(double{});
      return;
    case VT_BSTR: {
      BSTR text = nullptr;
      if (!Read(value, text)) {
        view_ = "(null)";
        return;
      }
      if (text) converted_ = WideToAnsi(std::u16string_view(text, SysStringLen(text)));
      view_ = converted_;
      plain_ = false;
      return;
    }
    case VT_BOOL: {
      VARIANT_BOOL flag = VARIANT_FALSE;
      if (!Read(value, flag))
        view_ = "(null)";
      else
        view_ = flag != VARIANT_FALSE ? "true" : "false";
      return;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: view_ = "(interface)"; return;
    case VT_VARIANT: view_ = "(variant)"; return;
    default: view_ = "(unknown)"; return;
  }
}

std::string_view TraceTypeName(VARTYPE type) {
  type &= VT_TYPEMASK;
  return type < kTypeNameByType.size() ? kTypeNameByType[type] : kUnknownType;
}

}  // namespace kd
