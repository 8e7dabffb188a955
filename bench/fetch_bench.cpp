// The cost of FetchWaveform on a card: a record of 16 Mi samples of one
// channel, acquired once, fetched into a new array of volts, against a bare
// loop that converts the same 16-bit samples into a freshly allocated array
// of doubles. "ratio" is the fetch's time over the bare loop's (goal at most
// 1.25).
//
// Run (a Release build): build/<config>/bin/fetch_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>

#include "bench/bare_conversion_loop.h"
#include "bench/bench_timing.h"
#include "com/keldarion_objects.h"
#include "com/object_forms.h"
#include "ivi/ivi_scope.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/oleauto.h"
#include "vlkd_sim.h"

namespace {

constexpr int32_t kSamples = 16 * 1024 * 1024;

// One driver object on one card of one channel that has acquired a record,
// driven through its COM interfaces as a client drives it.
class AcquiredRecord {
 public:
  AcquiredRecord() {
    unsetenv("VLKD_SIM_TOPOLOGY");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    vlkd_sim::CardSpec card;
    card.channel_factor_a = 1;
    card.channel_factor_b = 1;
    card.polls_to_complete = 0;
    card.defaults[10000] = kSamples;
    vlkd_sim::Topology topology;
    topology.local_cards.push_back(card);
    ok_ = vlkd_sim::SetTopology(topology).ok() && kd::com::CreatePlainDriver(&driver_) == S_OK &&
          driver_->QueryInterface(IID_IIviScope, scope_.ReleaseAndGetVoidAddressOf()) == S_OK;
    const BStr resource(u"PXI0::1::INSTR");
    const BStr options(u"");
    const BStr first(u"Channel1");
    ComPtr<IIviScopeMeasurements> measurements;
    ComPtr<IIviScopeChannel> channel;
    LONG status = 0;
    ok_ = ok_ && scope_->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()) == S_OK &&
          scope_->get_Measurements(measurements.ReleaseAndGetAddressOf()) == S_OK &&
          measurements->get_Item(first.Get(), measurement_.ReleaseAndGetAddressOf()) == S_OK &&
          measurement_->QueryInterface(IID_IIviScopeChannel, channel.ReleaseAndGetVoidAddressOf()) == S_OK &&
          channel->put_Enabled(VARIANT_TRUE) == S_OK && measurements->Initiate() == S_OK &&
          measurements->Status(&status) == S_OK && status == IviScopeAcquisitionStatusComplete;
  }
  ~AcquiredRecord() {
    measurement_ = nullptr;
    if (scope_) scope_->Close();
    scope_ = nullptr;
    driver_ = nullptr;
    vlkd_sim::Reset();
    CoUninitialize();
  }

  bool ok() const { return ok_; }

  // A client's call of FetchWaveform.
  HRESULT Fetch(SAFEARRAY** waveform) {
    double initialX = 0.0;
    double xIncrement = 0.0;
    return measurement_->FetchWaveform(waveform, &initialX, &xIncrement);
  }

  const int16_t* Samples() {
    kd::IMyIoSession& session = *driver_->GetCardSession();
    return static_cast<const int16_t*>(session.GetTransferBuffer(session.GetCardHandle(0), 0));
  }

 private:
  bool ok_ = false;
  ComPtr<kd::com::KeldarionObject> driver_;
  ComPtr<IIviScope> scope_;
  ComPtr<IIviScopeMeasurement> measurement_;
};

void FetchOnce(AcquiredRecord& record, benchmark::State& state) {
  SAFEARRAY* waveform = nullptr;
  if (record.Fetch(&waveform) != S_OK) state.SkipWithError("FetchWaveform failed");
  benchmark::DoNotOptimize(waveform);
  SafeArrayDestroy(waveform);
}

void BareLoopOnce(const int16_t* samples) { BareConversionLoop(samples, kSamples); }

void BM_FetchWaveform(benchmark::State& state) {
  AcquiredRecord record;
  if (!record.ok()) return state.SkipWithError("no acquired record");
  for (auto _ : state) FetchOnce(record, state);
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_FetchWaveform)->Unit(benchmark::kMillisecond);

void BM_BareLoop(benchmark::State& state) {
  AcquiredRecord record;
  if (!record.ok()) return state.SkipWithError("no acquired record");
  const int16_t* samples = record.Samples();
  for (auto _ : state) BareLoopOnce(samples);
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

// Both in turn, each timed on its own.
void BM_FetchOverBareLoop(benchmark::State& state) {
  AcquiredRecord record;
  if (!record.ok()) return state.SkipWithError("no acquired record");
  const int16_t* samples = record.Samples();
  BenchTiming fetchTime;
  BenchTiming bareTime;
  TimeInTurn(
      state, [&] { FetchOnce(record, state); }, [&] { BareLoopOnce(samples); }, fetchTime, bareTime);
  constexpr double kPerMillisecond = 1e6;
  state.counters["fetch_ms"] = fetchTime.MeanNanoseconds(state) / kPerMillisecond;
  state.counters["bare_ms"] = bareTime.MeanNanoseconds(state) / kPerMillisecond;
  ReportRatio(state, "", fetchTime, bareTime, 1.25);
}
BENCHMARK(BM_FetchOverBareLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
