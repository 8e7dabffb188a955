// The content of a configuration store, as read from a store file. Built once
// by the reader and never changed afterwards, so the COM objects can share it
// between threads without locks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace kd::iviconfig {

enum class DataComponentType { Boolean, Integer, Real, String, Structure, ApiReference };

struct DataComponent {
  std::u16string name;
  DataComponentType type = DataComponentType::String;
  // The value of the one field its type names; the others stay default.
  bool booleanValue = false;
  LONG integerValue = 0;
  double realValue = 0.0;
  std::u16string stringValue;
  std::vector<DataComponent> components;  // Structure only
};

struct PhysicalName {
  std::u16string name;
  std::u16string rcName;
};

struct SoftwareModule {
  std::u16string name;
  std::vector<DataComponent> dataComponents;
  std::vector<PhysicalName> physicalNames;
};

struct HardwareAsset {
  std::u16string name;
  std::u16string ioResourceDescriptor;
};

struct VirtualRange {
  LONG min = 0;
  LONG max = 0;
  LONG startingPhysicalIndex = 0;
};

struct VirtualName {
  std::u16string name;
  std::u16string mapTo;
  std::vector<VirtualRange> ranges;
};

struct DriverSession {
  std::u16string name;
  // Indices into Store::hardwareAssets and Store::softwareModules.
  std::optional<std::size_t> hardwareAsset;
  std::optional<std::size_t> softwareModule;
  bool cache = true;
  bool interchangeCheck = false;
  bool queryInstrStatus = false;
  bool rangeCheck = true;
  bool recordCoercions = false;
  bool simulate = false;
  std::u16string driverSetup;
  std::vector<VirtualName> virtualNames;
  std::vector<DataComponent> dataComponents;
};

struct LogicalName {
  std::u16string name;
  std::size_t session = 0;  // index into Store::driverSessions
};

struct Store {
  std::vector<SoftwareModule> softwareModules;
  std::vector<HardwareAsset> hardwareAssets;
  std::vector<DriverSession> driverSessions;
  std::vector<LogicalName> logicalNames;
};

}  // namespace kd::iviconfig
