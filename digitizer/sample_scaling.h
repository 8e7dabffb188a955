// The conversion of a card's sample codes into volts: one pass over the
// record, straight into the caller's array.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kd {

// out[i] = samples[i * stride] * scale / 1000 for i below `count`, with
// `scale` the channel's millivolts per code (its range over the card's
// largest code): one multiplication and one division per sample, in this
// order, so that every element is the same double whatever the layout.
void ScaleSamples(const int16_t* samples, std::size_t stride, std::size_t count, double scale, double* out);

}  // namespace kd
