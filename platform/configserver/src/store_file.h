// Reading a store file from its location (a path).
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/wintypes.h"
#include "store_model.h"

namespace kd::iviconfig {

struct StoreLoadFailure {
  HRESULT hr;
  // For the error information: names the file, and the line where one applies.
  std::u16string description;
};

std::variant<Store, StoreLoadFailure> LoadStoreFile(std::u16string_view location);

}  // namespace kd::iviconfig
