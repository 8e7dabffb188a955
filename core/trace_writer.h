// CTraceWriter: the method trace of one instrument. It keeps the trace
// settings, owns the XML trace file, writes the elements that the call
// records (CMethodTrace) produce, watches the file's size and hands each
// finished top-level call record to the trace listeners.
//
// Used only under the instrument's lock, on the callers' threads; only the
// flush to disk runs once the caller has given the lock back (TraceFlusher).
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/trace_flusher.h"
#include "core/trace_listeners.h"
#include "core/trace_numbers.h"
#include "core/trace_text.h"
#include "core/trace_time_of_day.h"
#include "core/trace_xml.h"
#include "platform/windows.h"

namespace kd {

// One attribute of an element that the writer starts whole: its lead (an
// XmlAttributeLead, ` name="`) and its value. A value that the trace makes
// itself (a number, a word of its own) is `plain`: it holds nothing to
// escape and is copied as it is.
struct TraceAttribute {
  std::string_view lead;
  std::string_view value;
  bool plain = false;
};

class CTraceWriter {
 public:
  enum class State {
    Idle,     // no records are written (a file may still be open)
    Tracing,  // a file is open and records are written
    Full,     // the file has reached TraceSizeMax: open, but no new records
  };

  // Seconds since 1970; tests replace it to let minutes pass.
  using Clock = LONGLONG (*)();

  static constexpr LONG kDefaultTraceSizeMax = 1000000;
  static constexpr LONG kDefaultTraceArraySizeMax = 10;
  static constexpr LONG kDefaultTraceSaveInterval = 1;
  // What the settings take for a value below 1: a size limit of nothing
  // would end a trace after its first record, an interval below a minute
  // would flush the file to disk at every call, and an array limit below one
  // would hide every element that TraceArray asks for. A value of 1 or more
  // is taken as given.
  static constexpr LONG kTraceSizeMaxBelowOne = 4096;
  static constexpr LONG kMinTraceArraySizeMax = 1;
  static constexpr LONG kMinTraceSaveInterval = 1;

  CTraceWriter();
  explicit CTraceWriter(Clock clock);
  // A file still open is ended (every open element, the root last) and
  // closed.
  ~CTraceWriter();
  CTraceWriter(const CTraceWriter&) = delete;
  CTraceWriter& operator=(const CTraceWriter&) = delete;

  // ---- Settings (the DriverSetup keys). Each Initialize starts them from
  // their defaults (ResetSettings), so that one session's trace never
  // carries over into the next.
  void SetTraceName(std::u16string_view name) { traceName_.assign(name); }
  void SetTraceSizeMax(LONG bytes) { traceSizeMax_ = bytes < 1 ? kTraceSizeMaxBelowOne : bytes; }
  void SetTraceArray(bool on) { traceArray_ = on; }
  void SetTraceArraySizeMax(LONG count) {
    traceArraySizeMax_ = count < kMinTraceArraySizeMax ? kMinTraceArraySizeMax : count;
  }
  void SetTraceSaveInterval(LONG minutes) {
    traceSaveInterval_ = minutes < kMinTraceSaveInterval ? kMinTraceSaveInterval : minutes;
  }
  void SetTraceTransform(std::u16string_view name) { traceTransform_.assign(name); }
  // On: Trace := true. Off: Trace := false and no further records; a file
  // already open stays open until TraceClose or the writer's end.
  HRESULT SetTrace(bool on);
  // Every setting back to its default, Trace off as SetTrace (off) leaves it.
  void ResetSettings();

  bool Trace() const { return trace_; }
  const std::u16string& TraceName() const { return traceName_; }
  LONG TraceSizeMax() const { return traceSizeMax_; }
  bool TraceArray() const { return traceArray_; }
  LONG TraceArraySizeMax() const { return traceArraySizeMax_; }
  LONG TraceSaveInterval() const { return traceSaveInterval_; }
  // Once a file was opened: the stylesheet path it was resolved to.
  const std::u16string& TraceTransform() const { return traceTransform_; }

