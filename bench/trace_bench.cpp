// The cost of the method trace on a property call: the records and the
// CMethodTrace scope that every entry point makes, with tracing off and on.
// "ratio" is the traced call's time over the untraced call's.
//
// Run: build/<config>/bin/trace_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/bench_environment.h"
#include "core/method_trace.h"
#include "core/trace_parameter.h"
#include "core/trace_writer.h"
#include "platform/combase.h"
#include "platform/windows.h"

namespace {

constexpr std::string_view kScratch = "kdtrace-bench";

std::u16string TracePath(const BenchEnvironment& environment) {
  return kd::AnsiToWide((environment.Folder() / "bench.xml").string());
}

// What an entry point does around a property get of a double.
HRESULT GetRange(kd::CTraceWriter& writer, double* value) {
  HRESULT hr = S_OK;
  *value = 0.0;
  const auto record = kd::CTraceParameter::OutDouble("val", value);
  kd::CMethodTrace trace(&writer, "IIviScopeChannel", "get_Range", &hr, {&record});
  *value = 10.0;
  hr = S_OK;
  trace.End();
  return hr;
}

void StartTrace(kd::CTraceWriter& writer, const BenchEnvironment& environment) {
  writer.SetTraceName(TracePath(environment));
  writer.SetTraceSizeMax(0x7FFFFFFF);
  writer.SetTrace(true);
  writer.InitializeTrace(u"Keldarion");
}

// Starts the file again now and then, so that a long run does not fill the
// disk; the restart is not timed.
constexpr int kCallsPerFile = 20000;

void BM_PropertyCallUntraced(benchmark::State& state) {
  BenchEnvironment environment(kScratch);
  kd::CTraceWriter writer;
  double value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(GetRange(writer, &value));
}
BENCHMARK(BM_PropertyCallUntraced);

void BM_PropertyCallTraced(benchmark::State& state) {
  BenchEnvironment environment(kScratch);
  kd::CTraceWriter writer;
  StartTrace(writer, environment);
  double value = 0;
  int calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetRange(writer, &value));
    if (++calls == kCallsPerFile) {
      state.PauseTiming();
      writer.TraceClose();
      StartTrace(writer, environment);
      calls = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_PropertyCallTraced);

// Both calls in turn, each timed on its own; reports the ratio.
void BM_TracedOverUntraced(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  BenchEnvironment environment(kScratch);
  kd::CTraceWriter untraced;
  kd::CTraceWriter traced;
  StartTrace(traced, environment);
  double value = 0;
  Clock::duration untracedTime{};
  Clock::duration tracedTime{};
  int calls = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(GetRange(untraced, &value));
    const auto middle = Clock::now();
    benchmark::DoNotOptimize(GetRange(traced, &value));
    const auto end = Clock::now();
    untracedTime += middle - start;
    tracedTime += end - middle;
    if (++calls == kCallsPerFile) {
      state.PauseTiming();
      traced.TraceClose();
      StartTrace(traced, environment);
      calls = 0;
      state.ResumeTiming();
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  const double untracedNs = std::chrono::duration<double, std::nano>(untracedTime).count() / iterations;
  const double tracedNs = std::chrono::duration<double, std::nano>(tracedTime).count() / iterations;
  state.counters["untraced_ns"] = untracedNs;
  state.counters["traced_ns"] = tracedNs;
  state.counters["ratio"] = untracedNs > 0 ? tracedNs / untracedNs : 0;
}
BENCHMARK(BM_TracedOverUntraced);

}  // namespace

BENCHMARK_MAIN();
