// The IVI inherent functions of the IVI-C face.
#include <cstdint>

#include "Keldarion.h"
#include "capi/function_support.h"
#include "ivi/ivi_driver.h"

using namespace kd::capi;

namespace {

// The classic functions' fixed text buffers.
constexpr ViInt32 kFixedBuffer = 256;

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
  return GuardedStatus(Vi, [&] {
    if (const ViStatus status = RequireOutput(Vi, ErrorCode, "ErrorCode")) return status;
    ComPtr<IIviDriverUtility> utility;
    if (const ViStatus status = GetDriverInterface(Vi, &utility)) return status;
    // Set first: the member may leave them as they are.
    LONG code = 0;
    BStr message;
    const HRESULT hr = utility->ErrorQuery(&code, message.ReleaseAndGetAddressOf());
    const ViStatus status = ConvertComStatus(Vi, hr);
    if (hr < 0) return status;
    *ErrorCode = code;
    return CopyTextOutput(status, message, kFixedBuffer, ErrorMessage);
  });
}

ViStatus _VI_FUNC Keldarion_self_test(ViSession Vi, ViInt16* TestResult, ViChar TestMessage[256]) {
  return GuardedStatus(Vi, [&] {
    if (const ViStatus status = RequireOutput(Vi, TestResult, "TestResult")) return status;
    ComPtr<IIviDriverUtility> utility;
    if (const ViStatus status = GetDriverInterface(Vi, &utility)) return status;
    // Set first: the member may leave them as they are.
    LONG result = 0;
    BStr message;
    const HRESULT hr = utility->SelfTest(&result, message.ReleaseAndGetAddressOf());
    const ViStatus status = ConvertComStatus(Vi, hr);
    if (hr < 0) return status;
    *TestResult = static_cast<ViInt16>(static_cast<std::uint16_t>(result));
    return CopyTextOutput(status, message, kFixedBuffer, TestMessage);
  });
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
  return GuardedStatus(
      Vi, [&] { return CallDriver<IIviDriverOperation>(Vi, [](auto* f) { return f->ClearInterchangeWarnings(); }); });
}

ViStatus _VI_FUNC Keldarion_ResetInterchangeCheck(ViSession Vi) {
  return GuardedStatus(
      Vi, [&] { return CallDriver<IIviDriverOperation>(Vi, [](auto* f) { return f->ResetInterchangeCheck(); }); });
}

ViStatus _VI_FUNC Keldarion_GetNextCoercionRecord(ViSession Vi, ViInt32 BufferSize, ViChar Record[]) {
  return GuardedStatus(Vi, [&] {
    return ReadDriverText<IIviDriverOperation>(
        Vi, BufferSize, Record, [](IIviDriverOperation* f, BSTR* text) { return f->GetNextCoercionRecord(text); });
  });
}

ViStatus _VI_FUNC Keldarion_GetNextInterchangeWarning(ViSession Vi, ViInt32 BufferSize,
                                                      ViChar InterchangeWarning[]) {
  return GuardedStatus(Vi, [&] {
    return ReadDriverText<IIviDriverOperation>(Vi, BufferSize, InterchangeWarning,
                                               [](IIviDriverOperation* f, BSTR* text) {
                                                 return f->GetNextInterchangeWarning(text);
                                               });
  });
}

}  // extern "C"
