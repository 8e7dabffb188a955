// The conversion of a card's sample codes into volts: one pass over the
// record, straight into the caller's array.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kd {

// out[i] = samples[i * stride] * voltsPerCode for i below `count`.
void ScaleSamples(const int16_t* samples, std::size_t stride, std::size_t count, double voltsPerCode,
                  double* out);

}  // namespace kd
