// The cost of the COM entry sequence on a property get, measured as a client
// calls it through the driver object's interface:
// - with the trace off, against an uncontended EnterCriticalSection and
//   LeaveCriticalSection of the instrument's lock ("lock_ratio", goal at
//   most 5), and alone, also while a Close on another thread waits for the
//   lock that the calling thread holds (a call made by a call);
// - with the trace on, against two plain writes of the same record's bytes
//   to the same file ("write_ratio", goal at most 1.5).
// Each ratio is given from the mean times and from the fastest rounds
// ("_min"), which a busy machine disturbs least.
//
// Run: build/<config>/bin/com_entry_bench (a Release build for the ratios).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/bench_environment.h"
#include "bench/bench_timing.h"
#include "com/driver_object.h"
#include "com/object_forms.h"
#include "core/error_reporter.h"
#include "core/model_table.h"
#include "keldarion_ids.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/critical_section.h"
#include "platform/windows.h"

namespace {

// Each benchmark keeps its trace files and registry in a folder of its own.
constexpr std::string_view kScratch = "kdcom-bench";

// The smallest driver class: the framework's inherent members, simulated.
class BenchDriver : public kd::_Driver<BenchDriver> {
 public:
  HRESULT FinalConstruct() override {
    kd::CDriverInfo& info = MutableDriverInfo();
    info.softwareModuleName = u"Keldarion";
    info.identifier = u"Keldarion";
    info.vendor = u"Volkarn";
    info.defaultModel = kd::KeldarionDefaultModel();
    info.coercionRecordLimit = 1000;
    return CDriver::FinalConstruct();
  }
  HRESULT OnFinalConstruct() override { return S_OK; }
  HRESULT OnFinalRelease() override { return S_OK; }
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  kd::IIoSession* GetIoSession() override { return nullptr; }
  kd::IErrorReporter* GetErrorReporter() override { return &reporter_; }
  std::u16string GetNodeName() override { return u"BenchDriver"; }
  const kd::CRepCapInfo* const* GetRepCapInfos() override {
    static constexpr const kd::CRepCapInfo* kNone[] = {nullptr};
    return kNone;
  }

 protected:
  BenchDriver() : reporter_(CLSID_Keldarion, this) {}
  ~BenchDriver() override = default;

 private:
  kd::CKeldarionErrorReporter reporter_;
};

using BenchObject = kd::com::DriverObject<BenchDriver, kd::com::InherentInterfaces>;

// An initialized driver object and its IIviDriverOperation; with a trace
// into `traceName` when one is given.
class Instrument {
 public:
  explicit Instrument(const std::filesystem::path& traceName = {}) {
    kd::com::CreatePlainDriver(&object_);
    object_->QueryInterface(IID_IIviDriverOperation, operation_.ReleaseAndGetVoidAddressOf());
    std::string options = "Simulate=true";
    if (!traceName.empty()) options += ", DriverSetup=Trace=true, TraceSizeMax=2000000000, TraceName=" + traceName.string();
    ComPtr<IIviDriver> root;
    object_->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf());
    const BStr resource(u"PXI0::5::INSTR");
    const BStr optionString(kd::AnsiToWide(options));
    root->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, optionString.Get());
  }
  ~Instrument() { Close(); }

  // A second Close finds the instrument closed and does nothing.
  void Close() {
    ComPtr<IIviDriver> root;
    object_->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf());
    root->Close();
  }

  IIviDriverOperation* Operation() { return operation_.Get(); }
  kd::CriticalSection& Lock() { return object_->InstrumentLock(); }
  kd::StopRequest PendingStop() const { return object_->PendingStop(); }

 private:
  ComPtr<BenchObject> object_;
  ComPtr<IIviDriverOperation> operation_;
};

HRESULT GetCache(IIviDriverOperation* operation) {
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = operation->get_Cache(&value);
  benchmark::DoNotOptimize(value);
  return hr;
}

