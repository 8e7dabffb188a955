// The cost of FetchWaveform on a card: a record of 16 Mi samples of one
// channel, acquired once, fetched into a new array of volts, against a bare
// loop that converts the same 16-bit samples into a freshly allocated array
// of doubles. "ratio" is the fetch's time over the bare loop's.
//
// Run (a Release build): build/<config>/bin/fetch_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/call_context.h"
#include "core/member_call.h"
#include "ivi/ivi_scope.h"
#include "platform/combase.h"
#include "platform/oleauto.h"
#include "support/test_objects.h"
#include "vlkd_sim.h"

namespace {

constexpr int32_t kSamples = 16 * 1024 * 1024;

// One driver object on one card of one channel that has acquired a record.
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
    ok_ = vlkd_sim::SetTopology(topology).ok() && digitizer_test::TestKeldarion::Create(&driver_) == S_OK &&
          Run(u"IIviDriver", u"Initialize",
              [&] {
                BSTR resource = SysAllocString(u"PXI0::1::INSTR");
                BSTR options = SysAllocString(u"");
                const HRESULT hr = driver_->Initialize(resource, VARIANT_FALSE, VARIANT_FALSE, options);
                SysFreeString(resource);
                SysFreeString(options);
                return hr;
              }) == S_OK;
    channel_ = ok_ ? static_cast<kd::KeldarionChannel*>(
                         kd::GetRepCapInstance(*driver_.Get(), kd::Keldarion::kChannelRepCapName, 0))
                   : nullptr;
    ok_ = channel_ && Run(u"IIviScopeChannel", u"put_Enabled", [&] { return channel_->put_Enabled(VARIANT_TRUE); }) == S_OK &&
          Run(u"IIviScopeMeasurements", u"Initiate", [&] { return driver_->Initiate(); }) == S_OK &&
          Run(u"IIviScopeMeasurements", u"Status", [&] {
            LONG status = 0;
            const HRESULT hr = driver_->Status(&status);
            return hr == S_OK && status == IviScopeAcquisitionStatusComplete ? S_OK : E_FAIL;
          }) == S_OK;
  }
  ~AcquiredRecord() {
    if (driver_ && driver_->IsInitialized()) Run(u"IIviDriver", u"Close", [&] { return driver_->Close(); });
    driver_ = nullptr;
    vlkd_sim::Reset();
    CoUninitialize();
  }

  bool ok() const { return ok_; }

  // What the client's call of FetchWaveform runs.
  HRESULT Fetch(SAFEARRAY** waveform) {
    double initialX = 0.0;
    double xIncrement = 0.0;
    return Run(u"IIviScopeMeasurement", u"FetchWaveform",
               [&] { return channel_->FetchWaveform(waveform, &initialX, &xIncrement); });
  }

  const int16_t* Samples() {
    kd::IMyIoSession& session = *driver_->GetCardSession();
    return static_cast<const int16_t*>(session.GetTransferBuffer(session.GetCardHandle(0), 0));
  }

 private:
  template <class Body>
  HRESULT Run(std::u16string_view interfaceName, std::u16string_view member, Body&& body) {
    const kd::CCallContext context(IID_IUnknown, interfaceName, member);
    return kd::CallAsMember(*driver_.Get(), context, kd::MemberCheck::None, body);
  }

  bool ok_ = false;
  ComPtr<digitizer_test::TestKeldarion> driver_;
  kd::KeldarionChannel* channel_ = nullptr;
};

void FetchOnce(AcquiredRecord& record, benchmark::State& state) {
  SAFEARRAY* waveform = nullptr;
  if (record.Fetch(&waveform) != S_OK) state.SkipWithError("FetchWaveform failed");
  benchmark::DoNotOptimize(waveform);
  SafeArrayDestroy(waveform);
}

// The floor: the same samples, the same scaling, a fresh array, nothing else.
void BareLoopOnce(const int16_t* samples) {
  std::unique_ptr<double[]> out(new double[kSamples]);
  const double voltsPerCode = 1000.0 / 32767.0 / 1000.0;
  for (int32_t i = 0; i < kSamples; ++i) out[i] = samples[i] * voltsPerCode;
  benchmark::DoNotOptimize(out.get());
  benchmark::ClobberMemory();
}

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

// Both in turn, each timed on its own; reports the ratio.
void BM_FetchOverBareLoop(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  AcquiredRecord record;
  if (!record.ok()) return state.SkipWithError("no acquired record");
  const int16_t* samples = record.Samples();
  Clock::duration fetchTime{};
  Clock::duration bareTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    FetchOnce(record, state);
    const auto middle = Clock::now();
    BareLoopOnce(samples);
    const auto end = Clock::now();
    fetchTime += middle - start;
    bareTime += end - middle;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double fetchMs = std::chrono::duration<double, std::milli>(fetchTime).count() / iterations;
  const double bareMs = std::chrono::duration<double, std::milli>(bareTime).count() / iterations;
  state.counters["fetch_ms"] = fetchMs;
  state.counters["bare_ms"] = bareMs;
  state.counters["ratio"] = bareMs > 0 ? fetchMs / bareMs : 0;
}
BENCHMARK(BM_FetchOverBareLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
