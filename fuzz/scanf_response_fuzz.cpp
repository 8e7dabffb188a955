// Fuzz target for the read engine over a fuzzed response. The input is a
// settings byte (read buffer size in the low four bits; the read terminator
// "\r\n" instead of "\n" with bit 4; END in an empty device read after the
// last byte with bit 5; in bits 6 and 7 what the caller does after the
// scan: scan again, read the rest with ReadBytes while told more data,
// write its next query and scan, or write it and ReadBytes), the value of
// every "#" int, the density and the seed of the device's cuts (see
// CutsOf), a read format up to the first NUL, and the response the device
// then serves. Every scan must end with a status, write no target past its
// size (the targets are heap blocks of exactly the size the format allows),
// and never read past the response's END. And the response, read in pieces
// of the buffer's size and cut where the fuzzer says, must read as one
// whole device read of it does: the same statuses, targets and bytes left;
// reading the rest stops at the response's end, and after a write the next
// read starts with the next response. And where the device cuts the
// response, it stops at the first cut once more, in the way the seed of the
// cuts picks (see StopOf): after the scan, the next query then goes out
// within the time-out, once, and nothing of the stopped response is read
// after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fmtio/format_engine.h"
#include "fmtio/format_grammar.h"
#include "fmtio/instr_buffer.h"
#include "support/fmtio_fuzz.h"

namespace {

using kd_fuzz::Check;

struct Scan {
  HRESULT status;
  std::string targets;
};

Scan RunScan(kd::CInstrBuffer& buffer, kd::IEnumFormatter& enums, const std::string& format, LONG hashValue) {
  std::vector<kd::FormatToken> tokens;
  if (FAILED(kd::TokenizeReadFormat(format, tokens))) return {E_UNEXPECTED, {}};
  kd_fuzz::ArgumentStore store;
  for (const kd::FormatToken& token : tokens) {
    kd_fuzz::AddReadTargets(token, std::string_view(format).substr(token.start, token.length), store, hashValue);
  }
  kd::IoArgCursor cursor(store.args);
  const HRESULT status = kd::ScanfCore(&buffer, &enums, format.c_str(), &cursor);
  return {status, store.Snapshot()};
}

// What the caller does after the first scan.
enum class Then { ScanAgain, ReadRestOnMoreData, WriteThenScan, WriteThenReadBytes };

// The format over the response, then what the caller does next (a second
// scan starts where the first one stopped, and may go on into the next
// response), then what is left.
kd_fuzz::ReadOutcome ReadCut(std::string_view format, LONG hashValue, std::string_view terminator,
                             std::string_view response, LONG bufferSize, std::vector<std::size_t> cuts,
                             bool endInEmptyRead, Then then,
                             kd_fuzz::OneResponseDevice::Stop stop = kd_fuzz::OneResponseDevice::Stop::None) {
  const std::size_t stopAt = cuts.empty() ? 0 : cuts.front();
  kd_fuzz::OneResponseDevice device(response, kd_fuzz::kNextResponse, std::move(cuts), endInEmptyRead);
  // Without a session the wait for a rest is the bound.
  device.StopAt(stopAt, stop, kd::kRestWaitBound * 3 / 2);
  kd_fuzz::NoCalls calls;
  kd::CKeldarionErrorReporter reporter(CLSID_Keldarion, &calls);
  kd_fuzz::SmallEnums enums;
  kd::CInstrBuffer buffer(device, reporter, terminator, "\n");
  buffer.SetClock([&device] { return device.now; });
  Check(buffer.SetBufferSize(kd::kIoReadBuffer, bufferSize) == S_OK);

  kd_fuzz::ReadOutcome outcome;
  const std::string text(format);
  const auto scan = [&] {
    const Scan result = RunScan(buffer, enums, text, hashValue);
    // Only the two statuses of a scan that went well are successes.
    Check(result.status == S_OK || result.status == kd::S_IO_MORE_DATA || FAILED(result.status));
    outcome.statuses.push_back(result.status);
    outcome.targets.push_back(result.targets);
  };
  // ReadBytes while told more data (or once), and what they gave.
  const auto readBytes = [&](bool whileMoreData) {
    std::string bytes;
    HRESULT status = kd::S_IO_MORE_DATA;
    for (int reads = 0; reads < 1000 && status == kd::S_IO_MORE_DATA; ++reads) {
      BYTE piece[64];
      LONG got = 0;
      status = buffer.ReadBytes(piece, sizeof piece, &got, false);
      Check(status == S_OK || status == kd::S_IO_MORE_DATA || FAILED(status));
      if (SUCCEEDED(status)) bytes.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
      if (!whileMoreData) break;
    }
    outcome.statuses.push_back(status);
    outcome.targets.push_back(bytes);
  };
  scan();
  Check(device.readsPastEnd == 0);
  if (stop != kd_fuzz::OneResponseDevice::Stop::None) {
    kd_fuzz::CheckWriteAfterStop(buffer, device, kd::kRestWaitBound,
                                 [&] { return buffer.WriteText("Q?", nullptr, true); });
    return outcome;
  }
  switch (then) {
    case Then::ScanAgain:
      device.AllowNext();
      scan();
      break;
    case Then::ReadRestOnMoreData:
      if (outcome.statuses[0] == kd::S_IO_MORE_DATA) {
        readBytes(true);
      } else {
        outcome.statuses.push_back(S_OK);
        outcome.targets.emplace_back();
      }
      // The rest of a response is no read of the next one.
      Check(device.readsPastEnd == 0);
      break;
    case Then::WriteThenScan:
    case Then::WriteThenReadBytes:
      Check(buffer.WriteText("Q?", nullptr, true) == S_OK);
      Check(device.readsPastEnd == 0);
      if (then == Then::WriteThenScan) {
        scan();
      } else {
        readBytes(false);
      }
      break;
  }
  outcome.rest = kd_fuzz::RawRest(buffer, device);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KELDARION_REGISTRY", "/nonexistent/keldarion-fuzz/registry", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const LONG bufferSize = (data[0] & 0x0F) + 1;
  const std::string_view terminator = (data[0] & 0x10) != 0 ? "\r\n" : "\n";
  const bool endInEmptyRead = (data[0] & 0x20) != 0;
  const auto then = static_cast<Then>(data[0] >> 6);
  const LONG hashValue = static_cast<signed char>(data[1]);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::size_t nul = std::min(rest.find('\0'), rest.size());
  const std::string_view format = rest.substr(0, nul);
  const std::string_view response = nul < rest.size() ? rest.substr(nul + 1) : std::string_view();
  if (kd_fuzz::LargestNumber(format) > 4096) return 0;

  const std::vector<std::size_t> cuts = kd_fuzz::CutsOf(data[2], data[3], response.size());
  const kd_fuzz::ReadOutcome cut =
      ReadCut(format, hashValue, terminator, response, bufferSize, cuts, endInEmptyRead, then);
  const kd_fuzz::ReadOutcome whole =
      ReadCut(format, hashValue, terminator, response, static_cast<LONG>(response.size()) + 16, {}, false, then);
  kd_fuzz::CheckReadsAsWhole(cut, whole, then == Then::ReadRestOnMoreData);
  if (!cuts.empty()) {
    ReadCut(format, hashValue, terminator, response, bufferSize, cuts, endInEmptyRead, then, kd_fuzz::StopOf(data[3]));
  }
  return 0;
}
