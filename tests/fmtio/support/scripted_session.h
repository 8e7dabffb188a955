// A CIoSession over a scripted transport of the tests' own: the device
// serves scripted responses piece by piece (S_OK for END when a response is
// used up, the more-data status while it goes on; a read with nothing to
// serve fails as a time-out would), ends a read early where a response is
// cut as a transport's packets would, may send END in an empty read after
// a response's last byte, keeps a log
// of every write with its send-END state, logs time-out changes and device
// reads, and fails on request. It keeps its own clock: a read that waits
// for nothing takes its time-out, a read that brings bytes a millisecond
// (or as long as a test says);
// the buffer measures its waits by it. A response may stop part-way and
// pause, stream without END, or announce more data with no byte, until a
// message comes; the device may answer messages and refuse writes.
// Together with a real error reporter whose publications the tests read
// back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_context.h"
#include "core/enum_formatter.h"
#include "core/error_reporter.h"
#include "fmtio/io_session.h"
#include "keldarion_ids.h"
#include "platform/windows.h"
#include "tests/support/temp_registry.h"

namespace fmtio_test {

// The thread's error information, taken (so cleared).
struct Published {
  bool present = false;
  std::u16string description;
};

inline Published TakePublished() {
  Published published;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return published;
  published.present = true;
  BSTR text = nullptr;
  info->GetDescription(&text);
  if (text) published.description.assign(text, SysStringLen(text));
  SysFreeString(text);
  return published;
}

inline std::u16string Wide(std::string_view text) { return kd::AnsiToWide(text); }

class NoCalls final : public kd::ICallContextProvider {
 public:
  HRESULT GetCallContext(const kd::CCallContext** context) override {
    if (context) *context = nullptr;
    return E_FAIL;
  }
};

class CountingPoller final : public kd::IInstrErrorPoller {
 public:
  HRESULT PollInstrumentStatus() override {
    ++polls;
    return status;
  }
  int polls = 0;
  HRESULT status = S_OK;
};

class NoEnums final : public kd::IEnumFormatter {
 public:
  HRESULT FormatEnumValue(std::u16string_view, LONG, std::u16string&) override { return E_NOTIMPL; }
  HRESULT ParseEnumName(std::u16string_view, std::u16string_view, LONG&) override { return E_NOTIMPL; }
  LONG GetMaxEnumNameLength(std::u16string_view) override { return 0; }
};

// What the device got in one write.
struct WriteRecord {
  std::string bytes;
  bool sendEnd;
};

class ScriptedSession final : public kd::CIoSession {
 public:
  // A device failure that no other path returns.
  static constexpr HRESULT kDeviceFailure = KD_HR(0x80040F01);

  // The open session's buffer, to lower its new-array limit.
  using kd::CIoSession::Buffer;

  // Where a message's END comes: with its last byte, or alone in the
  // device read after it (USBTMC, VXI-11 and HiSLIP transports may send it
  // so).
  enum class EndComes { WithLastByte, InEmptyRead };

  // One message that the instrument sends, ended with END. A device read
  // also ends at each offset of `cuts` (ascending), with the more-data
  // status, whatever it asked for.
  void Respond(std::string_view bytes, std::vector<std::size_t> cuts = {},
               EndComes end = EndComes::WithLastByte) {
    script_.push_back({std::string(bytes), std::move(cuts), 0, end});
  }
  std::size_t PendingResponses() const { return script_.size(); }

