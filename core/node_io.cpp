// The node's I/O forwarders: driver code sends a command through the node
// itself; each forwarder fetches the node's I/O session and calls it.
#include "core/enum_converters.h"
#include "core/node.h"
#include "fmtio/io_session.h"
#include "platform/text.h"

namespace kd {
namespace {

// The element-type code of the session's SAFEARRAY reads, or -1.
LONG ElementCodeOf(VARTYPE type, bool stringsAllowed) {
  // The first table entry whose type matches decides. A VT_BSTR match counts only when
  // stringsAllowed is true. The list reads pass true, and the IEEE-block reads pass false, so a
  // string element type is turned away for blocks and the caller returns E_INVALIDARG.
  for (const IoElementVarType& entry : kIoElementVarTypes) {
    if (entry.type == type) return type != VT_BSTR || stringsAllowed ? entry.code : -1;
  }
  // An element type missing from the table gives -1. Every caller checks this before it fetches
  // the session, so a bad type yields E_INVALIDARG even when the node has no session.
  return -1;
}

// The array a VARIANT holds, directly or by reference; null when it holds
// none.
SAFEARRAY* ArrayOf(const VARIANT& value) {
  // Only the VT_ARRAY bit is tested. For example, a VT_I4 or VT_BSTR VARIANT gives null here, and
  // the callers then return E_INVALIDARG.
  if (!(value.vt & VT_ARRAY)) return nullptr;
  // A by-reference VARIANT whose pointer-to-pointer is null gives null instead of being
  // dereferenced. The array returned is borrowed from the VARIANT, and nothing is handed over.
  if (value.vt & VT_BYREF) return value.pparray ? *value.pparray : nullptr;
  return value.parray;
}

// Hands a new array to an out VARIANT, typed by its elements.
HRESULT StoreArray(SAFEARRAY* array, VARIANT* result) {
  VARTYPE type = VT_EMPTY;
  // The VARIANT's type is taken from the array itself, so it matches the elements the session
  // actually built. For example, an array of doubles ends as VT_ARRAY | VT_R8.
  const HRESULT status = SafeArrayGetVartype(array, &type);
  if (FAILED(status)) {
    // StoreArray owns the array from the moment it is called. It destroys the array on this
    // failure, so callers must not destroy it again after the call.
    SafeArrayDestroy(array);
    return status;
  }
  VariantInit(result);
  result->vt = static_cast<VARTYPE>(VT_ARRAY | type);
  result->parray = array;
  return S_OK;
}

}  // namespace

// ---- One session call each ---------------------------------------------------------

#define KD_NODE_DEFINE_FORWARDER(Name, params, args) \
  HRESULT CNode::Name params {                       \
    IIoSession* session = GetIoSession();            \
    return session ? session->Name args : E_POINTER; \
  }
// Expands every entry of KD_NODE_IO_FORWARDERS into one CNode method. Each method returns
// E_POINTER when GetIoSession gives null. Otherwise it returns the same-named session call's
// result unchanged.
KD_NODE_IO_FORWARDERS(KD_NODE_DEFINE_FORWARDER)
#undef KD_NODE_DEFINE_FORWARDER

// ---- Prefixed commands --------------------------------------------------------------

HRESULT CNode::WritePrefixChecked() {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  // The prefix goes out with flushEnd true and kKeepSessionTimeout rather than a caller timeout.
  // WritePrefix below differs only in calling the unchecked session write.
  const std::u16string prefix = CurrentPrefix();
  return session->WriteStringCstrChecked(prefix, true, kKeepSessionTimeout);
}

HRESULT CNode::WritePrefix() {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  const std::u16string prefix = CurrentPrefix();
  return session->WriteStringCstr(prefix, true, kKeepSessionTimeout);
}

HRESULT CNode::PrintfPrefixWith(IoArgCursor& args, bool andFlush) {
  // The prefix serves as the printf format. It is narrowed with WideToAnsi because SendFormatted
  // and the session's formatting calls take a char format.
  const std::string format = WideToAnsi(CurrentPrefix());
  return SendFormatted(format.c_str(), args, andFlush);
}

HRESULT CNode::QueryPrefixSuffixWith(LONG timeout, IoArgCursor& args) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  const std::string writeFormat = WideToAnsi(CurrentPrefix());
  const std::string readFormat = WideToAnsi(CurrentSuffix());
  // Write, then flush with END, then scan: the flush comes before the read so the command has left
  // before the reply is awaited. Each of the three steps gets the full timeout, so the whole query
  // can wait up to three times timeout. The same args cursor is handed to both the format and the
  // scan.
  HRESULT status = session->VPrintf(writeFormat.c_str(), &args, timeout);
  if (FAILED(status)) return status;
  status = session->FlushWrite(true, timeout);
  if (FAILED(status)) return status;
  return session->VScanfAndFlush(readFormat.c_str(), &args, timeout);
}

