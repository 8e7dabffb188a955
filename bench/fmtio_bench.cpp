// The formatted-I/O engines against the C library doing the same work, and
// the ASCII text conversions against a copy of the same bytes:
//   - a write of "%d,%f" through PrintfCore into the instrument buffer,
//     against snprintf into a char array;
//   - a read of 1,000 comma-separated reals through ScanfCore, with a
//     format of a "%lf" item and a "," item per element and with one list
//     item "%,1000lf", against strtod stepping over the commas;
//   - a 64 MiB definite block read into a double array by the session's
//     ReadIEEEBlockR8 (swap flag on, as after Open, and off), and into a new
//     array by ReadIEEEBlockSafeArray, against memcpy of the same bytes into
//     the same array;
//   - 64 MiB of ASCII text from UTF-8 to UTF-16 and back, against memcpy of
//     the same 64 MiB, into buffers that exist already and into new ones.
// Compare the pairs' times for the ratios.
//
// Run: build/<config>/bin/fmtio_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_reporter.h"
#include "fmtio/block_items.h"
#include "fmtio/format_engine.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_args.h"
#include "fmtio/io_session.h"
#include "fmtio/io_status.h"
#include "fmtio/low_level_io.h"
#include "keldarion_ids.h"
#include "platform/text.h"

namespace {

// Takes every write and serves one text, again and again.
class LoopbackDevice final : public kd::ILowLevelIo {
 public:
  // Serve keeps a view, not a copy, so the served text must outlive the reads; each benchmark
  // serves a string that lives past its loop.
  void Serve(std::string_view response) { rest_ = response; }

