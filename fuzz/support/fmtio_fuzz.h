// What the formatted-I/O fuzz targets share: a device that serves one
// response, in device reads cut where the fuzzer says, and notes any read
// past its END; the check that a cut response reads as one whole device
// read of it does; a small enum table; and the arguments or targets that a
// format's items take, made from its tokens so that fuzzed formats reach
// the items instead of stopping at a wrong kind.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ascii_text.h"
#include "core/enum_formatter.h"
#include "core/error_reporter.h"
#include "fmtio/format_grammar.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_args.h"
#include "fmtio/io_status.h"
#include "fmtio/low_level_io.h"
#include "keldarion_ids.h"
#include "platform/bstr.h"
#include "platform/safearray_holder.h"

namespace kd_fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Where the device cuts a response of `size` bytes: no cut for a density
// of 0, every position for 255, else the positions that the seed picks
// with that density.
inline std::vector<std::size_t> CutsOf(std::uint8_t density, std::uint8_t seed, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 1; at < size; ++at) {
    const std::uint32_t mixed = static_cast<std::uint32_t>(at) * 0x9E3779B1u ^ (std::uint32_t{seed} * 0x85EBCA6Bu);
    if (density == 255 || ((mixed >> 13) & 0xFF) < density) cuts.push_back(at);
  }
  return cuts;
}

// Serves one response, a device read at a time, each read ending at the
// next of `cuts` (offsets into the response) at the latest; END comes with
// the last byte, or with `endInEmptyRead` alone in the read after it (as
// USBTMC, VXI-11 and HiSLIP transports may send it). Any read after the
// one that brought END would be the next response, which a read must never
// start uninvited. Once AllowNext() was called, or a write went out (the
// next query), the next response (if one was given) is served after it.
// Writes are taken whole and kept. The device may stop part-way through its
// response (StopAt) until a write comes; it keeps a clock, in milliseconds,
// by which a read that waits for nothing takes its time-out.
class OneResponseDevice final : public kd::ILowLevelIo {
 public:
  // How the response stops part-way: it streams bytes with more data and
  // no END, then ends with its rest after a write (Streams) or ends there
  // (StreamsThenDrops); says more data with no byte; hangs; pauses for a
  // while and goes on. All but Streams and Pauses drop the rest at a write.
  enum class Stop { None, Streams, StreamsThenDrops, SaysMoreWithNoByte, Hangs, Pauses };
  // A read with the time-out -2 waits this long.
  static constexpr std::int64_t kSessionTimeout = 1000;

  explicit OneResponseDevice(std::string_view response, std::string_view next = {},
                             std::vector<std::size_t> cuts = {}, bool endInEmptyRead = false)
      : response_(response), next_(next), cuts_(std::move(cuts)), endInEmptyRead_(endInEmptyRead) {}

  // Whether the device has delivered the first response's END.
  bool FirstEnded() const { return ended_ && !onNext_; }
  // Whether a read has reached the first response.
  bool FirstStarted() const { return served_ > 0 || ended_ || onNext_; }
  void AllowNext() { nextAllowed_ = true; }
  // Whether every response given has been delivered to its END.
  bool AllDelivered() const { return ended_ && (onNext_ || next_.empty()); }

  void StopAt(std::size_t at, Stop stop, std::int64_t pause) {
    stopAt_ = at;
    stop_ = stop;
    pause_ = pause;
    keepsRest_ = stop == Stop::Streams || stop == Stop::Pauses;
  }
  // The stopped response's rest comes after all (a stream ended by a
  // write, or a pause).
  bool KeepsRest() const { return keepsRest_; }

