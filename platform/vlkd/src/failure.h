// The error a failed library call leaves on its handle.
#ifndef KELDARION_VLKD_FAILURE_H
#define KELDARION_VLKD_FAILURE_H

#include <cstdint>
#include <optional>
#include <string>

namespace vlkd_sim::detail {

struct Failure {
  uint32_t code;
  std::string text;
};

// Empty when the step succeeded.
using Outcome = std::optional<Failure>;

}  // namespace vlkd_sim::detail

#endif  // KELDARION_VLKD_FAILURE_H