  // What the instrument does with the unread rest of a response when a
  // message reaches it: keeps it for reading, or discards it.
  enum class AtMessage { Keeps, Discards };
  // The last response given stops after `at` bytes: it pauses for
  // `milliseconds` (kForever: the rest never comes) and then goes on.
  static constexpr std::int64_t kForever = -1;
  void PauseAt(std::size_t at, std::int64_t milliseconds, AtMessage atMessage) {
    Hold(at, Stop::Pause, atMessage).pauseFor = milliseconds;
  }
  // The last response given streams "1,2,3,..." (or `text` over and over)
  // after `at` bytes, with the more-data status and never END, until a
  // message comes; then its rest follows with END (Keeps) or it ends there
  // (Discards).
  void StreamAt(std::size_t at, AtMessage atMessage, std::string_view text = {}) {
    Hold(at, Stop::Stream, atMessage).streamText = text.empty() ? Numbers() : std::string(text);
  }
  // After `at` bytes of the last response given, every read says more data
  // and brings no byte, until a message comes; the rest is then dropped.
  void NoByteAt(std::size_t at) { Hold(at, Stop::NoByte, AtMessage::Discards); }
  // The instrument answers `message` (its bytes with END) with `response`.
  void Answer(std::string_view message, std::string_view response) {
    answers_[std::string(message)] = std::string(response);
  }
  // The messages the device received whole: the bytes of each write up to
  // and with one that went with END.
  const std::vector<std::string>& Messages() const { return messages_; }
  // Forgets the responses, answers and messages, as a device switched off
  // and on.
  void ClearScript() {
    script_.clear();
    answers_.clear();
    messages_.clear();
    pending_.clear();
  }

  // Opens, and has the buffer measure its waits by the device's clock.
  HRESULT Open(std::u16string_view resourceDescriptor, kd::IInstrErrorPoller* poller, kd::IErrorReporter* reporter,
               kd::IEnumFormatter* formatter) override {
    const HRESULT status = CIoSession::Open(resourceDescriptor, poller, reporter, formatter);
    if (Buffer()) Buffer()->SetClock([this] { return now; });
    return status;
  }

  // ---- the device ----
  HRESULT Read(BYTE* buffer, LONG count, LONG* read, LONG timeout) override {
    ++deviceReads;
    if (onRead) onRead();
    readCounts.push_back(count);
    readTimeouts.push_back(timeout);
    if (FailNow(failReadsAfter)) return kDeviceFailure;
    if (overclaim != 0) {
      *read = count + overclaim;
      return S_OK;
    }
    std::string piece;
    const HRESULT status = Serve(count, timeout, piece);
    if (FAILED(status)) return status;
    std::copy(piece.begin(), piece.end(), buffer);
    *read = static_cast<LONG>(piece.size());
    return status;
  }

  HRESULT ReadBstr(BSTR* text, LONG count, LONG timeout) override {
    ++drainReads;
    std::string piece;
    const HRESULT status = Serve(count, timeout, piece);
    if (FAILED(status)) return status;
    *text = SysAllocStringByteLen(piece.data(), static_cast<UINT>(piece.size()));
    return status;
  }

  HRESULT Write(const BYTE* buffer, LONG count, LONG* written, LONG /*timeout*/) override {
    if (FailNow(failWritesAfter)) return kDeviceFailure;
    if (refuseWrites > 0) {
      --refuseWrites;
      return kDeviceFailure;
    }
    ++now;
    const std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    writes.push_back({bytes, sendEndEnabled});
    *written = shortWriteBy > 0 ? count - shortWriteBy : count;
    Receive(bytes);
    return S_OK;
  }

  HRESULT SetTermCharEnabled(bool enabled) override {
    termCharEnabled = enabled;
    ++termCharChanges;
    return S_OK;
  }
  HRESULT GetTermCharEnabled(bool* enabled) override {
    *enabled = termCharEnabled;
    return S_OK;
  }
  HRESULT SetSendEndEnabled(bool enabled) override {
    sendEndEnabled = enabled;
    return S_OK;
  }
  HRESULT GetSendEndEnabled(bool* enabled) override {
    *enabled = sendEndEnabled;
    return S_OK;
  }

  HRESULT SetTimeout(LONG milliseconds) override {
    timeoutLog.push_back(milliseconds);
    timeout = milliseconds;
    return S_OK;
  }
  HRESULT GetTimeout(LONG* milliseconds) override {
    ++timeoutQueries;
    if (getTimeoutFails) return kDeviceFailure;
    *milliseconds = timeout;
    return S_OK;
  }
  HRESULT ReadStatusByte(SHORT* statusByte) override {
    *statusByte = 0;
    return S_OK;
  }
  HRESULT Clear() override { return S_OK; }

