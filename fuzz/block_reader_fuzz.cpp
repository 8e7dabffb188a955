// Fuzz target for the IEEE 488.2 block readers: the session's typed block
// reads and the «%b» and "%y" read items over a fuzzed response. The input
// is a settings byte (read buffer size in the low four bits; swap flag,
// seek-to-block and flush-read in the next three; the read terminator
// "\r\n" instead of "\n" in the last), a count byte (maxCount of the typed
// reads, the "#" count of the items), a reader byte (a format item with
// bit 7, else a typed read; END in an empty device read after the last
// byte with bit 6; the caller writes its next query after the read with
// bit 5; the reader in the low bits), the density and the seed of the
// device's cuts (see CutsOf), and the response. Every read must
// end with a status, write no element past the caller's array (heap blocks
// of exactly maxCount elements), grow a new array only as its data arrives
// whatever a header claims, and never read past the response's END. The
// device then serves a second response. The response, read in pieces of
// the buffer's size and cut where the fuzzer says, must read as one whole
// device read of it does: the same statuses, elements and counts, and the
// same bytes left, the second response whole at their end. And where the
// device cuts the response, it stops at the first cut once more, in the way
// the seed of the cuts picks (see StopOf): the reader's next query then goes
// out within the time-out, once, and nothing of the stopped response is
// read after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fmtio/block_items.h"
#include "fmtio/format_engine.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_session.h"
#include "platform/safearray_holder.h"
#include "support/fmtio_fuzz.h"

namespace {

using kd_fuzz::Check;

class QuietPoller final : public kd::IInstrErrorPoller {
 public:
  HRESULT PollInstrumentStatus() override { return S_OK; }
};

// A session whose raw transport is the one-response device.
class OneResponseSession final : public kd::CIoSession {
 public:
  OneResponseSession(std::string_view response, std::string_view next, std::vector<std::size_t> cuts,
                     bool endInEmptyRead)
      : device(response, next, std::move(cuts), endInEmptyRead) {}

  using kd::CIoSession::Buffer;

  HRESULT Read(BYTE* buffer, LONG count, LONG* read, LONG timeout) override {
    return device.Read(buffer, count, read, timeout);
  }
  HRESULT ReadBstr(BSTR* text, LONG count, LONG timeout) override { return device.ReadBstr(text, count, timeout); }
  HRESULT Write(const BYTE* buffer, LONG count, LONG* written, LONG timeout) override {
    return device.Write(buffer, count, written, timeout);
  }
  HRESULT SetTermCharEnabled(bool enabled) override { return device.SetTermCharEnabled(enabled); }
  HRESULT GetTermCharEnabled(bool* enabled) override { return device.GetTermCharEnabled(enabled); }
  HRESULT SetSendEndEnabled(bool enabled) override { return device.SetSendEndEnabled(enabled); }
  HRESULT GetSendEndEnabled(bool* enabled) override { return device.GetSendEndEnabled(enabled); }
  HRESULT ReadStatusByte(SHORT* statusByte) override {
    *statusByte = 0;
    return S_OK;
  }
  HRESULT Clear() override { return S_OK; }
  HRESULT SetTimeout(LONG) override { return S_OK; }
  HRESULT GetTimeout(LONG* milliseconds) override {
    *milliseconds = kd_fuzz::OneResponseDevice::kSessionTimeout;
    return S_OK;
  }

