/*
 * Converts a channel's interleaved sample codes to volts, using a fixed-stride loop for common
 * strides and a general loop for all others.
 */
#include "digitizer/sample_scaling.h"

namespace kd {
namespace {

constexpr double kMillivoltsPerVolt = 1000.0;

// A stride known at compile time lets the compiler vectorize the loads.
template <std::size_t Stride>
void ScaleFixed(const int16_t* samples, std::size_t count, double scale, double* out) {
  // Both loops use the same expression, so their results match bit for bit.
  for (std::size_t i = 0; i < count; ++i) out[i] = samples[i * Stride] * scale / kMillivoltsPerVolt;
}

void ScaleStrided(const int16_t* samples, std::size_t stride, std::size_t count, double scale, double* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = samples[i * stride] * scale / kMillivoltsPerVolt;
}

}  // namespace

void ScaleSamples(const int16_t* samples, std::size_t stride, std::size_t count, double scale, double* out) {
  // Strides 1, 2 and 4 take the compile-time copies; any other stride, such as 8, takes
  // ScaleStrided.
  switch (stride) {
    case 1:
      return ScaleFixed<1>(samples, count, scale, out);
    case 2:
      return ScaleFixed<2>(samples, count, scale, out);
    case 4:
      return ScaleFixed<4>(samples, count, scale, out);
    default:
      return ScaleStrided(samples, stride, count, scale, out);
  }
}

}  // namespace kd