  // ---- what the tests look at and steer ----
  int deviceReads = 0;
  int drainReads = 0;
  std::vector<LONG> readCounts;
  std::vector<LONG> readTimeouts;
  std::vector<WriteRecord> writes;
  bool sendEndEnabled = true;
  bool termCharEnabled = true;
  int termCharChanges = 0;
  LONG timeout = 2000;
  int timeoutQueries = 0;
  std::vector<LONG> timeoutLog;
  bool getTimeoutFails = false;
  // The device fails every read (write) once this many more have been made;
  // -1: never.
  int failReadsAfter = -1;
  int failWritesAfter = -1;
  // The device claims this many bytes more than it was asked for.
  LONG overclaim = 0;
  // Called at each device read, before it is served.
  std::function<void()> onRead;
  LONG shortWriteBy = 0;
  // A streaming instrument: only this many bytes are ready, and a read of
  // more waits for the rest and times out. -1: every byte is ready.
  LONG ready = -1;
  // The device's clock, in milliseconds, and how long a read that brings
  // bytes of a response takes.
  std::int64_t now = 0;
  std::int64_t readTakes = 1;
  // The next this many writes are refused, as a time-out would refuse them.
  int refuseWrites = 0;
  // A read waited without a time-out for bytes that never come: a real
  // device would hang there.
  bool waitedForever = false;
  // A stream or a run of empty reads went on past any bound: the code
  // read on without end (the device then failed its reads).
  bool ranAway = false;

 private:
  static bool FailNow(int& after) {
    if (after < 0) return false;
    if (after == 0) return true;
    --after;
    return false;
  }

  // How a response stops part-way.
  enum class Stop { None, Pause, Stream, NoByte };

  struct Message {
    std::string bytes;
    std::vector<std::size_t> cuts;
    std::size_t served;
    EndComes end;
    Stop stop = Stop::None;
    std::size_t stopAt = 0;
    AtMessage atMessage = AtMessage::Keeps;
    std::int64_t pauseFor = 0;
    std::int64_t pausedSince = -1;
    std::string streamText = {};
    std::size_t streamed = 0;
    long heldReads = 0;
  };

  // Reads served from a stream or empty before the device gives up.
  static constexpr long kRunaway = 20000;
  // A streamed read's cost in time, in milliseconds.
  static constexpr std::int64_t kStreamRead = 20;

  static const std::string& Numbers() {
    static const std::string numbers = [] {
      std::string text;
      for (int n = 1; text.size() < 8192; ++n) text += std::to_string(n) + ",";
      return text;
    }();
    return numbers;
  }

  Message& Hold(std::size_t at, Stop stop, AtMessage atMessage) {
    Message& last = script_.back();
    last.stop = stop;
    last.stopAt = at;
    last.atMessage = atMessage;
    return last;
  }

  // A read's wait for bytes that do not come: its time-out (-2 the
  // session's), or for ever (-1).
  HRESULT WaitInVain(LONG timeoutArgument) {
    const LONG wait = timeoutArgument >= -1 ? timeoutArgument : timeout;
    if (wait < 0) {
      waitedForever = true;
      now += std::int64_t{1} << 40;
    } else {
      now += wait;
    }
    return kDeviceFailure;
  }

  // What a stop part-way gives this read: kd::S_IO_MORE_DATA with `piece`,
  // a failure, or S_OK when the response goes on.
  HRESULT ServeStop(Message& front, LONG count, LONG timeoutArgument, std::string& piece) {
    if (front.stop != Stop::Pause && ++front.heldReads > kRunaway) {
      ranAway = true;
      return kDeviceFailure;
    }
    switch (front.stop) {
      case Stop::Pause: {
        if (front.pausedSince < 0) front.pausedSince = now;
        const LONG wait = timeoutArgument >= -1 ? timeoutArgument : timeout;
        const std::int64_t ends = front.pausedSince + front.pauseFor;
        if (front.pauseFor == kForever || (wait >= 0 && now + wait < ends)) return WaitInVain(timeoutArgument);
        now = std::max(now, ends);
        front.stop = Stop::None;
        return S_OK;
      }
      case Stop::Stream: {
        now += kStreamRead;
        const std::string& text = front.streamText;
        for (auto left = static_cast<std::size_t>(count); left > 0;) {
          const std::size_t n = std::min(left, text.size() - front.streamed);
          piece.append(text, front.streamed, n);
          front.streamed = (front.streamed + n) % text.size();
          left -= n;
        }
        return kd::S_IO_MORE_DATA;
      }
      default:
        ++now;
        return kd::S_IO_MORE_DATA;
    }
  }

