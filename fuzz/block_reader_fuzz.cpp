// Fuzz target for the IEEE 488.2 block readers: the session's typed block
// reads and the «%b» and "%y" read items over a fuzzed response. The input
// is a settings byte (read buffer size in the low four bits; swap flag,
// seek-to-block and flush-read in the next three), a count byte (maxCount
// of the typed reads, the "#" count of the items), a reader byte, and the
// response. Every read must end with a status, write no element past the
// caller's array (heap blocks of exactly maxCount elements), grow a new
// array only as its data arrives whatever a header claims, and never read
// past the response's END. The device then serves a second response, which
// must arrive whole: at once after a flushed typed read that met the first
// one's END, else after the rest of the first one was dropped.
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
  OneResponseSession(std::string_view response, std::string_view next) : device(response, next) {}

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
    *milliseconds = 1000;
    return S_OK;
  }

  kd_fuzz::OneResponseDevice device;
};

bool IsReadStatus(HRESULT status) { return status == S_OK || status == kd::S_IO_MORE_DATA || FAILED(status); }

constexpr std::string_view kNext = "NEXT\n";

// The second response, read raw (binary reads take what is buffered first,
// so nothing of the first response may be left): it must be whole.
void CheckNextArrivesWhole(kd::IIoBuffer& buffer, kd_fuzz::OneResponseDevice& device, bool dropRestFirst) {
  if (dropRestFirst) {
    // A read may not have begun the first response at all.
    while (!device.FirstEnded()) {
      BYTE piece[64];
      Check(SUCCEEDED(buffer.ReadBytes(piece, sizeof piece, nullptr, false)));
    }
    Check(SUCCEEDED(buffer.FlushRead()));
  }
  device.AllowNext();
  std::string next;
  HRESULT status = kd::S_IO_MORE_DATA;
  while (status == kd::S_IO_MORE_DATA && next.size() <= kNext.size()) {
    BYTE piece[8] = {};
    LONG got = 0;
    status = buffer.ReadDirect(piece, sizeof piece, &got, false);
    Check(SUCCEEDED(status));
    next.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
  }
  Check(next == kNext);
}

template <class T>
HRESULT TypedRead(OneResponseSession& session, LONG maxCount, bool seek, bool flush,
                  HRESULT (kd::CIoSession::*read)(T*, LONG, LONG*, bool, bool, LONG)) {
  // Exactly maxCount elements, so a write past them shows.
  std::unique_ptr<T[]> values(new T[static_cast<std::size_t>(maxCount)]);
  LONG count = -1;
  const HRESULT status = (session.*read)(values.get(), maxCount, &count, seek, flush, kd::kKeepSessionTimeout);
  if (SUCCEEDED(status)) Check(count >= 0 && count <= maxCount);
  return status;
}

HRESULT ItemRead(kd::CInstrBuffer& buffer, kd::IEnumFormatter& enums, LONG count, int which) {
  static const char* const kFormats[] = {"%#b", "%#hb", "%#Zb", "%$Sb", "%$Slb", "%*b", "%*#b", "%#y", "%$Shy"};
  const char* format = kFormats[static_cast<std::size_t>(which) % std::size(kFormats)];
  const std::string_view text(format);
  LONG hashValue = count;
  SafeArrayHolder array;
  const char size = text[text.size() - 2];
  const std::size_t elementSize = size == 'h' ? 2 : size == 'Z' ? 8 : size == 'l' ? 4 : 1;
  // Exactly `count` elements, so a write past them shows.
  std::unique_ptr<BYTE[]> elements(new BYTE[static_cast<std::size_t>(count) * elementSize]);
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
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KELDARION_REGISTRY", "/nonexistent/keldarion-fuzz/registry", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const LONG bufferSize = (data[0] & 0x0F) + 1;
  const bool swap = (data[0] & 0x10) != 0;
  const bool seek = (data[0] & 0x20) != 0;
  const bool flush = (data[0] & 0x40) != 0;
  const LONG count = data[1];
  const int which = data[2];
  const std::string_view response(reinterpret_cast<const char*>(data) + 3, size - 3);

  kd_fuzz::NoCalls calls;
  kd::CKeldarionErrorReporter reporter(CLSID_Keldarion, &calls);
  kd_fuzz::SmallEnums enums;
  if (which & 0x80) {
    // A format item on the buffer alone.
    kd_fuzz::OneResponseDevice device(response, kNext);
    kd::CInstrBuffer buffer(device, reporter, "\n", "\n");
    Check(buffer.SetBufferSize(kd::kIoReadBuffer, bufferSize) == S_OK);
    buffer.SetSwapBytes(swap);
    Check(IsReadStatus(ItemRead(buffer, enums, count, which & 0x7F)));
    Check(device.readsPastEnd == 0);
    CheckNextArrivesWhole(buffer, device, true);
    return 0;
  }

  OneResponseSession session(response, kNext);
  QuietPoller poller;
  Check(session.Open(u"FUZZ::INSTR", &poller, &reporter, &enums) == S_OK);
  Check(session.SetBufferSize(kd::kIoReadBuffer, bufferSize) == S_OK);
  session.SetSwapBytes(swap);
  HRESULT status = S_OK;
  switch (which % 5) {
    case 0:
      status = TypedRead<BYTE>(session, count, seek, flush, &kd::CIoSession::ReadIEEEBlockUI1);
      break;
    case 1:
      status = TypedRead<SHORT>(session, count, seek, flush, &kd::CIoSession::ReadIEEEBlockI2);
      break;
    case 2:
      status = TypedRead<double>(session, count, seek, flush, &kd::CIoSession::ReadIEEEBlockR8Checked);
      break;
    case 3: {
      SafeArrayHolder array;
      const LONG codes[] = {kd::kIoElementUI1, kd::kIoElementI2, kd::kIoElementI4, kd::kIoElementR4, kd::kIoElementR8};
      status = session.ReadIEEEBlockSafeArray(array.ReleaseAndGetAddressOf(), codes[count % 5], seek, flush,
                                              kd::kKeepSessionTimeout);
      break;
    }
    default: {
      // Two blocks in a row: the second starts where the first stopped.
      std::unique_ptr<LONG[]> values(new LONG[1]);
      status = session.ReadIEEEBlockI4(values.get(), 1, nullptr, seek, flush, kd::kKeepSessionTimeout);
      if (status == kd::S_IO_MORE_DATA) {
        status = session.ReadIEEEBlockI4(values.get(), 1, nullptr, true, flush, kd::kKeepSessionTimeout);
      }
      break;
    }
  }
  Check(IsReadStatus(status));
  Check(session.device.readsPastEnd == 0);
  // A flushed read drops what is left of its response once END came.
  CheckNextArrivesWhole(*session.Buffer(), session.device,
                        !(flush && SUCCEEDED(status) && session.device.FirstEnded()));
  return 0;
}