  // ---- Lifecycle.
  // Initialize: takes the driver's identifier, loads the trace listeners
  // (replacing those of an earlier Initialize) and, when Trace is on, opens
  // a new trace file. A failed Initialize later on ends that file with
  // TraceClose.
  HRESULT InitializeTrace(std::u16string_view identifier);
  // Close: the end of the running call's record closes the file, so that
  // Close's own record is the last one in it. With no record running (a
  // Close that no member's entry point made, or none being traced) the file
  // is closed at once: nothing else would ever end it.
  void RequestClose();
  bool IsClosePending() const { return closePending_; }
  bool IsTracing() const { return state_ == State::Tracing; }
  State GetState() const { return state_; }
  bool IsFileOpen() const { return file_ != nullptr; }
  // The file of the current (or last) trace.
  const std::u16string& FilePath() const { return filePath_; }
  // The file that the last trace start could not create; empty when the
  // start did not fail there.
  const std::u16string& UncreatedFilePath() const { return uncreatedFilePath_; }
  std::size_t ListenerCount() const { return listeners_.size(); }
  // A record's performance counter reading (`frequency` counts a second)
  // and the local time of day at it, as its StartTime shows it.
  TraceTimeOfDay::Start RecordStart(LONGLONG frequency) { return timeOfDay_.Now(frequency); }
  // The calling thread's identifier, as a record's Thread shows it: made
  // again only when another thread calls.
  std::string_view ThreadText();

  // ---- Elements. Text is 8-bit (UTF-8); attribute values are escaped
  // unless plain. Element names must outlive the element (the records pass
  // literals). Each does nothing while no file is open. `copyToListeners`
  // also hands the text to the listener record; a record's elements with
  // attributes always go to it.
  // None of them throws; a lack of memory ends the trace (E_OUTOFMEMORY).
  HRESULT TraceEndElement(bool copyToListeners);
  // A record's element and its attributes, written in one step.
  [[gnu::always_inline]] HRESULT TraceStartElementWith(std::string_view name,
                                                       std::span<const TraceAttribute> attributes) noexcept {
    return WriteElement(name, attributes, false);
  }
  // The same for an element without children, which it also ends.
  [[gnu::always_inline]] HRESULT TraceElement(std::string_view name,
                                              std::span<const TraceAttribute> attributes) noexcept {
    return WriteElement(name, attributes, true);
  }
  // The number of elements started and not yet ended (1: only the root).
  std::size_t Depth() const { return elements_.size(); }
  // Hands the text that the element operations produced to the file, in
  // one write. A write that fails ends the trace: the file is closed and no
  // further records are written; the traced call is not affected.
  void TraceCommit();

  // After a top-level call record ended: hands it to the listeners.
  void TraceFlushToSinks();
  // At the end of every traced call. When a top-level record has ended and
  // the bytes written have reached TraceSizeMax, that record is the last
  // one: the state is full. At most once per TraceSaveInterval minutes, it
  // also asks for a flush of the file to disk (TakeRequestedFlush); when an
  // earlier flush failed, tracing ends instead, and the file ends as
  // TraceClose ends it once the top-level record being written is complete.
  HRESULT TraceSaveCheck();
  // The flush that a save check asked for, for the outermost call on the
  // thread to run once it has given the instrument's lock back; empty when
  // none is due.
  PendingTraceFlush TakeRequestedFlush() noexcept;
  // Whether a save check asked for a flush that is not yet taken.
  bool IsFlushRequested() const noexcept { return flusher_ && flusher_->IsRequested(); }
  // When TraceSaveCheck last came to the flush (seconds since 1970).
  LONGLONG LastSaveCheck() const { return lastSaveCheck_; }
  // Ends every open element (the root last), closes the file, clears the
  // close request; the state is idle.
  HRESULT TraceClose();

 private:
  struct OpenElement {
    std::string_view name;  // the literal the record passed
    bool hasChildren = false;
  };