// The platform's pair, as an outside client calls it on the instrument's lock.
void BM_LockUnlock(benchmark::State& state) {
  BenchEnvironment environment(kScratch);
  Instrument instrument;
  CRITICAL_SECTION* const lock = instrument.Lock().get();
  for (auto _ : state) {
    EnterCriticalSection(lock);
    LeaveCriticalSection(lock);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LockUnlock);

void BM_PropertyGetUntraced(benchmark::State& state) {
  BenchEnvironment environment(kScratch);
  Instrument instrument;
  for (auto _ : state) benchmark::DoNotOptimize(GetCache(instrument.Operation()));
}
BENCHMARK(BM_PropertyGetUntraced);

// The untraced get against the platform's lock pair, each timed on its own
// in turn, in rounds of 64 calls.
void BM_UntracedGetOverLock(benchmark::State& state) {
  BenchEnvironment environment(kScratch);
  Instrument instrument;
  CRITICAL_SECTION* const lock = instrument.Lock().get();
  BenchTiming lockTime;
  BenchTiming getTime;
  constexpr int kRound = 64;
  TimeInTurn(
      state,
      [&] {
        for (int i = 0; i < kRound; ++i) {
          EnterCriticalSection(lock);
          LeaveCriticalSection(lock);
          benchmark::ClobberMemory();
        }
      },
      [&] {
        for (int i = 0; i < kRound; ++i) benchmark::DoNotOptimize(GetCache(instrument.Operation()));
      },
      lockTime, getTime);
  state.counters["lock_ns"] = lockTime.MeanNanoseconds(state, kRound);
  state.counters["get_ns"] = getTime.MeanNanoseconds(state, kRound);
  ReportRatio(state, "lock_", getTime, lockTime, 5);
}
BENCHMARK(BM_UntracedGetOverLock);

// The untraced get while Close, on another thread, is announced and waits
// for the lock that this thread holds, as a call made by a call (a
// listener's, or a channel's Configure) holds it: the calls then take the
// announced way, which asks whether the thread holds the lock.
void BM_PropertyGetWhileCloseWaits(benchmark::State& state) {
  BenchEnvironment environment(kScratch);
  Instrument instrument;
  instrument.Lock().Lock();
  std::thread closer([&] { instrument.Close(); });
  while (instrument.PendingStop() != kd::StopRequest::kClose) std::this_thread::yield();
  for (auto _ : state) benchmark::DoNotOptimize(GetCache(instrument.Operation()));
  instrument.Lock().Unlock();
  closer.join();
}
BENCHMARK(BM_PropertyGetWhileCloseWaits);

// The bytes one traced get adds to the trace file: its entry record (the
// Method start) and the rest, as the trace writes them.
struct RecordBytes {
  std::string entry;
  std::string exit;
};

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

RecordBytes OneRecord(const std::filesystem::path& folder) {
  const std::filesystem::path name = folder / "sample";
  const std::string file = name.string() + ".xml";
  std::string before;
  std::string after;
  {
    Instrument instrument(name);
    before = FileText(file);
    GetCache(instrument.Operation());
    after = FileText(file);
  }
  const std::string record = after.substr(before.size());
  const std::size_t split = record.find('\n') + 1;
  return {record.substr(0, split), record.substr(split)};
}

// The traced get against two plain writes of its record's bytes to a file
// opened as the trace opens its file.
void BM_TracedGetOverWrites(benchmark::State& state) {
  BenchEnvironment environment(kScratch);
  const RecordBytes record = OneRecord(environment.Folder());
  Instrument instrument(environment.Folder() / "traced");
  const std::u16string plainPath = kd::AnsiToWide((environment.Folder() / "plain.xml").string());
  const HANDLE plain = CreateFileW(plainPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  BenchTiming writeTime;
  BenchTiming getTime;
  const auto writes = [&] {
    const auto start = BenchClock::now();
    DWORD written = 0;
    WriteFile(plain, record.entry.data(), static_cast<DWORD>(record.entry.size()), &written, nullptr);
    WriteFile(plain, record.exit.data(), static_cast<DWORD>(record.exit.size()), &written, nullptr);
    writeTime.Add(BenchClock::now() - start);
  };
  const auto get = [&] {
    const auto start = BenchClock::now();
    benchmark::DoNotOptimize(GetCache(instrument.Operation()));
    getTime.Add(BenchClock::now() - start);
  };
  // Each goes first in every other round, so that neither pays alone for
  // what the other leaves behind.
  bool writesFirst = true;
  for (auto _ : state) {
    if (writesFirst) {
      writes();
      get();
    } else {
      get();
      writes();
    }
    writesFirst = !writesFirst;
  }
  CloseHandle(plain);
  state.counters["write_ns"] = writeTime.MeanNanoseconds(state);
  state.counters["get_ns"] = getTime.MeanNanoseconds(state);
  ReportRatio(state, "write_", getTime, writeTime, 1.5);
  state.counters["record_bytes"] = static_cast<double>(record.entry.size() + record.exit.size());
}
BENCHMARK(BM_TracedGetOverWrites)->Iterations(100000);

}  // namespace

BENCHMARK_MAIN();
