// The store file reader: store file text to the store's content. Needs no
// COM, so tests and the fuzz target can call it directly. The format is
// described in docs/configuration-store.md.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "store_model.h"

namespace kd::iviconfig {

// Why a text is not a store file; line 0 when no line applies.
struct StoreFileFault {
  int line = 0;
  std::string message;
};

std::variant<Store, StoreFileFault> ParseStoreText(std::string_view text);

}  // namespace kd::iviconfig
