// The description that the Keldarion driver class gives itself, for the
// test driver classes built on the framework.
#pragma once

#include "core/driver_info.h"
#include "core/model_table.h"

namespace kd_test {

inline void FillKeldarionDriverInfo(kd::CDriverInfo& info) {
  info.softwareModuleName = u"Keldarion";
  info.identifier = u"Keldarion";
  info.vendor = u"Volkarn";
  info.description = u"IVI Driver for Keldarion";
  info.revision = u"1.2.0.0";
  info.groupCapabilities = u"IviScopeBase";
  info.supportedInstrumentModels = kd::KeldarionSupportedInstrumentModels();
  info.defaultModel = kd::KeldarionDefaultModel();
  info.specificationMajorVersion = 3;
  info.specificationMinorVersion = 0;
  info.interchangeCheckSupported = false;
  info.selfTestTimeoutMs = 2000;
  info.disableTimeoutMs = 2000;
  info.resetTimeoutMs = 2000;
  info.coercionRecordLimit = 1000;
}

}  // namespace kd_test