  HRESULT Read(BYTE* buffer, LONG count, LONG* read, LONG timeout) override {
    *read = 0;
    if (!ended_ && !onNext_ && stop_ != Stop::None && served_ == stopAt_) {
      const HRESULT stopped = ReadAtStop(buffer, count, read, timeout);
      if (stopped != S_OK) return stopped;
    }
    ++now;
    if (ended_) {
      if (!nextAllowed_ || next_.empty() || onNext_) {
        ++readsPastEnd;
        *read = 0;
        return E_FAIL;
      }
      onNext_ = true;
      response_ = next_;
      served_ = 0;
      cuts_.clear();
      ended_ = false;
    }
    auto n = std::min(response_.size() - served_, static_cast<std::size_t>(count));
    if (stop_ != Stop::None && !onNext_ && stopAt_ > served_) n = std::min(n, stopAt_ - served_);
    for (const std::size_t cut : cuts_) {
      if (cut > served_) {
        n = std::min(n, cut - served_);
        break;
      }
    }
    std::copy_n(response_.data() + served_, n, buffer);
    served_ += n;
    *read = static_cast<LONG>(n);
    ended_ = served_ == response_.size() && (!endInEmptyRead_ || n == 0);
    return ended_ ? S_OK : kd::S_IO_MORE_DATA;
  }
  HRESULT ReadBstr(BSTR* text, LONG count, LONG timeout) override {
    std::string piece(static_cast<std::size_t>(std::max<LONG>(count, 0)), '\0');
    LONG got = 0;
    const HRESULT status = Read(reinterpret_cast<BYTE*>(piece.data()), count, &got, timeout);
    *text = SysAllocStringByteLen(piece.data(), static_cast<UINT>(got));
    return status;
  }
  HRESULT Write(const BYTE* buffer, LONG count, LONG* written, LONG) override {
    ++now;
    *written = count;
    nextAllowed_ = true;
    writes.emplace_back(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    if (stop_ == Stop::Streams) {
      stop_ = Stop::None;
    } else if (stop_ != Stop::None && stop_ != Stop::Pauses && served_ > 0 && !ended_ && !onNext_) {
      served_ = response_.size();
      ended_ = true;
    }
    return S_OK;
  }
  HRESULT ReadChecked(BYTE* buffer, LONG count, LONG* read, LONG timeout) override {
    return Read(buffer, count, read, timeout);
  }
  HRESULT ReadBstrChecked(BSTR* text, LONG count, LONG timeout) override { return ReadBstr(text, count, timeout); }
  HRESULT WriteChecked(const BYTE* buffer, LONG count, LONG* written, LONG timeout) override {
    return Write(buffer, count, written, timeout);
  }
  HRESULT SetTermCharEnabled(bool) override { return S_OK; }
  HRESULT GetTermCharEnabled(bool* enabled) override {
    *enabled = true;
    return S_OK;
  }
  HRESULT SetSendEndEnabled(bool) override { return S_OK; }
  HRESULT GetSendEndEnabled(bool* enabled) override {
    *enabled = true;
    return S_OK;
  }

  int readsPastEnd = 0;
  std::vector<std::string> writes;
  std::int64_t now = 0;

 private:
  // Reads served at a stream or with no byte before the device gives up.
  static constexpr int kRunaway = 1000;

  HRESULT WaitInVain(LONG timeout) {
    now += timeout >= 0 ? timeout : kSessionTimeout;
    return E_FAIL;
  }

  // What the stop gives a read: more data, a failure, or S_OK once the
  // response goes on.
  HRESULT ReadAtStop(BYTE* buffer, LONG count, LONG* read, LONG timeout) {
    if ((stop_ == Stop::Streams || stop_ == Stop::StreamsThenDrops || stop_ == Stop::SaysMoreWithNoByte) &&
        ++heldReads_ > kRunaway) {
      return WaitInVain(timeout);
    }
    switch (stop_) {
      case Stop::Streams:
      case Stop::StreamsThenDrops:
        // A few bytes at a time, however many were asked for.
        now += 20;
        *read = std::min<LONG>(count, 16);
        std::fill_n(buffer, *read, BYTE{'~'});
        return kd::S_IO_MORE_DATA;
      case Stop::SaysMoreWithNoByte:
        ++now;
        return kd::S_IO_MORE_DATA;
      case Stop::Pauses: {
        if (pausedSince_ < 0) pausedSince_ = now;
        const std::int64_t wait = timeout >= 0 ? timeout : kSessionTimeout;
        if (now + wait < pausedSince_ + pause_) return WaitInVain(timeout);
        now = std::max(now, pausedSince_ + pause_);
        stop_ = Stop::None;
        return S_OK;
      }
      default:
        return WaitInVain(timeout);
    }
  }

  std::size_t stopAt_ = 0;
  Stop stop_ = Stop::None;
  std::int64_t pause_ = 0;
  bool keepsRest_ = false;
  std::int64_t pausedSince_ = -1;
  int heldReads_ = 0;
  std::string_view response_;
  std::string_view next_;
  std::vector<std::size_t> cuts_;
  std::size_t served_ = 0;
  bool endInEmptyRead_ = false;
  bool ended_ = false;
  bool onNext_ = false;
  bool nextAllowed_ = false;
};

// The next response each target serves after the fuzzed one.
inline constexpr std::string_view kNextResponse = "NEXT\n";

// Every byte left for reads after the fuzzed reads, taken raw (binary reads
// take what is buffered first, a hidden terminator included) up to the END
// of the next response, with "|" after each END. A first read that gets
// no byte, finding only the end of a response that a read left open or no
// response to wait for, finds nothing left.
inline std::string RawRest(kd::IIoBuffer& buffer, OneResponseDevice& device) {
  device.AllowNext();
  std::string rest;
  for (int reads = 0; reads < 100000; ++reads) {
    BYTE piece[64];
    LONG got = 0;
    const HRESULT status = buffer.ReadDirect(piece, sizeof piece, &got, false);
    if (FAILED(status) && reads == 0 && got == 0 && device.AllDelivered()) return rest;
    if (FAILED(status)) return rest + "!";
    rest.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
    if (status == S_OK) {
      if (reads > 0 || got > 0) rest += "|";
      if (device.AllDelivered()) return rest;
    }
  }
  return rest + "...";
}

// How the device stops, as the seed of its cuts picks it.
inline OneResponseDevice::Stop StopOf(std::uint8_t seed) { return static_cast<OneResponseDevice::Stop>(1 + seed % 5); }

// A write of the next query after reads of a response that the device
// stopped part-way (StopAt): it returns S_OK within `longestWait` on the
// device's clock and the device gets "Q?\n" once; once a read has reached
// the response, what is read after the write is the next response or
// nothing, never a byte of the one before it: the next response whole
// where the device sends the rest after all, which the read drops first
// (unless the reads already took the next response).
template <class Write>
void CheckWriteAfterStop(kd::IIoBuffer& buffer, OneResponseDevice& device, std::int64_t longestWait, Write write) {
  device.writes.clear();
  const bool started = device.FirstStarted();
  const bool nextAhead = !device.AllDelivered();
  const std::int64_t start = device.now;
  Check(write() == S_OK);
  // The longest wait, and a streamed read or two beyond it.
  Check(device.now - start <= longestWait + 41);
  Check(device.writes == std::vector<std::string>{"Q?\n"});
  if (!started) return;
  const std::string rest = RawRest(buffer, device);
  Check(rest == std::string(kNextResponse) + "|" ||
        (!(device.KeepsRest() && nextAhead) && (rest.empty() || rest == "!")));
}

// What one run of a target's reads gave: each read's status and what its
// targets received, and what was left.
struct ReadOutcome {
  std::vector<HRESULT> statuses;
  std::vector<std::string> targets;
  std::string rest;
};

// The rule: a cut response reads as one whole device read of it does. The
// same statuses, but a read may say more data where the whole read said
// S_OK (success either way); the same targets; the same bytes left, and,
// where no read went on into it, the next response whole at their end.
inline void CheckReadsAsWhole(const ReadOutcome& cut, const ReadOutcome& whole, bool nextUntouched) {
  Check(cut.statuses.size() == whole.statuses.size());
  for (std::size_t i = 0; i < whole.statuses.size(); ++i) {
    Check(cut.statuses[i] == whole.statuses[i] || (whole.statuses[i] == S_OK && cut.statuses[i] == kd::S_IO_MORE_DATA));
  }
  Check(cut.targets == whole.targets);
  Check(cut.rest == whole.rest);
  Check(!nextUntouched || (whole.rest.size() >= kNextResponse.size() + 1 &&
                           whole.rest.compare(whole.rest.size() - kNextResponse.size() - 1, kNextResponse.size(),
                                              kNextResponse) == 0));
}

// Everything an array target received: its element type and elements (the
// text of BSTRs), or that there is none.
inline std::string ArrayContents(SAFEARRAY* array) {
  if (!array) return "none";
  VARTYPE type = VT_EMPTY;
  SafeArrayGetVartype(array, &type);
  LONG upper = -1;
  SafeArrayGetUBound(array, 1, &upper);
  std::string contents = std::to_string(type) + ":";
  SafeArrayAccess access(array);
  if (FAILED(access.Result())) return contents + "?";
  const auto count = static_cast<std::size_t>(upper + 1);
  if (type == VT_BSTR) {
    for (std::size_t i = 0; i < count; ++i) {
      const BSTR text = static_cast<BSTR*>(access.Data())[i];
      contents.append(reinterpret_cast<const char*>(text), text ? SysStringByteLen(text) : 0);
      contents += "|";
    }
    return contents;
  }
  return contents.append(static_cast<const char*>(access.Data()), count * SafeArrayGetElemsize(array));
}

class NoCalls final : public kd::ICallContextProvider {
 public:
  HRESULT GetCallContext(const kd::CCallContext** context) override {
    *context = nullptr;
    return E_FAIL;
  }
};

// "Mode": AUTO 0, NORM 1, SINGLE 2; "VARIANT_BOOL": ON -1, OFF 0.
class SmallEnums final : public kd::IEnumFormatter {
 public:
  HRESULT FormatEnumValue(std::u16string_view type, LONG value, std::u16string& text) override {
    for (const Entry& entry : kEntries) {
      if (kd::EqualsIgnoringAsciiCase(entry.type, type) && entry.value == value) {
        text = entry.name;
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  HRESULT ParseEnumName(std::u16string_view type, std::u16string_view text, LONG& value) override {
    for (const Entry& entry : kEntries) {
      if (kd::EqualsIgnoringAsciiCase(entry.type, type) && entry.name == text) {
        value = entry.value;
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  LONG GetMaxEnumNameLength(std::u16string_view type) override {
    return kd::EqualsIgnoringAsciiCase(type, u"Mode") ? 6 : kd::EqualsIgnoringAsciiCase(type, u"VARIANT_BOOL") ? 3 : 0;
  }

 private:
  struct Entry {
    std::u16string_view type;
    std::u16string_view name;
    LONG value;
  };
  static constexpr Entry kEntries[] = {
      {u"Mode", u"AUTO", 0},        {u"Mode", u"NORM", 1},        {u"Mode", u"SINGLE", 2},
      {u"VARIANT_BOOL", u"ON", -1}, {u"VARIANT_BOOL", u"OFF", 0},
  };
};

// The largest run of digits in a text: a bound for any width it holds.
inline std::size_t LargestNumber(std::string_view text) {
  std::size_t largest = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    std::size_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(text[at] - '0'), 1u << 30);
    }
    largest = std::max(largest, value);
  }
  return largest;
}

inline bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Owns whatever the arguments point to.
class ArgumentStore {
 public:
  ~ArgumentStore() {
    for (BSTR& text : bstrs_) SysFreeString(text);
    for (std::vector<BSTR>& slots : bstrArrays_) {
      for (BSTR text : slots) SysFreeString(text);
    }
    for (SAFEARRAY*& array : arrays_) SafeArrayDestroy(array);
  }

  template <class T>
  T* New(T value = T{}) {
    auto object = std::make_shared<T>(value);
    objects_.push_back(object);
    Watch(object.get(), sizeof(T));
    return object.get();
  }
  // A text buffer of exactly `size` bytes, so that a write past it shows.
  char* Text(std::size_t size) {
    auto& slot = texts_.emplace_back(std::make_unique<char[]>(size));
    Watch(slot.get(), size);
    return slot.get();
  }
  BSTR* Bstr() {
    BSTR* slot = &bstrs_.emplace_back(nullptr);
    WatchBstrs(slot, 1);
    return slot;
  }
  BSTR NewBstr(std::u16string_view text) {
    return bstrs_.emplace_back(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  }
  std::u16string* Wide() { return Wides(1); }
  // `count` elements of `T`, exactly, zeroed.
  template <class T>
  T* Elements(std::size_t count) {
    auto& slot = blocks_.emplace_back(std::make_unique<std::byte[]>(count * sizeof(T)));
    Watch(slot.get(), count * sizeof(T));
    return reinterpret_cast<T*>(slot.get());
  }
  // `count` pointers, zeroed; what they point to is watched where it is
  // made.
  template <class T>
  T* Pointers(std::size_t count) {
    auto& slot = blocks_.emplace_back(std::make_unique<std::byte[]>(count * sizeof(T)));
    return reinterpret_cast<T*>(slot.get());
  }
  // Slots a read fills with BSTRs; those it fills are freed here.
  BSTR* BstrSlots(std::size_t count) {
    BSTR* slots = bstrArrays_.emplace_back(count, nullptr).data();
    WatchBstrs(slots, count);
    return slots;
  }
  std::u16string* Wides(std::size_t count) {
    std::u16string* texts = wideArrays_.emplace_back(count).data();
    watched_.push_back([texts, count] {
      std::string contents;
      for (std::size_t i = 0; i < count; ++i) {
        contents.append(reinterpret_cast<const char*>(texts[i].data()), texts[i].size() * sizeof(char16_t)) += "|";
      }
      return contents;
    });
    return texts;
  }
  // A target for a new array, destroyed here.
  SAFEARRAY** ArrayTarget() {
    SAFEARRAY** target = &arrays_.emplace_back(nullptr);
    watched_.push_back([target] { return ArrayContents(*target); });
    return target;
  }
  // A zero-filled array of `count` elements of `type`, destroyed here.
  SAFEARRAY* Array(VARTYPE type, std::size_t count) {
    return arrays_.emplace_back(SafeArrayCreateVector(type, 0, static_cast<ULONG>(count)));
  }

  // Everything the read targets hold now, in the order they were made.
  std::string Snapshot() const {
    std::string contents;
    for (const auto& watch : watched_) contents += watch() + "#";
    return contents;
  }

  std::vector<kd::IoArg> args;

 private:
  void Watch(const void* bytes, std::size_t size) {
    watched_.push_back([bytes, size] { return std::string(static_cast<const char*>(bytes), size); });
  }
  void WatchBstrs(const BSTR* slots, std::size_t count) {
    watched_.push_back([slots, count] {
      std::string contents;
      for (std::size_t i = 0; i < count; ++i) {
        contents.append(reinterpret_cast<const char*>(slots[i]), slots[i] ? SysStringByteLen(slots[i]) : 0) += "|";
      }
      return contents;
    });
  }

  std::vector<std::function<std::string()>> watched_;
  std::vector<std::shared_ptr<void>> objects_;
  std::vector<std::unique_ptr<char[]>> texts_;
  std::list<BSTR> bstrs_;
  std::list<std::unique_ptr<std::byte[]>> blocks_;
  std::list<std::vector<BSTR>> bstrArrays_;
  std::list<std::vector<std::u16string>> wideArrays_;
  std::list<SAFEARRAY*> arrays_;
};

// The elements of a list or block item: their width by the size letter,
// and whether they are reals.
struct ElementKind {
  std::size_t width;
  bool real;
};

inline ElementKind ElementKindOf(std::string_view text, bool realList, bool block) {
  const char size = text.size() >= 2 ? text[text.size() - 2] : '\0';
  if (realList) return {size == 'l' || size == 'L' ? 8u : 4u, true};
  switch (size) {
    case 'h':
      return {2, false};
    case 'I':
      return {8, false};
    case 'b':
      return {1, false};
    case 'z':
      return block ? ElementKind{4, true} : ElementKind{4, false};
    case 'Z':
      return block ? ElementKind{8, true} : ElementKind{4, false};
    case 'l':
      // The "l" of a raw item's "!ol" is its byte order.
      return {block && text.size() >= 3 && text[text.size() - 3] == 'o' ? 1u : 4u, false};
    default:
      return {block ? 1u : 4u, false};
  }
}

// A pointer argument to `count` elements of `width` bytes, of the kind a
// number item of that width takes.
inline kd::IoArg NumberArray(ArgumentStore& store, std::size_t width, std::size_t count, bool real) {
  if (real) return width == 8 ? kd::IoArg(store.Elements<double>(count)) : kd::IoArg(store.Elements<float>(count));
  switch (width) {
    case 1:
      return kd::IoArg(store.Elements<BYTE>(count));
    case 2:
      return kd::IoArg(store.Elements<SHORT>(count));
    case 8:
      return kd::IoArg(store.Elements<LONGLONG>(count));
    default:
      return kd::IoArg(store.Elements<LONG>(count));
  }
}

inline VARTYPE NumberType(std::size_t width, bool real) {
  if (real) return width == 8 ? VT_R8 : VT_R4;
  return width == 1 ? VT_UI1 : width == 2 ? VT_I2 : width == 8 ? VT_I8 : VT_I4;
}

// The arguments a write item takes: an int per "*", then its value.
inline void AddWriteArguments(const kd::FormatToken& token, std::string_view text, ArgumentStore& store) {
  using namespace kd;
  for (const char c : text.substr(1)) {
    if (c == '*') store.args.emplace_back(3);
  }
  switch (token.row) {
    case kWriteInteger:
      store.args.emplace_back(Holds(text, "I") ? IoArg(-1234567890123LL) : IoArg(-42));
      break;
    case kWriteReal:
      store.args.emplace_back(-1234.5678);
      break;
    case kWriteChar:
    case kWriteEnum:
      store.args.emplace_back(1);
      break;
    case kWriteIntegerList:
    case kWriteRealList:
    case kWriteDefiniteBlock:
    case kWriteIndefiniteBlock:
    case kWriteRawBinary: {
      const bool block = token.row >= kWriteDefiniteBlock && token.row <= kWriteRawBinary;
      const ElementKind kind = ElementKindOf(text, token.row == kWriteRealList, block);
      // Every count the item can name, "*" ones included, fits.
      const std::size_t count = std::max<std::size_t>(LargestNumber(text), 3) + 1;
      if (Holds(text, "$S")) {
        store.args.emplace_back(store.Array(NumberType(kind.width, kind.real), count));
      } else {
        store.args.emplace_back(NumberArray(store, kind.width, count, kind.real));
      }
      break;
    }
    case kWriteStringList:
    case kWriteEnumList: {
      const std::size_t count = std::max<std::size_t>(LargestNumber(text), 3) + 1;
      if (token.row == kWriteEnumList) {
        // Only the exact spelling takes 16-bit values.
        const bool shorts = Holds(text, "VARIANT_BOOL");
        if (Holds(text, "$S")) {
          store.args.emplace_back(store.Array(shorts ? VT_I2 : VT_I4, count));
        } else if (shorts) {
          store.args.emplace_back(store.Elements<SHORT>(count));
        } else {
          store.args.emplace_back(store.Elements<LONG>(count));
        }
      } else if (Holds(text, "$S")) {
        store.args.emplace_back(store.Array(VT_BSTR, count));
      } else if (Holds(text, "$B")) {
        store.args.emplace_back(static_cast<const BSTR*>(store.BstrSlots(count)));
      } else if (Holds(text, "$C")) {
        store.args.emplace_back(static_cast<const std::u16string*>(store.Wides(count)));
      } else {
        const char** texts = store.Pointers<const char*>(count);
        for (std::size_t i = 0; i < count; ++i) texts[i] = "te'x\"t";
        store.args.emplace_back(texts);
      }
      break;
    }
    case kWriteString:
      if (Holds(text, "$B")) {
        store.args.emplace_back(store.NewBstr(u"b'\"str"));
      } else if (Holds(text, "$C")) {
        store.args.emplace_back(static_cast<const std::u16string*>(&(*store.Wide() = u"w\u00e9de")));
      } else {
        store.args.emplace_back("te'x\"t");
      }
      break;
    default:
      break;
  }
}

// The width and the count that a read item names: the number (or "#",
// the value of every "#" int) after the "%" and the item's own modifiers,
// and for a list the one after its separator; 0 where there is none. A
// negative "#" value names none.
struct ReadSizes {
  std::size_t width = 0;
  bool widthFromHash = false;
  std::size_t count = 0;
};

inline std::size_t NumberAt(std::string_view text, std::size_t& at, LONG hashValue, bool* fromHash = nullptr) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < text.size() && text[at] == '#') {
    ++at;
    if (fromHash) *fromHash = true;
    return static_cast<std::size_t>(std::max<LONG>(hashValue, 0));
  }
  std::size_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(text[at] - '0'), 1u << 30);
  }
  return value;
}

inline ReadSizes ReadSizesOf(std::string_view text, bool list, LONG hashValue) {
  ReadSizes sizes;
  std::size_t at = 1;
  const auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  skipBlanks();
  if (at < text.size() && text[at] == '{') at = text.find('}', at) + 1;
  skipBlanks();
  if (at < text.size() && text[at] == '*') ++at;
  skipBlanks();
  if (at < text.size() && text[at] == '@') at += 2;
  sizes.width = NumberAt(text, at, hashValue, &sizes.widthFromHash);
  if (list) {
    skipBlanks();
    if (at < text.size() && text[at] == '(') {
      at = text.find(')', at) + 1;
    } else if (at < text.size() && text[at] == ',') {
      ++at;
    }
    sizes.count = NumberAt(text, at, hashValue);
  }
  return sizes;
}

// The targets a read item takes: an int* per "#", then its target unless
// suppressed. Every target is a heap block of exactly the size the item may
// fill, so that a byte written past it shows.
inline void AddReadTargets(const kd::FormatToken& token, std::string_view text, ArgumentStore& store, LONG hashValue) {
  using namespace kd;
  const std::size_t set = std::min(text.find('['), text.size());
  for (std::size_t at = 1; at < set; ++at) {
    if (text[at] == '#') store.args.emplace_back(store.New<LONG>(hashValue));
  }
  std::string_view afterType = text.substr(1);
  if (const std::size_t close = afterType.find('}'); close != std::string_view::npos && Holds(text, "{")) {
    afterType.remove_prefix(close + 1);
  }
  const std::size_t first = afterType.find_first_not_of(" \t");
  if (first != std::string_view::npos && afterType[first] == '*') return;
  const char size = text.size() >= 2 ? text[text.size() - 2] : '\0';
  const bool list = token.row == kReadIntegerList || token.row == kReadRealList || token.row == kReadStringList ||
                    token.row == kReadEnumList;
  const ReadSizes sizes = ReadSizesOf(text, list, hashValue);
  // The string kind stands before a set's "[", never inside the set.
  const std::string_view head = text.substr(0, set);
  switch (token.row) {
    case kReadInteger:
      if (size == 'b')
        store.args.emplace_back(store.New<BYTE>());
      else if (size == 'h')
        store.args.emplace_back(store.New<SHORT>());
      else if (size == 'I')
        store.args.emplace_back(store.New<LONGLONG>());
      else
        store.args.emplace_back(store.New<LONG>());
      break;
    case kReadReal:
      if (size == 'l' || size == 'L')
        store.args.emplace_back(store.New<double>());
      else
        store.args.emplace_back(store.New<float>());
      break;
    case kReadChars:
      // The width's bytes, 1 without one; no NUL.
      store.args.emplace_back(store.Text(std::max<std::size_t>(sizes.width, 1)));
      break;
    case kReadLine:
    case kReadToEnd:
    case kReadWord:
    case kReadCharSet:
      if (Holds(head, "$B")) {
        store.args.emplace_back(store.Bstr());
      } else if (Holds(head, "$C")) {
        store.args.emplace_back(store.Wide());
      } else if (token.row == kReadCharSet && !sizes.widthFromHash && sizes.width > 0) {
        // A set without "#" stores the width and a NUL.
        store.args.emplace_back(store.Text(sizes.width + 1));
      } else {
        // The width less one and a NUL; without a width the item refuses.
        store.args.emplace_back(store.Text(sizes.width));
      }
      break;
    case kReadIntegerList:
    case kReadRealList:
    case kReadBlock:
    case kReadRawBinary: {
      const bool block = token.row == kReadBlock || token.row == kReadRawBinary;
      const ElementKind kind = ElementKindOf(text, token.row == kReadRealList, block);
      if (Holds(text, "$S")) {
        store.args.emplace_back(store.ArrayTarget());
      } else {
        // A block's count stands where a list's width does.
        store.args.emplace_back(NumberArray(store, kind.width, block ? sizes.width : sizes.count, kind.real));
      }
      break;
    }
    case kReadStringList:
    case kReadEnumList: {
      if (Holds(text, "$S")) {
        store.args.emplace_back(store.ArrayTarget());
      } else if (token.row == kReadEnumList) {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
        if (Holds(lower, "variant_bool"))
          store.args.emplace_back(store.Elements<SHORT>(sizes.count));
        else
          store.args.emplace_back(store.Elements<LONG>(sizes.count));
      } else if (Holds(text, "$B")) {
        store.args.emplace_back(store.BstrSlots(sizes.count));
      } else if (Holds(text, "$C")) {
        store.args.emplace_back(store.Wides(sizes.count));
      } else {
        // Each buffer holds the width and a NUL.
        char** buffers = store.Pointers<char*>(sizes.count);
        for (std::size_t i = 0; i < sizes.count; ++i) buffers[i] = store.Text(sizes.width + 1);
        store.args.emplace_back(buffers);
      }
      break;
    }
    case kReadEnum:
    case kReadEnumCharSet: {
      std::string lower(text);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
      if (Holds(lower, "variant_bool"))
        store.args.emplace_back(store.New<SHORT>());
      else
        store.args.emplace_back(store.New<LONG>());
      break;
    }
    default:
      break;
  }
}

}  // namespace kd_fuzz
