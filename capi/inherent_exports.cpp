// The IVI inherent functions of the IVI-C face.
#include <string_view>
#include <type_traits>
#include <utility>

#include "Keldarion.h"
#include "capi/function_support.h"
#include "capi/kept_records.h"
#include "ivi/ivi_driver.h"

using namespace kd::capi;

namespace {

// The classic functions' fixed text buffers.
constexpr ViInt32 kFixedBuffer = 256;

// A utility member that hands out a number and a text (error_query,
// self_test): the number's pointer is tested first, and both outputs are
// written when the member did not fail.
template <class Out>
ViStatus QueryNumberAndText(ViSession vi, HRESULT (STDMETHODCALLTYPE IIviDriverUtility::*member)(LONG*, BSTR*),
                            Out* number, std::string_view parameter, ViChar text[]) {
  if (const ViStatus status = RequireOutput(vi, number, parameter)) return status;
  ComPtr<IIviDriverUtility> utility;
  if (const ViStatus status = GetDriverInterface(vi, &utility)) return status;
  // Set first: the member may leave them as they are.
  LONG value = 0;
  BStr message;
  const HRESULT hr = (utility.Get()->*member)(&value, message.ReleaseAndGetAddressOf());
  const ViStatus status = ConvertComStatus(vi, hr);
  if (hr < 0) return status;
  // A narrower output keeps the value's low bits.
  *number = static_cast<Out>(static_cast<std::make_unsigned_t<Out>>(value));
  return CopyTextOutput(status, message, kFixedBuffer, text);
}

// The next record of one of the driver's queues. A call that writes
// nothing (BufferSize 0, or no buffer) keeps the record for the session's
// next call instead of losing it.
ViStatus NextRecord(ViSession vi, RecordQueue queue, ViInt32 bufferSize, ViChar buffer[],
                    HRESULT (STDMETHODCALLTYPE IIviDriverOperation::*member)(BSTR*)) {
  ComPtr<IIviDriverOperation> operation;
  if (const ViStatus status = GetDriverInterface(vi, &operation)) return status;
  BStr record = TakeKeptRecord(vi, queue);
  const HRESULT hr = record.IsNull() ? (operation.Get()->*member)(record.ReleaseAndGetAddressOf()) : S_OK;
  const ViStatus status = ConvertComStatus(vi, hr);
  if (hr < 0) return status;
  const ViStatus copied = CopyTextOutput(status, record, bufferSize, buffer);
  if ((bufferSize == 0 || !buffer) && SysStringLen(record.Get()) > 0) KeepRecord(vi, queue, std::move(record));
  return copied;
}

}  // namespace

extern "C" {

ViStatus _VI_FUNC Keldarion_revision_query(ViSession Vi, ViChar DriverRev[256], ViChar InstrRev[256]) {
  return GuardedStatus(Vi, [&] {
    ComPtr<IIviDriverIdentity> identity;
    if (const ViStatus status = GetDriverInterface(Vi, &identity)) return status;
    BStr driverRevision;
    const HRESULT hr = identity->get_Revision(driverRevision.ReleaseAndGetAddressOf());
    if (hr < 0) return ConvertComStatus(Vi, hr);
    // A warning of the first member gives way to the second member's status.
    ConvertComStatus(Vi, hr);
    CopyToIviBuffer(driverRevision, DriverRev, kFixedBuffer);
    BStr firmwareRevision;
    const HRESULT firmware = identity->get_InstrumentFirmwareRevision(firmwareRevision.ReleaseAndGetAddressOf());
    const ViStatus status = ConvertComStatus(Vi, firmware);
    if (firmware < 0) return status;
    return CopyTextOutput(status, firmwareRevision, kFixedBuffer, InstrRev);
  });
}

ViStatus _VI_FUNC Keldarion_error_query(ViSession Vi, ViInt32* ErrorCode, ViChar ErrorMessage[256]) {
  return GuardedStatus(
      Vi, [&] { return QueryNumberAndText(Vi, &IIviDriverUtility::ErrorQuery, ErrorCode, "ErrorCode", ErrorMessage); });
}

ViStatus _VI_FUNC Keldarion_self_test(ViSession Vi, ViInt16* TestResult, ViChar TestMessage[256]) {
  return GuardedStatus(
      Vi, [&] { return QueryNumberAndText(Vi, &IIviDriverUtility::SelfTest, TestResult, "TestResult", TestMessage); });
}

ViStatus _VI_FUNC Keldarion_reset(ViSession Vi) {
  return GuardedStatus(Vi, [&] { return CallDriver<IIviDriverUtility>(Vi, [](auto* f) { return f->Reset(); }); });
}

ViStatus _VI_FUNC Keldarion_ResetWithDefaults(ViSession Vi) {
  return GuardedStatus(
      Vi, [&] { return CallDriver<IIviDriverUtility>(Vi, [](auto* f) { return f->ResetWithDefaults(); }); });
}

ViStatus _VI_FUNC Keldarion_Disable(ViSession Vi) {
  return GuardedStatus(Vi, [&] { return CallDriver<IIviDriverUtility>(Vi, [](auto* f) { return f->Disable(); }); });
}

ViStatus _VI_FUNC Keldarion_InvalidateAllAttributes(ViSession Vi) {
  return GuardedStatus(
      Vi, [&] { return CallDriver<IIviDriverOperation>(Vi, [](auto* f) { return f->InvalidateAllAttributes(); }); });
}

ViStatus _VI_FUNC Keldarion_ClearInterchangeWarnings(ViSession Vi) {
  return GuardedStatus(Vi, [&] {
    const ViStatus status =
        CallDriver<IIviDriverOperation>(Vi, [](auto* f) { return f->ClearInterchangeWarnings(); });
    // A warning kept from a size query went with the queue.
    if (status >= 0) DropKeptRecord(Vi, RecordQueue::InterchangeWarning);
    return status;
  });
}

ViStatus _VI_FUNC Keldarion_ResetInterchangeCheck(ViSession Vi) {
  return GuardedStatus(
      Vi, [&] { return CallDriver<IIviDriverOperation>(Vi, [](auto* f) { return f->ResetInterchangeCheck(); }); });
}

ViStatus _VI_FUNC Keldarion_GetNextCoercionRecord(ViSession Vi, ViInt32 BufferSize, ViChar Record[]) {
  return GuardedStatus(Vi, [&] {
    return NextRecord(Vi, RecordQueue::Coercion, BufferSize, Record, &IIviDriverOperation::GetNextCoercionRecord);
  });
}

ViStatus _VI_FUNC Keldarion_GetNextInterchangeWarning(ViSession Vi, ViInt32 BufferSize,
                                                      ViChar InterchangeWarning[]) {
  return GuardedStatus(Vi, [&] {
    return NextRecord(Vi, RecordQueue::InterchangeWarning, BufferSize, InterchangeWarning,
                      &IIviDriverOperation::GetNextInterchangeWarning);
  });
}

}  // extern "C"
