// The ten attribute functions of the IVI-C face, over the attribute table:
// the identifier's row is looked up for the function's own type first, then
// the row's property is read or written on the object that serves it.
#include <variant>
#include <vector>

#include "Keldarion.h"
#include "capi/attribute_table.h"
#include "capi/function_support.h"

using namespace kd::capi;

namespace {

// The lookup has already matched the row's type to the function's own, and Type() maps each
// alternative to one type, so the row holds this alternative; std::get would throw
// std::bad_variant_access otherwise.
template <class Value>
const ComProperty<Value>& PropertyOf(const AttributeEntry& row) {
  return std::get<ComProperty<Value>>(row.access);
}

// The outcome of a property call, or of what kept it from being made.
struct PropertyCall {
  // When the object could not be resolved, only this is set: made stays false and hr stays E_FAIL,
  // so Succeeded is false and the caller returns this failure.
  ViStatus status = VI_SUCCESS;
  bool made = false;
  HRESULT hr = E_FAIL;

  // Whether the value read may be handed out.
  bool Succeeded(const AttributeEntry& row) const {
    // Operation and identity rows hand out their value whenever the HRESULT is not negative, even
    // if the converted status is negative; every other row goes by the converted status, so a
    // non-negative status that is a warning still hands out the value.
    return made && (row.OutputFollowsHresult() ? hr >= 0 : status >= 0);
  }
};

// Reads the row's property from the first channel of `channel` or from the
// driver object (a new one for the identity rows without a session).
template <class Value>
PropertyCall ReadProperty(ViSession vi, ViConstString channel, const AttributeEntry& row, Value* value) {
  const ComProperty<Value>& property = PropertyOf<Value>(row);
  ComPtr<IUnknown> object;
  if (row.ChannelBased()) {
    std::vector<ComPtr<IUnknown>> channels;
    // A selector naming several channels is read from its first only.
    if (const ViStatus status = ResolveChannelInterfaces(vi, channel, ChannelUse::First, *property.iid, &channels))
      return {status};
    object = std::move(channels.front());
  } else if (const ViStatus status = GetDriverInterface(vi, *property.iid, &object,
                                                        row.target != AttributeTarget::DriverOrNewObject)) {
    return {status};
  }
  // The lookup passed only readable rows, so get is set here.
  const HRESULT hr = property.get(object.Get(), value);
  // made is true from here on, and hr is kept for rows whose output follows the HRESULT.
  return {ConvertComStatus(vi, hr), true, hr};
}

// Writes the row's property to every channel of `channel` in order, or to
// the session's driver object.
template <class Value>
ViStatus WriteProperty(ViSession vi, ViConstString channel, const AttributeEntry& row, Value value) {
  const ComProperty<Value>& property = PropertyOf<Value>(row);
  if (row.ChannelBased()) {
    std::vector<ComPtr<IUnknown>> channels;
    // Each named channel is resolved before any is written, so a bad selector writes nothing.
    if (const ViStatus status = ResolveChannelInterfaces(vi, channel, ChannelUse::Each, *property.iid, &channels))
      return status;
    for (const ComPtr<IUnknown>& object : channels) {
      // The first failing channel stops the loop; the channels before it keep the new value.
      if (const ViStatus status = ConvertComStatus(vi, property.put(object.Get(), value))) return status;
    }
    return VI_SUCCESS;
  }
  ComPtr<IUnknown> object;
  // Writes always require the session's own driver object, whatever the row's target.
  if (const ViStatus status = GetDriverInterface(vi, *property.iid, &object, true)) return status;
  return ConvertComStatus(vi, property.put(object.Get(), value));
}

// The readers of ViInt32, ViReal64 and ViBoolean; Value is the property's
// COM type.
template <class Value, class CValue>
ViStatus GetNumber(ViSession vi, ViConstString channel, ViAttr id, AttributeType type, CValue* out) {
  return GuardedStatus(vi, [&] {
    const AttributeEntry* row = nullptr;
    if (const ViStatus status = GetAttributeMap().LookupReader(vi, id, type, &row)) return status;
    // Only the IVI_ATTR_QUERY_INSTRUMENT_STATUS row has this quirk in the table.
    const bool lateNullCheck = row->quirk == AttributeQuirk::LateNullCheck;
    if (!lateNullCheck) {
      // A null output pointer fails here before any COM call is made.
      if (const ViStatus status = RequireOutput(vi, out, "AttributeValue")) return status;
    }
    Value value{};
    const PropertyCall call = ReadProperty(vi, channel, *row, &value);
    if (!call.Succeeded(*row)) return call.status;
    // A null pointer on a late-check row is reached only after a call that succeeded, so the
    // property has already been read.
    if (!out) return KELDARION_ERROR_UNMAPPED_COM_STATUS;
    *out = ToCValue(value);
    // This may be a warning status rather than VI_SUCCESS; the value is still written.
    return call.status;
  });
}

// The writer counterpart of GetNumber. It converts the C value to the property's COM type by
// static_cast; the boolean writer converts with ToVariantBool before this.
template <class Value, class CValue>
ViStatus SetNumber(ViSession vi, ViConstString channel, ViAttr id, AttributeType type, CValue value) {
  return GuardedStatus(vi, [&] {
    const AttributeEntry* row = nullptr;
    if (const ViStatus status = GetAttributeMap().LookupWriter(vi, id, type, &row)) return status;
    return WriteProperty<Value>(vi, channel, *row, static_cast<Value>(value));
  });
}

// No row has the ViSession type: the lookup says why.
ViStatus RefuseSession(ViSession vi, ViAttr id, bool writer) {
  // Type() never returns Session, so the lookup always fails: IVI_ERROR_INVALID_ATTRIBUTE for an
  // unknown identifier, IVI_ERROR_TYPES_DO_NOT_MATCH for a known one. The channel and value
  // arguments are never used.
  return GuardedStatus(vi, [&] {
    const AttributeEntry* row = nullptr;
    const CIviCAttributeMap& map = GetAttributeMap();
    const ViStatus status = writer ? map.LookupWriter(vi, id, AttributeType::Session, &row)
                                   : map.LookupReader(vi, id, AttributeType::Session, &row);
    // This fallback would report a type mismatch if a lookup ever succeeded.
    return status != VI_SUCCESS ? status : ReportStatus(vi, IVI_ERROR_TYPES_DO_NOT_MATCH);
  });
}

}  // namespace

