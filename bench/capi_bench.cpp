// What the IVI-C face costs over what it forwards to: an attribute read
// through Keldarion_GetAttributeViReal64 against the same property read
// through COM, and Keldarion_FetchWaveform with its copy-out into the
// caller's array against the bare conversion loop of a 16 Mi-sample record.
// "ratio" is the C function's time over the other's (goals: at most 3 and at
// most 2; "goal" beside each).
//
// Run (a Release build): build/<config>/bin/capi_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Keldarion.h"
#include "bench/bare_conversion_loop.h"
#include "bench/bench_timing.h"
#include "capi/bridge.h"
#include "com/keldarion_objects.h"
#include "ivi/ivi_scope.h"
#include "keldarion_ids.h"
#include "platform/com_object.h"
#include "platform/combase.h"
#include "vlkd_sim.h"

namespace {

constexpr std::int32_t kSamples = 16 * 1024 * 1024;
constexpr int kReadsPerTurn = 1000;

// The driver class served by this process, as the registered module serves
// it to other programs.
class KeldarionClassObject final : public kd::ComObject<KeldarionClassObject, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    return kd::com::CreateKeldarion(outer, iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

class ServedClass {
 public:
  ServedClass() {
    CoRegisterClassObject(CLSID_Keldarion, &classObject_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
  }
  ~ServedClass() { CoRevokeClassObject(cookie_); }

 private:
  KeldarionClassObject classObject_;
  DWORD cookie_ = 0;
};

// A session of the C API, and the COM interface behind it.
class Session {
 public:
  Session(const char* resource, const char* options) {
    // The caller's thread is in the multithreaded apartment, as a COM client's is.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ok_ = Keldarion_InitWithOptions(const_cast<ViRsrc>(resource), VI_FALSE, VI_FALSE, options, &vi_) == VI_SUCCESS &&
          kd::capi::GetDriverInterface(vi_, &acquisition_) == VI_SUCCESS;
  }
  ~Session() {
    acquisition_ = nullptr;
    if (vi_ != VI_NULL) Keldarion_close(vi_);
    CoUninitialize();
  }

  bool ok() const { return ok_; }
  ViSession vi() const { return vi_; }
  IIviScopeAcquisition* acquisition() const { return acquisition_.Get(); }

 private:
  ServedClass served_;
  bool ok_ = false;
  ViSession vi_ = VI_NULL;
  ComPtr<IIviScopeAcquisition> acquisition_;
};

void ReadThroughC(const Session& session, benchmark::State& state) {
  ViReal64 value = 0;
  for (int i = 0; i < kReadsPerTurn; ++i) {
    if (Keldarion_GetAttributeViReal64(session.vi(), "", IVISCOPE_ATTR_HORZ_TIME_PER_RECORD, &value) != VI_SUCCESS)
      state.SkipWithError("the attribute read failed");
    benchmark::DoNotOptimize(value);
  }
}

void ReadThroughCom(const Session& session, benchmark::State& state) {
  double value = 0;
  for (int i = 0; i < kReadsPerTurn; ++i) {
    if (session.acquisition()->get_TimePerRecord(&value) != S_OK) state.SkipWithError("the property read failed");
    benchmark::DoNotOptimize(value);
  }
}

// Both in turn, each timed on its own; `perTurn` calls each.
template <class First, class Second>
void Compare(benchmark::State& state, First first, Second second, double perTurn, double goal) {
  BenchTiming firstTime;
  BenchTiming secondTime;
  TimeInTurn(state, first, second, firstTime, secondTime);
  state.counters["c_ns"] = firstTime.MeanNanoseconds(state, perTurn);
  state.counters["other_ns"] = secondTime.MeanNanoseconds(state, perTurn);
  ReportRatio(state, "", firstTime, secondTime, goal);
}

void BM_AttributeReadOverPropertyRead(benchmark::State& state) {
  Session session("PXI0::5::INSTR", "Simulate=true");
  if (!session.ok()) return state.SkipWithError("no simulated session");
  Compare(
      state, [&] { ReadThroughC(session, state); }, [&] { ReadThroughCom(session, state); }, kReadsPerTurn, 3);
}
BENCHMARK(BM_AttributeReadOverPropertyRead)->Unit(benchmark::kMicrosecond);

// One card of one channel that has acquired a record of kSamples.
class AcquiredCard {
 public:
  AcquiredCard() {
    unsetenv("VLKD_SIM_TOPOLOGY");
    vlkd_sim::CardSpec card;
    card.channel_factor_a = 1;
    card.channel_factor_b = 1;
    card.polls_to_complete = 0;
    card.defaults[10000] = kSamples;
    vlkd_sim::Topology topology;
    topology.local_cards.push_back(card);
    const bool cardsMade = vlkd_sim::SetTopology(topology).ok();
    session_ = std::make_unique<Session>("PXI0::1::INSTR", "");
    ViInt32 status = -1;
    ok_ = cardsMade && session_->ok() &&
          Keldarion_SetAttributeViBoolean(vi(), "Channel1", IVISCOPE_ATTR_CHANNEL_ENABLED, VI_TRUE) == VI_SUCCESS &&
          Keldarion_InitiateAcquisition(vi()) == VI_SUCCESS &&
          Keldarion_AcquisitionStatus(vi(), &status) == VI_SUCCESS && status == IVISCOPE_VAL_ACQ_COMPLETE;
  }
  ~AcquiredCard() {
    session_.reset();
    vlkd_sim::Reset();
  }

  bool ok() const { return ok_; }
  ViSession vi() const { return session_->vi(); }

 private:
  std::unique_ptr<Session> session_;
  bool ok_ = false;
};

void BM_FetchWaveformThroughC(benchmark::State& state) {
  AcquiredCard card;
  if (!card.ok()) return state.SkipWithError("no acquired record");
  // The caller's array, reused from call to call as a client would.
  std::vector<ViReal64> volts(kSamples);
  for (auto _ : state) {
    ViInt32 points = 0;
    ViReal64 initialX = 0;
    ViReal64 xIncrement = 0;
    if (Keldarion_FetchWaveform(card.vi(), "Channel1", kSamples, volts.data(), &points, &initialX, &xIncrement) !=
            VI_SUCCESS ||
        points != kSamples) {
      state.SkipWithError("the fetch failed");
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_FetchWaveformThroughC)->Unit(benchmark::kMillisecond);

void BM_FetchThroughCOverBareLoop(benchmark::State& state) {
  AcquiredCard card;
  if (!card.ok()) return state.SkipWithError("no acquired record");
  std::vector<ViReal64> volts(kSamples);
  std::vector<std::int16_t> samples(kSamples);
  for (std::int32_t i = 0; i < kSamples; ++i) samples[i] = static_cast<std::int16_t>(i * 7919);
  Compare(
      state,
      [&] {
        ViInt32 points = 0;
        ViReal64 initialX = 0;
        ViReal64 xIncrement = 0;
        if (Keldarion_FetchWaveform(card.vi(), "Channel1", kSamples, volts.data(), &points, &initialX,
                                    &xIncrement) != VI_SUCCESS) {
          state.SkipWithError("the fetch failed");
        }
        benchmark::ClobberMemory();
      },
      [&] { BareConversionLoop(samples.data(), kSamples); }, 1, 2);
}
BENCHMARK(BM_FetchThroughCOverBareLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
