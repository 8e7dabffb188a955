// The configuration store file reader on arbitrary bytes: it must refuse or
// accept without crashing, leaking or reading out of bounds, and what it
// accepts must keep the bounds a driver relies on when it expands virtual
// names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "store_file_reader.h"
#include "store_limits.h"

namespace {

void CheckAccepted(const kd::iviconfig::Store& store) {
  for (const kd::iviconfig::DriverSession& session : store.driverSessions) {
    long long names = 0;
    for (const kd::iviconfig::VirtualName& name : session.virtualNames) {
      if (name.ranges.empty()) ++names;
      for (const kd::iviconfig::VirtualRange& range : name.ranges) {
        if (range.min > range.max) std::abort();
        names += static_cast<long long>(range.max) - range.min + 1;
      }
    }
    if (names > kd::iviconfig::kMaxNamesPerSession) std::abort();
    if (session.hardwareAsset && *session.hardwareAsset >= store.hardwareAssets.size()) std::abort();
    if (session.softwareModule && *session.softwareModule >= store.softwareModules.size()) std::abort();
  }
  for (const kd::iviconfig::LogicalName& name : store.logicalNames)
    if (name.session >= store.driverSessions.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::variant<kd::iviconfig::Store, kd::iviconfig::StoreFileFault> result =
      kd::iviconfig::ParseStoreText(text);
  if (const auto* store = std::get_if<kd::iviconfig::Store>(&result)) CheckAccepted(*store);
  return 0;
}