HRESULT CNode::SendFormatted(const char* format, IoArgCursor& args, bool andFlush) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  // andFlush only chooses VPrintfAndFlush over VPrintf. Both paths then go on to FlushWrite with
  // END, so the output is flushed either way.
  const HRESULT status = andFlush ? session->VPrintfAndFlush(format, &args, kKeepSessionTimeout)
                                  : session->VPrintf(format, &args, kKeepSessionTimeout);
  if (FAILED(status)) return status;
  return session->FlushWrite(true, kKeepSessionTimeout);
}

HRESULT CNode::QueryPrefixedStringBstr(BSTR* result, LONG timeout) {
  // The out pointer is checked before the session, so a null result reports E_POINTER whether or
  // not a session exists.
  if (!result) return E_POINTER;
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  const std::u16string prefix = CurrentPrefix();
  const HRESULT status = session->WriteStringCstr(prefix, true, kKeepSessionTimeout);
  // The prefix write uses kKeepSessionTimeout, and only the reply read uses the caller's timeout.
  // A failed write returns at once and leaves *result as it was.
  return FAILED(status) ? status : session->ReadStringBstrChecked(result, timeout);
}

HRESULT CNode::QueryPrefixedStringCstr(std::u16string& result, LONG timeout) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  const std::u16string prefix = CurrentPrefix();
  const HRESULT status = session->WriteStringCstr(prefix, true, kKeepSessionTimeout);
  // Same as the BSTR form, but the reply lands in a std::u16string. A reference cannot be null, so
  // there is nothing to check.
  return FAILED(status) ? status : session->ReadStringCstrChecked(result, timeout);
}

// For each type this defines a prefixed query and a ReadNumberReply overload. Both read with
// flushRead true. The overload is chosen by the reference type, so a double& reaches
// ReadNumberR8Checked.
#define KD_NODE_DEFINE_PREFIXED_QUERY(Type, CType)                                             \
  HRESULT CNode::QueryPrefixedNumber##Type(CType& value, LONG timeout) {                       \
    IIoSession* session = GetIoSession();                                                      \
    if (!session) return E_POINTER;                                                            \
    const std::u16string prefix = CurrentPrefix();                                             \
    const HRESULT status = session->WriteStringCstr(prefix, true, kKeepSessionTimeout);        \
    return FAILED(status) ? status : session->ReadNumber##Type##Checked(value, true, timeout); \
  }                                                                                            \
  HRESULT CNode::ReadNumberReply(CType& value) {                                               \
    IIoSession* session = GetIoSession();                                                      \
    if (!session) return E_POINTER;                                                            \
    return session->ReadNumber##Type##Checked(value, true, kKeepSessionTimeout);               \
  }
// Five types give ten methods: QueryPrefixedNumberUI1 to R8 and five ReadNumberReply overloads.
KD_NODE_IO_NUMBER_TYPES(KD_NODE_DEFINE_PREFIXED_QUERY)
#undef KD_NODE_DEFINE_PREFIXED_QUERY

