// The floor every waveform fetch is measured against: 16-bit sample codes
// scaled into a freshly allocated array of doubles, nothing else.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

inline void BareConversionLoop(const std::int16_t* samples, std::int32_t count) {
  std::unique_ptr<double[]> out(new double[count]);
  const double voltsPerCode = 1000.0 / 32767.0 / 1000.0;
  for (std::int32_t i = 0; i < count; ++i) out[i] = samples[i] * voltsPerCode;
  benchmark::DoNotOptimize(out.get());
  benchmark::ClobberMemory();
}
