// Two steps that a benchmark compares, timed on their own in every round,
// and the ratio of their times beside its goal: from the mean times and from
// the fastest rounds ("_min"), which a busy machine disturbs least.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

using BenchClock = std::chrono::steady_clock;

// One step's total over the rounds and its fastest round.
struct BenchTiming {
  BenchClock::duration total{};
  BenchClock::duration fastest = BenchClock::duration::max();

  void Add(BenchClock::duration round) {
    total += round;
    fastest = std::min(fastest, round);
  }
  // The mean time of a call, in nanoseconds, when each iteration of `state`
  // made `perIteration` calls.
  double MeanNanoseconds(const benchmark::State& state, double perIteration = 1) const {
    return std::chrono::duration<double, std::nano>(total).count() /
           (static_cast<double>(state.iterations()) * perIteration);
  }
};

// Runs `first`, then `second`, in every iteration of `state`, timing each.
template <class First, class Second>
void TimeInTurn(benchmark::State& state, First&& first, Second&& second, BenchTiming& firstTime,
                BenchTiming& secondTime) {
  for (auto _ : state) {
    const auto start = BenchClock::now();
    first();
    const auto middle = BenchClock::now();
    second();
    const auto end = BenchClock::now();
    firstTime.Add(middle - start);
    secondTime.Add(end - middle);
  }
}

// The counters `<prefix>ratio` (the mean time of `first` over that of
// `second`), `<prefix>ratio_min` (their fastest rounds) and "goal".
inline void ReportRatio(benchmark::State& state, std::string_view prefix, const BenchTiming& first,
                        const BenchTiming& second, double goal) {
  const auto ratio = [](BenchClock::duration over, BenchClock::duration under) {
    return under.count() > 0 ? static_cast<double>(over.count()) / static_cast<double>(under.count()) : 0;
  };
  state.counters[std::string(prefix) + "ratio"] = ratio(first.total, second.total);
  state.counters[std::string(prefix) + "ratio_min"] = ratio(first.fastest, second.fastest);
  state.counters["goal"] = goal;
}