  HRESULT TraceStart();
  // Starts the element `name` in the file alone (the root, which no
  // listener sees).
  HRESULT TraceStartElement(std::string_view name);
  HRESULT TraceOpenFile(const std::u16string& path, DWORD disposition);
  HRESULT OpenDefaultFile(const SYSTEMTIME& localTime);
  // Writes the start of a record's element `name` with its attributes, and
  // with `childless` its end. Inline, so that each record copies its
  // attribute leads and plain values at the sizes it knows.
  [[gnu::always_inline]] HRESULT WriteElement(std::string_view name, std::span<const TraceAttribute> attributes,
                                              bool childless) noexcept {
    if (!file_) return S_OK;
    try {
      std::size_t room = 4;  // "/>\r\n"
      for (const TraceAttribute& attribute : attributes) {
        if (attribute.plain) room += attribute.lead.size() + attribute.value.size() + 1;
      }
      const std::size_t start = pending_.size();
      char* to = OpenTag(name, childless, room);
      for (const TraceAttribute& attribute : attributes) {
        if (attribute.plain) {
          to = CopyText(CopyText(to, attribute.lead), attribute.value);
          *to++ = '"';
        } else {
          to = AppendEscaped(to, attribute, room);
        }
      }
      if (childless) to = CopyText(to, "/>\r\n");
      CloseTag(to, start, childless, true);
      return S_OK;
    } catch (const std::bad_alloc&) {
      AbandonFile();
      return E_OUTOFMEMORY;
    }
  }
  // `<name` on its line, after the parent's ">\r\n" when its start tag is
  // still open; the element goes on the stack unless `childless`. Returns
  // where to write next, with `room` more bytes there.
  char* OpenTag(std::string_view name, bool childless, std::size_t room);
  // Appends an attribute whose value is escaped at `to`; returns where to
  // write next, with `room` more bytes there.
  char* AppendEscaped(char* to, const TraceAttribute& attribute, std::size_t room);
  // Takes what was written up to `to` and hands the element's text from
  // `start` on to the listeners when `copyToListeners`.
  void CloseTag(const char* to, std::size_t start, bool childless, bool copyToListeners);
  // What was written from `start` on, for the listeners when there are any.
  void CopyToListeners(std::size_t start) {
    if (!listeners_.empty()) listenerText_.append(pending_.data() + start, pending_.size() - start);
  }
  // Ends every open element (the root last) and closes the file, as
  // TraceClose does; the state is idle.
  void EndFile();
  void CloseFile();
  // Tracing ends after a write error or a lack of memory: the file is
  // closed as it is and nothing more is written to it.
  void AbandonFile();
  // Runs an operation; a lack of memory ends the trace instead of leaving
  // the writer.
  template <class Body>
  HRESULT Guarded(Body&& body) noexcept;

  // Field order as the settings and state are described.
  std::u16string traceName_;
  std::u16string identifier_;
  std::u16string traceTransform_;
  bool closePending_ = false;
  LONGLONG startTime_ = 0;
  LONGLONG lastSaveCheck_ = 0;
  DWORD processId_;
  State state_ = State::Idle;
  bool trace_ = false;
  LONG traceSizeMax_ = kDefaultTraceSizeMax;
  bool traceArray_ = false;
  LONG traceArraySizeMax_ = kDefaultTraceArraySizeMax;
  LONG traceSaveInterval_ = kDefaultTraceSaveInterval;
  bool startTagOpen_ = false;
  HANDLE file_ = nullptr;
  std::string listenerText_;
  std::vector<OpenElement> elements_;
  TraceListeners listeners_;

  Clock clock_;
  std::u16string filePath_;
  std::u16string uncreatedFilePath_;
  // Written by TraceCommit.
  TraceText pending_;
  // What TraceCommit has written to the current file.
  std::uint64_t bytesWritten_ = 0;
  // While a file is open; ended before the file is closed.
  std::optional<TraceFlusher> flusher_;
  TraceTimeOfDay timeOfDay_;
  // The thread ThreadText was last made for (0: none; no thread has 0).
  DWORD textThread_ = 0;
  TraceNumberText threadText_;
};

}  // namespace kd
