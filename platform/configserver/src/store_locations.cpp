/*
 * Builds the store file paths from environment variables. An unset variable and an empty one are
 * treated alike, and an empty string comes back when no path can be formed.
 */
#include "store_locations.h"

#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace kd::iviconfig {
namespace {

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

std::u16string ProcessDefaultLocation() {
  const char* path = NonEmptyEnv("IVI_CONFIG_STORE");
  return path ? kd::AnsiToWide(path) : std::u16string();
}

std::u16string MasterLocation() {
  constexpr std::string_view kFile = "/keldarion/IviConfigurationStore.xml";
  // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
  if (const char* dataHome = NonEmptyEnv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/')
    return kd::AnsiToWide(std::string(dataHome) + std::string(kFile));
  // With XDG_DATA_HOME unset, empty or relative, HOME=/home/u gives
  // /home/u/.local/share/keldarion/IviConfigurationStore.xml.
  if (const char* home = NonEmptyEnv("HOME"))
    return kd::AnsiToWide(std::string(home) + "/.local/share" + std::string(kFile));
  return {};
}

}  // namespace kd::iviconfig