  HRESULT Serve(LONG count, LONG timeoutArgument, std::string& piece) {
    // An instrument that has nothing to say makes the transport time out.
    if (script_.empty()) return WaitInVain(timeoutArgument);
    if (ready >= 0 && count > ready) return WaitInVain(timeoutArgument);
    Message& front = script_.front();
    if (front.stop != Stop::None && front.served == front.stopAt) {
      const HRESULT stopped = ServeStop(front, count, timeoutArgument, piece);
      if (stopped != S_OK) return stopped;
    }
    now += readTakes;
    auto n = std::min(front.bytes.size() - front.served, static_cast<std::size_t>(count));
    if (front.stop != Stop::None) n = std::min(n, front.stopAt - front.served);
    for (const std::size_t cut : front.cuts) {
      if (cut > front.served) {
        n = std::min(n, cut - front.served);
        break;
      }
    }
    piece = front.bytes.substr(front.served, n);
    front.served += n;
    if (ready >= 0) ready -= static_cast<LONG>(n);
    if (front.served < front.bytes.size()) return kd::S_IO_MORE_DATA;
    if (front.end == EndComes::InEmptyRead && n > 0) return kd::S_IO_MORE_DATA;
    script_.pop_front();
    return S_OK;
  }

  // A write reached the instrument: a response it has begun to send and
  // stopped part-way goes on or is dropped, as it says; a whole message it
  // knows is answered.
  void Receive(const std::string& bytes) {
    if (!script_.empty()) {
      Message& front = script_.front();
      if (front.served > 0 && front.atMessage == AtMessage::Discards) {
        script_.pop_front();
      } else if (front.stop == Stop::Stream && front.served == front.stopAt) {
        front.stop = Stop::None;
      }
    }
    pending_ += bytes;
    if (!sendEndEnabled) return;
    messages_.push_back(pending_);
    const auto answer = answers_.find(pending_);
    if (answer != answers_.end()) Respond(answer->second);
    pending_.clear();
  }

  std::deque<Message> script_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> messages_;
  std::string pending_;
};

// The pieces every test needs: a registry, a reporter and an open session.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(OpenSession(), S_OK);
  }
  void TearDown() override { SetErrorInfo(0, nullptr); }

  HRESULT OpenSession() { return session.Open(u"TEST::INSTR", &poller, &reporter, &enums); }

  // The only writes the device got, as text.
  std::vector<std::string> WrittenTexts() const {
    std::vector<std::string> texts;
    for (const WriteRecord& write : session.writes) texts.push_back(write.bytes);
    return texts;
  }

  // Reports read the registry for the driver's ProgID: give them a scratch one.
  kd_test::TempRegistry registry{"fmtio-test"};
  NoCalls calls;
  kd::CKeldarionErrorReporter reporter{CLSID_Keldarion, &calls};
  CountingPoller poller;
  NoEnums enums;
  ScriptedSession session;
};

// The HRESULTs of the driver's messages that these tests meet.
inline constexpr HRESULT kInvalidValue = KD_HR(0x80047010);
inline constexpr HRESULT kNotInitialized = KD_HR(0x8004701D);
inline constexpr HRESULT kOutOfMemory = KD_HR(0x80047056);
inline constexpr HRESULT kNullPointer = KD_HR(0x80047058);
inline constexpr HRESULT kIoGeneral = KD_HR(0x80044214);
inline constexpr HRESULT kUnexpectedResponse = KD_HR(0x80047059);

// The time-out argument that leaves the session's own.
inline constexpr LONG kKeep = kd::kKeepSessionTimeout;

}  // namespace fmtio_test