  kd_fuzz::OneResponseDevice device;
};

bool IsReadStatus(HRESULT status) { return status == S_OK || status == kd::S_IO_MORE_DATA || FAILED(status); }

template <class T>
HRESULT TypedRead(OneResponseSession& session, LONG maxCount, bool seek, bool flush,
                  HRESULT (kd::CIoSession::*read)(T*, LONG, LONG*, bool, bool, LONG), std::string& targets) {
  // Exactly maxCount elements, so a write past them shows.
  std::unique_ptr<T[]> values(new T[static_cast<std::size_t>(maxCount)]());
  LONG count = -1;
  const HRESULT status = (session.*read)(values.get(), maxCount, &count, seek, flush, kd::kKeepSessionTimeout);
  if (SUCCEEDED(status)) Check(count >= 0 && count <= maxCount);
  targets = std::to_string(count) + ":" +
            std::string(reinterpret_cast<const char*>(values.get()), static_cast<std::size_t>(maxCount) * sizeof(T));
  return status;
}

HRESULT ItemRead(kd::CInstrBuffer& buffer, kd::IEnumFormatter& enums, LONG count, int which, std::string& targets) {
  static const char* const kFormats[] = {"%#b", "%#hb", "%#Zb", "%$Sb", "%$Slb", "%*b", "%*#b", "%#y", "%$Shy"};
  const char* format = kFormats[static_cast<std::size_t>(which) % std::size(kFormats)];
  const std::string_view text(format);
  LONG hashValue = count;
  SafeArrayHolder array;
  const char size = text[text.size() - 2];
  const std::size_t elementSize = size == 'h' ? 2 : size == 'Z' ? 8 : size == 'l' ? 4 : 1;
  // Exactly `count` elements, so a write past them shows.
  const std::size_t bytes = static_cast<std::size_t>(count) * elementSize;
  std::unique_ptr<BYTE[]> elements(new BYTE[bytes]());
  std::vector<kd::IoArg> args;
  if (text.find('#') != std::string_view::npos) args.emplace_back(&hashValue);
  if (text.find("$S") != std::string_view::npos) {
    args.emplace_back(array.ReleaseAndGetAddressOf());
  } else if (text.find('*') == std::string_view::npos) {
    // The target's kind by the element size letter.
    if (size == 'h') {
      args.emplace_back(reinterpret_cast<SHORT*>(elements.get()));
    } else if (size == 'Z') {
      args.emplace_back(reinterpret_cast<double*>(elements.get()));
    } else {
      args.emplace_back(elements.get());
    }
  }
  kd::IoArgCursor cursor(args);
  const HRESULT status = kd::ScanfCore(&buffer, &enums, format, &cursor);
  if (SUCCEEDED(status) && text.find('#') != std::string_view::npos && text.find('*') == std::string_view::npos) {
    Check(hashValue >= 0 && hashValue <= count);
  }
  targets = std::to_string(hashValue) + ":" + std::string(reinterpret_cast<const char*>(elements.get()), bytes) + ":" +
            kd_fuzz::ArrayContents(array.Get());
  return status;
}

struct Settings {
  LONG bufferSize;
  bool swap;
  bool seek;
  bool flush;
  std::string_view terminator;
  LONG count;
  bool item;
  bool endInEmptyRead;
  bool writeAfter;
  int which;
};

// Two typed block reads in a row: the second may go on into the next
// response.
bool ReadsTwoBlocks(const Settings& settings) { return !settings.item && settings.which % 5 == 4; }

// The next query, when the settings ask for it, then what is left. A write
// ends the response before it, once a read has reached it: nothing of it
// is left for later reads.
template <class Write>
std::string WriteNextQueryThenRest(const Settings& settings, kd::IIoBuffer& buffer, kd_fuzz::OneResponseDevice& device,
                                   Write write) {
  const bool writes = settings.writeAfter && !ReadsTwoBlocks(settings);
  const bool started = device.FirstStarted();
  if (writes) {
    Check(write() == S_OK);
    Check(device.readsPastEnd == 0);
  }
  std::string rest = kd_fuzz::RawRest(buffer, device);
  Check(!writes || !started || rest == std::string(kd_fuzz::kNextResponse) + "|");
  return rest;
}

// The reader that `settings` name over the response cut at `cuts`, then
// what is left; or, with a `stop` at the first cut, the write after it.
kd_fuzz::ReadOutcome ReadCut(const Settings& settings, std::string_view response, std::vector<std::size_t> cuts,
                             kd_fuzz::OneResponseDevice::Stop stop = kd_fuzz::OneResponseDevice::Stop::None) {
  const std::size_t stopAt = cuts.empty() ? 0 : cuts.front();
  kd_fuzz::NoCalls calls;
  kd::CKeldarionErrorReporter reporter(CLSID_Keldarion, &calls);
  kd_fuzz::SmallEnums enums;
  kd_fuzz::ReadOutcome outcome;
  std::string targets;
  if (settings.item) {
    // A format item on the buffer alone.
    kd_fuzz::OneResponseDevice device(response, kd_fuzz::kNextResponse, std::move(cuts), settings.endInEmptyRead);
    // Without a session the wait for a rest is the bound.
    device.StopAt(stopAt, stop, kd::kRestWaitBound * 3 / 2);
    kd::CInstrBuffer buffer(device, reporter, settings.terminator, "\n");
    buffer.SetClock([&device] { return device.now; });
    Check(buffer.SetBufferSize(kd::kIoReadBuffer, settings.bufferSize) == S_OK);
    buffer.SetSwapBytes(settings.swap);
    const HRESULT status = ItemRead(buffer, enums, settings.count, settings.which, targets);
    Check(IsReadStatus(status));
    Check(device.readsPastEnd == 0);
    outcome.statuses.push_back(status);
    outcome.targets.push_back(targets);
    const auto write = [&] { return buffer.WriteText("Q?", nullptr, true); };
    if (stop != kd_fuzz::OneResponseDevice::Stop::None) {
      kd_fuzz::CheckWriteAfterStop(buffer, device, kd::kRestWaitBound, write);
      return outcome;
    }
    outcome.rest = WriteNextQueryThenRest(settings, buffer, device, write);
    return outcome;
  }

  OneResponseSession session(response, kd_fuzz::kNextResponse, std::move(cuts), settings.endInEmptyRead);
  QuietPoller poller;
  Check(session.Open(u"FUZZ::INSTR", &poller, &reporter, &enums) == S_OK);
  session.device.StopAt(stopAt, stop, kd_fuzz::OneResponseDevice::kSessionTimeout * 3 / 2);
  session.Buffer()->SetClock([&session] { return session.device.now; });
  Check(session.SetBufferSize(kd::kIoReadBuffer, settings.bufferSize) == S_OK);
  session.SetReadTerminator(kd::AnsiToWide(settings.terminator));
  session.SetSwapBytes(settings.swap);
  const LONG count = settings.count;
  HRESULT status = S_OK;
  switch (settings.which % 5) {
    case 0:
      status = TypedRead<BYTE>(session, count, settings.seek, settings.flush, &kd::CIoSession::ReadIEEEBlockUI1, targets);
      break;
    case 1:
      status = TypedRead<SHORT>(session, count, settings.seek, settings.flush, &kd::CIoSession::ReadIEEEBlockI2, targets);
      break;
    case 2:
      status = TypedRead<double>(session, count, settings.seek, settings.flush, &kd::CIoSession::ReadIEEEBlockR8Checked,
                                 targets);
      break;
    case 3: {
      SafeArrayHolder array;
      const LONG codes[] = {kd::kIoElementUI1, kd::kIoElementI2, kd::kIoElementI4, kd::kIoElementR4, kd::kIoElementR8};
      status = session.ReadIEEEBlockSafeArray(array.ReleaseAndGetAddressOf(), codes[count % 5], settings.seek,
                                              settings.flush, kd::kKeepSessionTimeout);
      targets = kd_fuzz::ArrayContents(array.Get());
      break;
    }
    default: {
      // Two blocks in a row: the second starts where the first stopped, or
      // in the next response when the first one ended.
      LONG values[2] = {};
      status = session.ReadIEEEBlockI4(&values[0], 1, nullptr, settings.seek, settings.flush, kd::kKeepSessionTimeout);
      Check(IsReadStatus(status));
      Check(session.device.readsPastEnd == 0);
      outcome.statuses.push_back(status);
      outcome.targets.emplace_back();
      session.device.AllowNext();
      status = session.ReadIEEEBlockI4(&values[1], 1, nullptr, true, settings.flush, kd::kKeepSessionTimeout);
      targets.assign(reinterpret_cast<const char*>(values), sizeof values);
      break;
    }
  }
  Check(IsReadStatus(status));
  Check(session.device.readsPastEnd == 0);
  outcome.statuses.push_back(status);
  outcome.targets.push_back(targets);
  const auto write = [&] { return session.WriteStringCstr(u"Q?", true, kd::kKeepSessionTimeout); };
  if (stop != kd_fuzz::OneResponseDevice::Stop::None) {
    kd_fuzz::CheckWriteAfterStop(*session.Buffer(), session.device, kd_fuzz::OneResponseDevice::kSessionTimeout, write);
    return outcome;
  }
  outcome.rest = WriteNextQueryThenRest(settings, *session.Buffer(), session.device, write);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KELDARION_REGISTRY", "/nonexistent/keldarion-fuzz/registry", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  Settings settings{};
  settings.bufferSize = (data[0] & 0x0F) + 1;
  settings.swap = (data[0] & 0x10) != 0;
  settings.seek = (data[0] & 0x20) != 0;
  settings.flush = (data[0] & 0x40) != 0;
  settings.terminator = (data[0] & 0x80) != 0 ? "\r\n" : "\n";
  settings.count = data[1];
  settings.item = (data[2] & 0x80) != 0;
  settings.endInEmptyRead = (data[2] & 0x40) != 0;
  settings.writeAfter = (data[2] & 0x20) != 0;
  settings.which = data[2] & 0x1F;
  const std::string_view response(reinterpret_cast<const char*>(data) + 5, size - 5);

  const std::vector<std::size_t> cuts = kd_fuzz::CutsOf(data[3], data[4], response.size());
  const kd_fuzz::ReadOutcome cut = ReadCut(settings, response, cuts);
  Settings whole = settings;
  whole.bufferSize = static_cast<LONG>(response.size()) + 16;
  whole.endInEmptyRead = false;
  // Only the second of two blocks in a row may go on into the next response.
  kd_fuzz::CheckReadsAsWhole(cut, ReadCut(whole, response, {}), !ReadsTwoBlocks(settings));
  if (!cuts.empty()) ReadCut(settings, response, cuts, kd_fuzz::StopOf(data[4]));
  return 0;
}