extern "C" {

ViStatus _VI_FUNC Keldarion_GetAttributeViInt32(ViSession Vi, ViConstString ChannelName, ViAttr AttributeId,
                                                ViInt32* AttributeValue) {
  return GetNumber<LONG>(Vi, ChannelName, AttributeId, AttributeType::Int32, AttributeValue);
}

ViStatus _VI_FUNC Keldarion_GetAttributeViReal64(ViSession Vi, ViConstString ChannelName, ViAttr AttributeId,
                                                 ViReal64* AttributeValue) {
  return GetNumber<double>(Vi, ChannelName, AttributeId, AttributeType::Real64, AttributeValue);
}

ViStatus _VI_FUNC Keldarion_GetAttributeViBoolean(ViSession Vi, ViConstString ChannelName, ViAttr AttributeId,
                                                  ViBoolean* AttributeValue) {
  // ToCValue turns the VARIANT_BOOL read into the ViBoolean handed out.
  return GetNumber<VARIANT_BOOL>(Vi, ChannelName, AttributeId, AttributeType::Boolean, AttributeValue);
}

ViStatus _VI_FUNC Keldarion_GetAttributeViSession(ViSession Vi, ViConstString /*ChannelName*/, ViAttr AttributeId,
                                                  ViSession* /*AttributeValue*/) {
  return RefuseSession(Vi, AttributeId, false);
}

ViStatus _VI_FUNC Keldarion_GetAttributeViString(ViSession Vi, ViConstString ChannelName, ViAttr AttributeId,
                                                 ViInt32 BufferSize, ViChar AttributeValue[]) {
  return GuardedStatus(Vi, [&] {
    const AttributeEntry* row = nullptr;
    if (const ViStatus status = GetAttributeMap().LookupReader(Vi, AttributeId, AttributeType::String, &row))
      return status;
    // Constant rows are answered from the table alone, with no session or COM call.
    if (const auto* constant = std::get_if<ConstantText>(&row->access)) {
      return CopyAnsiToIviBuffer(constant->text, AttributeValue, BufferSize);
    }
    BStr value;
    // The BStr owns the string the property returns and frees it when the lambda ends.
    const PropertyCall call = ReadProperty(Vi, ChannelName, *row, value.ReleaseAndGetAddressOf());
    if (!call.Succeeded(*row)) return call.status;
    // The copy-out result, not the property's status, becomes the return value when the call gave
    // VI_SUCCESS.
    const ViInt32 copied = CopyToIviBuffer(value, AttributeValue, BufferSize);
    // On a warning, only IVI_ATTR... rows with CopyResultIsStatus (IVISCOPE_ATTR_TRIGGER_SOURCE)
    // still return the copy result; every other row returns the warning, though its text has
    // already been copied.
    return row->quirk == AttributeQuirk::CopyResultIsStatus || call.status == VI_SUCCESS ? copied : call.status;
  });
}

ViStatus _VI_FUNC Keldarion_SetAttributeViInt32(ViSession Vi, ViConstString ChannelName, ViAttr AttributeId,
                                                ViInt32 AttributeValue) {
  return SetNumber<LONG>(Vi, ChannelName, AttributeId, AttributeType::Int32, AttributeValue);
}

ViStatus _VI_FUNC Keldarion_SetAttributeViReal64(ViSession Vi, ViConstString ChannelName, ViAttr AttributeId,
                                                 ViReal64 AttributeValue) {
  return SetNumber<double>(Vi, ChannelName, AttributeId, AttributeType::Real64, AttributeValue);
}

ViStatus _VI_FUNC Keldarion_SetAttributeViBoolean(ViSession Vi, ViConstString ChannelName, ViAttr AttributeId,
                                                  ViBoolean AttributeValue) {
  // The C boolean is turned into VARIANT_BOOL here, so SetNumber's cast changes nothing.
  return SetNumber<VARIANT_BOOL>(Vi, ChannelName, AttributeId, AttributeType::Boolean,
                                 ToVariantBool(AttributeValue));
}

ViStatus _VI_FUNC Keldarion_SetAttributeViSession(ViSession Vi, ViConstString /*ChannelName*/, ViAttr AttributeId,
                                                  ViSession /*AttributeValue*/) {
  return RefuseSession(Vi, AttributeId, true);
}

ViStatus _VI_FUNC Keldarion_SetAttributeViString(ViSession Vi, ViConstString ChannelName, ViAttr AttributeId,
                                                 ViConstString AttributeValue) {
  return GuardedStatus(Vi, [&] {
    const AttributeEntry* row = nullptr;
    if (const ViStatus status = GetAttributeMap().LookupWriter(Vi, AttributeId, AttributeType::String, &row))
      return status;
    // The BStr lives until the lambda returns, so the pointer passed to each channel's put stays
    // valid for the whole write.
    const BStr value = ToBstr(AttributeValue);
    return WriteProperty<BSTR>(Vi, ChannelName, *row, value.Get());
  });
}

}  // extern "C"
