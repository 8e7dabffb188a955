// The driver's fixed description, filled by the driver class when the object
// is made and read-only afterwards.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace kd {

struct CDriverInfo {
  std::u16string softwareModuleName;  // its name in the configuration store
  std::u16string identifier;          // also the trace file's default name
  std::u16string vendor;
  std::u16string description;
  std::u16string revision;
  std::u16string groupCapabilities;
  std::u16string supportedInstrumentModels;  // comma-separated
  std::u16string defaultModel;               // assumed when simulating without one
  LONG specificationMinorVersion = 0;
  LONG specificationMajorVersion = 0;
  bool interchangeCheckSupported = false;
  LONG selfTestTimeoutMs = 30000;
  LONG disableTimeoutMs = 30000;
  LONG resetTimeoutMs = 30000;
  LONG coercionRecordLimit = 0;
};

}  // namespace kd
