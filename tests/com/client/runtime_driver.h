// What the COM clients share: the exit code that names the step that
// failed, and the driver that the COM runtime creates by its ProgID,
// initialized.
#pragma once

#include <cstdio>

#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/comptr.h"

namespace runtime_driver {

// Says what failed and returns the step's exit code.
inline int Fail(int step, const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s: 0x%08X\n", what, static_cast<unsigned>(hr));
  return step;
}

// The driver on the instrument "PXI0::1::INSTR" with `options`: 0, or the
// exit code of the step that failed (2: the ProgID, 3: the creation, 4:
// Initialize).
inline int OpenDriver(const char16_t* options, ComPtr<IKeldarion>& driver) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"Keldarion.Keldarion", &clsid);
  if (FAILED(hr)) return Fail(2, "CLSIDFromProgID", hr);
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKeldarion, driver.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return Fail(3, "CoCreateInstance", hr);
  const BStr resource(u"PXI0::1::INSTR");
  const BStr optionText(options);
  hr = driver->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, optionText.Get());
  return FAILED(hr) ? Fail(4, "Initialize", hr) : 0;
}

}  // namespace runtime_driver
