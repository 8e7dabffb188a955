// The floor every waveform fetch is measured against: 16-bit sample codes
// scaled into a freshly allocated array of doubles with the fetch's own
// arithmetic (one multiplication by R / F and one division by 1000 per
// sample), nothing else.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

inline void BareConversionLoop(const std::int16_t* samples, std::int32_t count) {
  std::unique_ptr<double[]> out(new double[count]);
  const double scale = 1000.0 / 32767.0;
  for (std::int32_t i = 0; i < count; ++i) out[i] = samples[i] * scale / 1000.0;
  benchmark::DoNotOptimize(out.get());
  benchmark::ClobberMemory();
}
