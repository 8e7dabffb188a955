#include "digitizer/sample_scaling.h"

namespace kd {
namespace {

// A stride known at compile time lets the compiler vectorize the loads.
template <std::size_t Stride>
void ScaleFixed(const int16_t* samples, std::size_t count, double voltsPerCode, double* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = samples[i * Stride] * voltsPerCode;
}

void ScaleStrided(const int16_t* samples, std::size_t stride, std::size_t count, double voltsPerCode,
                  double* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = samples[i * stride] * voltsPerCode;
}

}  // namespace

void ScaleSamples(const int16_t* samples, std::size_t stride, std::size_t count, double voltsPerCode,
                  double* out) {
  switch (stride) {
    case 1:
      return ScaleFixed<1>(samples, count, voltsPerCode, out);
    case 2:
      return ScaleFixed<2>(samples, count, voltsPerCode, out);
    case 4:
      return ScaleFixed<4>(samples, count, voltsPerCode, out);
    default:
      return ScaleStrided(samples, stride, count, voltsPerCode, out);
  }
}

}  // namespace kd