  // Copies at most `count` bytes from the front of what remains and drops them, answering
  // S_IO_MORE_DATA while text remains and S_OK with the last byte. A 10-byte text read with count
  // 4 goes as 4, 4 and 2 bytes, with MORE, MORE, OK; once the text is used up, a read gives 0
  // bytes and S_OK until the next Serve.
  HRESULT Read(BYTE* buffer, LONG count, LONG* read, LONG) override {
    const auto n = std::min(rest_.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    *read = static_cast<LONG>(n);
    return rest_.empty() ? S_OK : kd::S_IO_MORE_DATA;
  }
  // Hands back no text at all, yet reports success.
  HRESULT ReadBstr(BSTR* text, LONG, LONG) override {
    *text = nullptr;
    return S_OK;
  }
  // Discards the bytes and reports every one of them as written, so a formatted write costs no
  // device time.
  HRESULT Write(const BYTE*, LONG count, LONG* written, LONG) override {
    *written = count;
    return S_OK;
  }
  // The checked forms forward to the plain ones, so the loopback adds no checks of its own.
  HRESULT ReadChecked(BYTE* b, LONG c, LONG* r, LONG t) override { return Read(b, c, r, t); }
  HRESULT ReadBstrChecked(BSTR* b, LONG c, LONG t) override { return ReadBstr(b, c, t); }
  HRESULT WriteChecked(const BYTE* b, LONG c, LONG* w, LONG t) override { return Write(b, c, w, t); }
  // The setters accept any value and store nothing; the getters always report the feature off.
  HRESULT SetTermCharEnabled(bool) override { return S_OK; }
  HRESULT GetTermCharEnabled(bool* enabled) override {
    *enabled = false;
    return S_OK;
  }
  HRESULT SetSendEndEnabled(bool) override { return S_OK; }
  HRESULT GetSendEndEnabled(bool* enabled) override {
    *enabled = false;
    return S_OK;
  }

 private:
  // The unread rest of the text given to Serve; Read shrinks it from the front.
  std::string_view rest_;
};

// Refuses every request for a call context with E_FAIL and a null context; it only exists to give
// the error reporter a provider.
class NoCalls final : public kd::ICallContextProvider {
 public:
  HRESULT GetCallContext(const kd::CCallContext** context) override {
    *context = nullptr;
    return E_FAIL;
  }
};

// Members are built in declaration order, so `calls` must come before `reporter`, and `device` and
// `reporter` before `buffer`, which is built from both.
struct Engine {
  LoopbackDevice device;
  NoCalls calls;
  kd::CKeldarionErrorReporter reporter{CLSID_Keldarion, &calls};
  kd::CInstrBuffer buffer{device, reporter, "\n", "\n"};
};

// ---- "%d,%f" -----------------------------------------------------------------

void BM_PrintfCore_IntReal(benchmark::State& state) {
  Engine engine;
  int value = 0;
  for (auto _ : state) {
    // The value changes each round, so each round formats a different pair of numbers.
    ++value;
    // The arguments and their cursor are rebuilt every round, so their cost is part of the time
    // measured.
    const auto args = kd::MakeIoArgs(value, value * 0.001);
    kd::IoArgCursor cursor(args);
    benchmark::DoNotOptimize(kd::PrintfCore(&engine.buffer, nullptr, "%d,%f", &cursor));
  }
}
BENCHMARK(BM_PrintfCore_IntReal);

void BM_Snprintf_IntReal(benchmark::State& state) {
  char text[64];
  int value = 0;
  for (auto _ : state) {
    ++value;
    // The same format and values as PrintfCore's, into a 64-byte stack buffer that the pair always
    // fits.
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%d,%f", value, value * 0.001));
    // Makes the written text count as used, so the call can't be dropped.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Snprintf_IntReal);

// ---- 1,000 reals ---------------------------------------------------------------

std::string RealList() {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%.6e", i ? "," : "", (i - 500) * 1.2345678);
    text += number;
  }
  return text + "\n";
}

void BM_ScanfCore_RealList(benchmark::State& state) {
  const std::string response = RealList();
  // The list as single items: "%lf" and "," a thousand times over.
  std::string format = "%lf";
  // With the leading "%lf", that makes 1,000 items: 999 ",%lf" pieces after the first.
  for (int i = 1; i < 1000; ++i) format += ",%lf";
  std::vector<double> values(1000);
  std::vector<kd::IoArg> targets;
  // One target per element, so the cursor hands each "%lf" its own double.
  for (double& value : values) targets.emplace_back(&value);
  Engine engine;
  for (auto _ : state) {
    // Each round must serve the text again, because the previous scan consumed it.
    engine.device.Serve(response);
    kd::IoArgCursor cursor(targets);
    benchmark::DoNotOptimize(kd::ScanfCore(&engine.buffer, nullptr, format.c_str(), &cursor));
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ScanfCore_RealList);

void BM_ScanfCore_RealListItem(benchmark::State& state) {
  const std::string response = RealList();
  std::vector<double> values(1000);
  Engine engine;
  for (auto _ : state) {
    engine.device.Serve(response);
    // A single pointer to the whole array: the list item "%,1000lf" fills 1,000 elements through
    // it.
    const auto args = kd::MakeIoArgs(values.data());
    kd::IoArgCursor cursor(args);
    benchmark::DoNotOptimize(kd::ScanfCore(&engine.buffer, nullptr, "%,1000lf", &cursor));
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ScanfCore_RealListItem);

void BM_Strtod_RealList(benchmark::State& state) {
  const std::string response = RealList();
  std::vector<double> values(1000);
  for (auto _ : state) {
    const char* at = response.c_str();
    for (double& value : values) {
      char* end = nullptr;
      value = std::strtod(at, &end);
      // Steps over the comma that strtod stopped at; after the last number this steps over the
      // line feed, and nothing reads from there.
      at = end + 1;
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Strtod_RealList);

// ---- 64 MiB of ASCII -----------------------------------------------------------

constexpr std::size_t kTextSize = 64u << 20;

const std::string& AsciiText() {
  // Built once, on the first call, which each benchmark makes before its timed loop. The bytes
  // cycle through the 95 printable characters 0x20 to 0x7E, so i = 95 gives 0x20 again and every
  // byte is ASCII.
  static const std::string text = [] {
    std::string t(kTextSize, '\0');
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>(0x20 + i % 95);
    return t;
  }();
  return text;
}

const std::u16string& AsciiWideText() {
  // Converted once and then reused, so the wide-to-narrow runs time only their own direction.
  static const std::u16string text = kd::AnsiToWide(AsciiText());
  return text;
}

void BM_Memcpy_64MiB(benchmark::State& state) {
  const std::string& text = AsciiText();
  // The target exists before the loop, so each round times the copy alone; this is the baseline
  // for the two conversions into existing buffers.
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Memcpy_64MiB)->Unit(benchmark::kMillisecond);

void BM_MultiByteToWideChar_64MiB(benchmark::State& state) {
  const std::string& text = AsciiText();
  // ASCII converts to one UTF-16 unit per byte, so a target the text's length holds the whole
  // result.
  std::u16string wide(text.size(), u'\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<INT>(text.size()), wide.data(),
                                                 static_cast<INT>(wide.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MultiByteToWideChar_64MiB)->Unit(benchmark::kMillisecond);

void BM_WideCharToMultiByte_64MiB(benchmark::State& state) {
  const std::u16string& wide = AsciiWideText();
  std::string text(wide.size(), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<INT>(wide.size()), text.data(),
                                                 static_cast<INT>(text.size()), nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WideCharToMultiByte_64MiB)->Unit(benchmark::kMillisecond);

// Into new strings, as the framework's conversions return them.
void BM_CopyToNewString_64MiB(benchmark::State& state) {
  const std::string& text = AsciiText();
  for (auto _ : state) {
    // Each round allocates, copies and frees, as AnsiToWide and WideToAnsi do with the strings
    // they return.
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CopyToNewString_64MiB)->Unit(benchmark::kMillisecond);

void BM_AnsiToWide_64MiB(benchmark::State& state) {
  const std::string& text = AsciiText();
  for (auto _ : state) {
    std::u16string wide = kd::AnsiToWide(text);
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_AnsiToWide_64MiB)->Unit(benchmark::kMillisecond);

void BM_WideToAnsi_64MiB(benchmark::State& state) {
  const std::u16string& wide = AsciiWideText();
  for (auto _ : state) {
    std::string text = kd::WideToAnsi(wide);
    benchmark::DoNotOptimize(text.data());
  }
  // Counts characters, which for this text is the same 64 MiB as the narrow runs count in bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(wide.size()));
}
BENCHMARK(BM_WideToAnsi_64MiB)->Unit(benchmark::kMillisecond);

// ---- A 64 MiB definite block ----------------------------------------------------

constexpr std::size_t kBlockBytes = 64u << 20;
// 64 MiB over 8 bytes a double gives 8,388,608 doubles.
constexpr std::size_t kBlockDoubles = kBlockBytes / sizeof(double);

// "#867108864", 64 MiB of doubles most significant byte first, a line feed.
const std::string& BlockResponse() {
  static const std::string response = [] {
    std::string r = kd::DefiniteBlockHeader(static_cast<std::int64_t>(kBlockBytes));
    // The payload starts right after the header, at an offset equal to the header's length.
    const std::size_t data = r.size();
    r.resize(data + kBlockBytes);
    // Every payload byte is `i * 131 % 251`: i = 2 gives 262 % 251 = 11. Swapping or not changes
    // only the doubles read, never the number of bytes moved.
    for (std::size_t i = 0; i < kBlockBytes; ++i) r[data + i] = static_cast<char>(i * 131 % 251);
    return r + "\n";
  }();
  return response;
}

// Every enum lookup is refused and every name length is 0; the session is only given it because
// Open takes one.
class NoEnums final : public kd::IEnumFormatter {
 public:
  HRESULT FormatEnumValue(std::u16string_view, LONG, std::u16string&) override { return E_NOTIMPL; }
  HRESULT ParseEnumName(std::u16string_view, std::u16string_view, LONG&) override { return E_NOTIMPL; }
  LONG GetMaxEnumNameLength(std::u16string_view) override { return 0; }
};

class NoPoll final : public kd::IInstrErrorPoller {
 public:
  // Reports success without asking the instrument anything.
  HRESULT PollInstrumentStatus() override { return S_OK; }
};

// A session over the loopback device: the device copies its bytes into
// whatever it is asked to fill, as a transfer would.
class LoopbackSession final : public kd::CIoSession {
 public:
  HRESULT Read(BYTE* b, LONG c, LONG* r, LONG t) override { return device.Read(b, c, r, t); }
  HRESULT ReadBstr(BSTR* b, LONG c, LONG t) override { return device.ReadBstr(b, c, t); }
  HRESULT Write(const BYTE* b, LONG c, LONG* w, LONG t) override { return device.Write(b, c, w, t); }
  HRESULT SetTermCharEnabled(bool e) override { return device.SetTermCharEnabled(e); }
  HRESULT GetTermCharEnabled(bool* e) override { return device.GetTermCharEnabled(e); }
  HRESULT SetSendEndEnabled(bool e) override { return device.SetSendEndEnabled(e); }
  HRESULT GetSendEndEnabled(bool* e) override { return device.GetSendEndEnabled(e); }
  HRESULT ReadStatusByte(SHORT* s) override {
    *s = 0;
    return S_OK;
  }
  HRESULT Clear() override { return S_OK; }
  HRESULT SetTimeout(LONG) override { return S_OK; }
  HRESULT GetTimeout(LONG* t) override {
    *t = 1000;
    return S_OK;
  }

  LoopbackDevice device;
};

// An open loopback session with the swap flag of the benchmark's argument.
struct OpenLoopback {
  explicit OpenLoopback(benchmark::State& state) {
    // A failed Open marks the run as skipped, yet the loop still runs. The swap flag follows the
    // benchmark's argument: 1 sets it on and 0 sets it off.
    if (session.Open(u"", &poller, &reporter, &enums) != S_OK) state.SkipWithError("Open failed");
    session.SetSwapBytes(state.range(0) != 0);
  }
  NoCalls calls;
  kd::CKeldarionErrorReporter reporter{CLSID_Keldarion, &calls};
  NoPoll poller;
  NoEnums enums;
  // Declared last, so it is destroyed first, before the poller, reporter and enum formatter whose
  // addresses Open gave it.
  LoopbackSession session;
};

void BM_ReadIEEEBlockR8_64MiB(benchmark::State& state) {
  const std::string& response = BlockResponse();
  OpenLoopback loopback(state);
  LoopbackSession& session = loopback.session;
  std::vector<double> values(kBlockDoubles);
  for (auto _ : state) {
    session.device.Serve(response);
    LONG count = 0;
    // The array holds exactly the block's doubles; unless the count comes back as all 8,388,608,
    // the run is marked short.
    benchmark::DoNotOptimize(session.ReadIEEEBlockR8(values.data(), static_cast<LONG>(kBlockDoubles), &count,
                                                     false, true, kd::kKeepSessionTimeout));
    if (count != static_cast<LONG>(kBlockDoubles)) state.SkipWithError("short block");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlockBytes));
}
// Two runs: the first with swap on, the second with it off.
BENCHMARK(BM_ReadIEEEBlockR8_64MiB)->ArgName("swap")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same block into a new array, which grows as the data arrives.
void BM_ReadIEEEBlockSafeArrayR8_64MiB(benchmark::State& state) {
  const std::string& response = BlockResponse();
  OpenLoopback loopback(state);
  LoopbackSession& session = loopback.session;
  for (auto _ : state) {
    session.device.Serve(response);
    SAFEARRAY* array = nullptr;
    benchmark::DoNotOptimize(
        session.ReadIEEEBlockSafeArray(&array, kd::kIoElementR8, false, true, kd::kKeepSessionTimeout));
    LONG upper = -1;
    // Covers a null array, a failed bound query and a wrong length, taking the length as the upper
    // bound plus one.
    if (!array || FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper + 1 != static_cast<LONG>(kBlockDoubles)) {
      state.SkipWithError("short block");
    }
    SafeArrayDestroy(array);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlockBytes));
}
BENCHMARK(BM_ReadIEEEBlockSafeArrayR8_64MiB)->ArgName("swap")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Memcpy_64MiBIntoDoubles(benchmark::State& state) {
  const std::string& response = BlockResponse();
  // The same header is built again only to learn its length, so `data` points at the first payload
  // byte and memcpy moves exactly the bytes the reads convert.
  const char* data = response.data() + kd::DefiniteBlockHeader(static_cast<std::int64_t>(kBlockBytes)).size();
  std::vector<double> values(kBlockDoubles);
  for (auto _ : state) {
    std::memcpy(values.data(), data, kBlockBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlockBytes));
}
BENCHMARK(BM_Memcpy_64MiBIntoDoubles)->Unit(benchmark::kMillisecond);

}  // namespace

// Its own main instead of BENCHMARK_MAIN, so the environment is set before any benchmark runs.
int main(int argc, char** argv) {
  // Reports, were any made, would look for the driver's ProgID.
  setenv("KELDARION_REGISTRY", "/nonexistent/keldarion-bench/registry", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