HRESULT CNode::ReadEnumResponse(SHORT* value, LONG timeout) {
  if (!value) return E_POINTER;
  *value = 0;
  std::u16string reply;
  const HRESULT status = QueryPrefixedStringCstr(reply, timeout);
  if (FAILED(status)) return status;
  const CCallContext* context = nullptr;
  // With no call context, or when GetCallContext fails, the name is empty. That empty name still
  // picks the converter and appears in the error text.
  const std::u16string displayName =
      SUCCEEDED(GetCallContext(&context)) && context ? context->DisplayName() : std::u16string();
  const IEnumCommandConverter16& converter = GetCommandConverter(displayName);
  // A successful parse returns the query's own status, so a success code other than S_OK comes
  // through.
  if (converter.ParseCommand(GetInstrumentModel(), reply, *value)) return status;
  IErrorReporter* reporter = GetErrorReporter();
  const std::u16string extra =
      FormatWide(u"Method %s received unrecognized string '%s'.", displayName.c_str(), reply.c_str());
  // Without an error reporter the status comes from UnpublishedReportStatus, so the unrecognized
  // reply still ends in an error-report status.
  return reporter ? reporter->ReportUnexpectedResponse(extra) : UnpublishedReportStatus(msg::kUnexpectedResponse.value);
}

// ---- Formatted commands and their replies --------------------------------------------

HRESULT CNode::QueryString(const char* command, std::u16string& result, LONG maxLength, LONG timeout) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  // maxLength is passed by address to the node's own copy. Whatever the session does through that
  // pointer never reaches the caller's value.
  return session->QueryTimeoutChecked(command, "%#$Cs", timeout, &maxLength, &result);
}

HRESULT CNode::ReadStringChecked(std::u16string& result, LONG timeout, bool useTerminator) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  // The old terminator is saved before anything changes, so it can be put back after the read.
  const std::u16string terminator = session->GetReadTerminator();
  // Only END ends the read then.
  if (!useTerminator) session->SetReadTerminator(u"");
  const HRESULT status = session->ReadStringCstrChecked(result, timeout);
  // Restored whether the read failed or not, since the status is returned only afterwards.
  // Skipping this would leave the shared session reading with an empty terminator.
  if (!useTerminator) session->SetReadTerminator(terminator);
  return status;
}

// ---- VARIANT forms ---------------------------------------------------------------------

HRESULT CNode::WriteNumberChecked(const VARIANT& value, bool flushEnd, LONG timeout) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  // Dispatch is on the exact vt. VT_BYREF forms, VT_BSTR and other types give E_INVALIDARG.
  // Because the session is fetched first, a missing session reports E_POINTER before a bad type.
  switch (value.vt) {
    case VT_UI1:
      return session->WriteNumberUI1Checked(value.bVal, flushEnd, timeout);
    case VT_I2:
      return session->WriteNumberI2Checked(value.iVal, flushEnd, timeout);
    case VT_I4:
      return session->WriteNumberI4Checked(value.lVal, flushEnd, timeout);
    case VT_R4:
      return session->WriteNumberR4Checked(value.fltVal, flushEnd, timeout);
    case VT_R8:
      return session->WriteNumberR8Checked(value.dblVal, flushEnd, timeout);
    default:
      return E_INVALIDARG;
  }
}

HRESULT CNode::WriteListSafeArrayChecked(const VARIANT& array, std::u16string_view separator, bool flushEnd,
                                         LONG timeout) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  // The array stays the caller's. ArrayOf only borrows it, and the session call gets the bare
  // pointer.
  SAFEARRAY* elements = ArrayOf(array);
  if (!elements) return E_INVALIDARG;
  return session->WriteListSafeArrayChecked(elements, separator, flushEnd, timeout);
}

HRESULT CNode::WriteCmdIEEEBlockSafeArrayChecked(std::u16string_view command, const VARIANT& array, bool flushEnd,
                                                 LONG timeout) {
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  SAFEARRAY* elements = ArrayOf(array);
  if (!elements) return E_INVALIDARG;
  return session->WriteCmdIEEEBlockSafeArrayChecked(command, elements, flushEnd, timeout);
}

