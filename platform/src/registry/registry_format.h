// The registry file: reading and writing the key tree as text. The format is
// described at the top of registry_format.cpp and in README.md beside it.
#pragma once

#include <string>
#include <string_view>

#include "registry_tree.h"

namespace kd::registry {

// False when the text is not a well-formed registry file; `tree` is then
// unspecified. Empty text is an empty registry.
bool ParseRegistryText(std::string_view text, Tree& tree);

std::string FormatRegistryText(const Tree& tree);

}  // namespace kd::registry