HRESULT CNode::ReadNumberChecked(VARIANT* value, bool flushRead, LONG timeout) {
  if (!value) return E_POINTER;
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  double number = 0.0;
  // The reply is always read as a double, so an integer reply also comes back as VT_R8. The
  // VARIANT is cleared only after a successful read, so on failure it keeps its old contents.
  const HRESULT status = session->ReadNumberR8Checked(number, flushRead, timeout);
  if (FAILED(status)) return status;
  VariantClear(value);
  value->vt = VT_R8;
  value->dblVal = number;
  return status;
}

HRESULT CNode::ReadListSafeArrayChecked(VARTYPE elementType, std::u16string_view separators, SAFEARRAY** result,
                                        LONG timeout) {
  // String elements are allowed for lists, so VT_BSTR passes here. The type is checked before the
  // session is fetched.
  const LONG code = ElementCodeOf(elementType, true);
  if (code < 0) return E_INVALIDARG;
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  return session->ReadListSafeArrayChecked(result, code, separators, timeout);
}

HRESULT CNode::ReadListSafeArrayChecked(VARTYPE elementType, std::u16string_view separators, VARIANT* result,
                                        LONG timeout) {
  if (!result) return E_POINTER;
  const LONG code = ElementCodeOf(elementType, true);
  if (code < 0) return E_INVALIDARG;
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  SAFEARRAY* array = nullptr;
  const HRESULT status = session->ReadListSafeArrayChecked(&array, code, separators, timeout);
  if (FAILED(status)) {
    // A failed read may still leave an array behind. It is destroyed here so it cannot leak or
    // reach the caller.
    if (array) SafeArrayDestroy(array);
    return status;
  }
  // From here StoreArray owns the array, and it destroys the array itself if the type lookup
  // fails.
  const HRESULT stored = StoreArray(array, result);
  // On success the read's status is returned rather than S_OK, which keeps any informational
  // success code.
  return FAILED(stored) ? stored : status;
}

HRESULT CNode::ReadIEEEBlockSafeArrayChecked(VARTYPE elementType, SAFEARRAY** result, bool seekToBlock, bool flushRead,
                                             LONG timeout) {
  // Strings are refused for IEEE blocks: ElementCodeOf returns -1 for VT_BSTR here, and the call
  // gives E_INVALIDARG.
  const LONG code = ElementCodeOf(elementType, false);
  if (code < 0) return E_INVALIDARG;
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  return session->ReadIEEEBlockSafeArrayChecked(result, code, seekToBlock, flushRead, timeout);
}

HRESULT CNode::ReadIEEEBlockSafeArrayChecked(VARTYPE elementType, VARIANT* result, bool seekToBlock, bool flushRead,
                                             LONG timeout) {
  if (!result) return E_POINTER;
  const LONG code = ElementCodeOf(elementType, false);
  if (code < 0) return E_INVALIDARG;
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  SAFEARRAY* array = nullptr;
  const HRESULT status = session->ReadIEEEBlockSafeArrayChecked(&array, code, seekToBlock, flushRead, timeout);
  if (FAILED(status)) {
    if (array) SafeArrayDestroy(array);
    return status;
  }
  const HRESULT stored = StoreArray(array, result);
  return FAILED(stored) ? stored : status;
}

// ---- Session settings -------------------------------------------------------------------

HRESULT CNode::ReadStatusByte(LONG* statusByte) {
  if (!statusByte) return E_POINTER;
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  SHORT value = 0;
  const HRESULT status = session->ReadStatusByte(&value);
  // The SHORT from the session is widened to LONG. *statusByte is written only on success.
  if (SUCCEEDED(status)) *statusByte = value;
  return status;
}

HRESULT CNode::SetBufferSize(LONG bufferMask, LONG size) {
  LONG which = 0;
  // 48 is 16 and 32 together and selects both buffers. Any other mask, such as 0 or 64, gives
  // E_INVALIDARG before the session is fetched.
  switch (bufferMask) {
    case 16:
      which = kIoReadBuffer;
      break;
    case 32:
      which = kIoWriteBuffer;
      break;
    case 48:
      which = kIoBothBuffers;
      break;
    default:
      return E_INVALIDARG;
  }
  IIoSession* session = GetIoSession();
  if (!session) return E_POINTER;
  return session->SetBufferSize(which, size);
}

}  // namespace kd
