#include "core/trace_writer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "core/trace_file_name.h"
#include "core/trace_xml.h"

namespace kd {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";
constexpr std::string_view kRootElement = "TraceRecords";
constexpr LONG kTraceEventKind = 1;
constexpr LONGLONG kSecondsPerMinute = 60;
// How many "_2", "_3", ... names a default trace file tries before giving up.
constexpr unsigned kDefaultNameAttempts = 1000;

// The save check asks on every traced call, and whole seconds are all it
// needs: the C library's seconds are read without the precise clock.
LONGLONG SystemClockSeconds() { return static_cast<LONGLONG>(std::time(nullptr)); }

// A record's lines stand a few tabs deep: up to kTabs are written at once,
// into room for kTabs.
constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t";

char* Indent(char* to, std::size_t depth) {
  if (depth > kTabs.size()) return std::fill_n(to, depth, '\t');
  std::memcpy(to, kTabs.data(), kTabs.size());
  return to + depth;
}

}  // namespace

template <class Body>
HRESULT CTraceWriter::Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    AbandonFile();
    return E_OUTOFMEMORY;
  }
}

CTraceWriter::CTraceWriter() : CTraceWriter(&SystemClockSeconds) {}

CTraceWriter::CTraceWriter(Clock clock)
    : processId_(GetCurrentProcessId()), clock_(clock ? clock : &SystemClockSeconds) {}

CTraceWriter::~CTraceWriter() { TraceClose(); }

HRESULT CTraceWriter::SetTrace(bool on) {
  if (on) {
    trace_ = true;
    return S_OK;
  }
  // Also when no file is open yet: a later DriverSetup that switches
  // tracing off again simply wins.
  trace_ = false;
  if (file_) state_ = State::Idle;
  return S_OK;
}

void CTraceWriter::ResetSettings() {
  SetTrace(false);
  traceName_.clear();
  traceTransform_.clear();
  traceSizeMax_ = kDefaultTraceSizeMax;
  traceArray_ = false;
  traceArraySizeMax_ = kDefaultTraceArraySizeMax;
  traceSaveInterval_ = kDefaultTraceSaveInterval;
}

std::string_view CTraceWriter::ThreadText() {
  const DWORD thread = GetCurrentThreadId();
  if (thread != textThread_) {
    threadText_.Clear();
    threadText_.Decimal(static_cast<int>(thread));
    textThread_ = thread;
  }
  return threadText_.View();
}

void CTraceWriter::RequestClose() {
  closePending_ = true;
  // Only the root open: no call record is being written.
  if (elements_.size() <= 1) TraceClose();
}

HRESULT CTraceWriter::InitializeTrace(std::u16string_view identifier) {
  try {
    identifier_.assign(identifier);
    const HRESULT hr = listeners_.Load();
    if (FAILED(hr)) return hr;
    return trace_ ? TraceStart() : S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTraceWriter::TraceStart() {
  if (state_ == State::Tracing) return E_UNEXPECTED;
  // A file left open by an earlier Initialize that failed, or that
  // SetTrace (off) stopped, is ended before the new one begins.
  if (file_) TraceClose();
  uncreatedFilePath_.clear();
  const LONGLONG now = clock_();
  HRESULT hr = S_OK;
  if (traceName_.empty()) {
    SYSTEMTIME localTime{};
    GetLocalTime(&localTime);
    hr = OpenDefaultFile(localTime);
  } else {
    std::u16string path;
    hr = TraceFilePath(traceName_, path);
    if (SUCCEEDED(hr)) hr = TraceOpenFile(path, CREATE_ALWAYS);
  }
  if (FAILED(hr)) return hr;
  startTime_ = now;
  // A write error while opening has already ended the trace.
  state_ = file_ ? State::Tracing : State::Idle;
  return S_OK;
}

HRESULT CTraceWriter::OpenDefaultFile(const SYSTEMTIME& localTime) {
  // Never replace a file: another instrument may have started its trace in
  // the same second in the same folder.
  for (unsigned attempt = 1; attempt <= kDefaultNameAttempts; ++attempt) {
    std::u16string path;
    const HRESULT hr = DefaultTraceFilePath(identifier_, localTime, attempt, path);
    if (FAILED(hr)) return hr;
    const HRESULT opened = TraceOpenFile(path, CREATE_NEW);
    if (opened != HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) return opened;
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

HRESULT CTraceWriter::TraceOpenFile(const std::u16string& path, DWORD disposition) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) {
    const DWORD error = GetLastError();
    uncreatedFilePath_ = path;
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  try {
    flusher_.emplace(file);
  } catch (const std::bad_alloc&) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  file_ = file;
  filePath_ = path;
  bytesWritten_ = 0;
  pending_.clear();
  listenerText_.clear();
  elements_.clear();
  startTagOpen_ = false;

  pending_ += kDeclaration;
  traceTransform_ = ResolveTraceStylesheet(traceTransform_);
  if (!traceTransform_.empty() && PathFileExistsW(traceTransform_.c_str())) {
    pending_ += "<?xml-stylesheet type=\"text/xsl\" href=\"file:\\\\";
    AppendXmlAttributeValue(pending_, WideToAnsi(traceTransform_));
    pending_ += "\"?>\r\n";
  }
  TraceStartElement(kRootElement);
  TraceCommit();
  return S_OK;
}

char* CTraceWriter::OpenTag(std::string_view name, bool childless, std::size_t room) {
  const bool closeParent = startTagOpen_;
  if (!childless) elements_.push_back(OpenElement{name, false});
  // The element itself is not on the stack when childless.
  const std::size_t depth = elements_.size() - (childless ? 0 : 1);
  if (closeParent) elements_[depth - 1].hasChildren = true;
  char* to = pending_.Room(3 + std::max(depth, kTabs.size()) + 1 + name.size() + room);
  if (closeParent) to = CopyText(to, ">\r\n");
  to = Indent(to, depth);
  *to++ = '<';
  return CopyText(to, name);
}

char* CTraceWriter::AppendEscaped(char* to, const TraceAttribute& attribute, std::size_t room) {
  pending_.Extend(to);
  AppendXmlAttribute(pending_, attribute.lead, attribute.value);
  return pending_.Room(room);
}

void CTraceWriter::CloseTag(const char* to, std::size_t start, bool childless, bool copyToListeners) {
  pending_.Extend(to);
  startTagOpen_ = !childless;
  if (copyToListeners) CopyToListeners(start);
}

HRESULT CTraceWriter::TraceStartElement(std::string_view name) {
  return Guarded([&] {
    if (!file_) return S_OK;
    const std::size_t start = pending_.size();
    CloseTag(OpenTag(name, false, 0), start, false, false);
    return S_OK;
  });
}

HRESULT CTraceWriter::TraceEndElement(bool copyToListeners) {
  return Guarded([&]() -> HRESULT {
    if (!file_ || elements_.empty()) return S_OK;
    const OpenElement& element = elements_.back();
    const std::size_t start = pending_.size();
    if (element.hasChildren) {
      const std::size_t depth = elements_.size() - 1;
      char* to = pending_.Room(std::max(depth, kTabs.size()) + 2 + element.name.size() + 3);
      to = Indent(to, depth);
      to = CopyText(to, "</");
      to = CopyText(to, element.name);
      pending_.Extend(CopyText(to, ">\r\n"));
    } else {
      pending_ += "/>\r\n";
    }
    if (copyToListeners) CopyToListeners(start);
    elements_.pop_back();
    startTagOpen_ = false;
    return S_OK;
  });
}

void CTraceWriter::TraceCommit() {
  if (!file_ || pending_.empty()) return;
  DWORD written = 0;
  const bool fits = pending_.size() <= std::numeric_limits<DWORD>::max();
  if (!fits || !WriteFile(file_, pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr)) {
    AbandonFile();
    return;
  }
  bytesWritten_ += pending_.size();
  pending_.clear();
}

void CTraceWriter::TraceFlushToSinks() {
  if (listeners_.empty()) {
    listenerText_.clear();
    return;
  }
  // Taken out first: a listener that calls the driver starts a new record.
  std::string record;
  record.swap(listenerText_);
  const std::string_view text(record);
  const std::size_t start = text.find('<');
  if (start == std::string_view::npos) return;
  listeners_.Fire(processId_, identifier_, kTraceEventKind, text.substr(start));
}

HRESULT CTraceWriter::TraceSaveCheck() {
  return Guarded([&]() -> HRESULT {
    TraceCommit();
    // Counted, not asked of the file at the save interval: the size then
    // holds from the first record, whatever the interval and however many
    // threads write. Records end at the top level only, so the file ends
    // with a whole one.
    if (state_ == State::Tracing && elements_.size() == 1 &&
        bytesWritten_ >= static_cast<std::uint64_t>(traceSizeMax_)) {
      state_ = State::Full;
    }
    const LONGLONG now = clock_();
    if ((now - lastSaveCheck_) / kSecondsPerMinute < traceSaveInterval_) return S_OK;
    if (flusher_ && flusher_->Failed()) {
      // What the file holds can no longer be trusted to reach the disk:
      // tracing ends, and the file ends well formed once the top-level
      // record being written is complete. Until then no record starts, and
      // the save check stays due, so that the top-level one comes here too.
      if (state_ == State::Tracing) state_ = State::Full;
      if (elements_.size() <= 1) EndFile();
      return S_OK;
    }
    lastSaveCheck_ = now;
    if (flusher_) flusher_->Request();
    return S_OK;
  });
}

PendingTraceFlush CTraceWriter::TakeRequestedFlush() noexcept {
  return flusher_ ? flusher_->Take() : PendingTraceFlush();
}

HRESULT CTraceWriter::TraceClose() {
  return Guarded([&]() -> HRESULT {
    EndFile();
    closePending_ = false;
    return S_OK;
  });
}

void CTraceWriter::EndFile() {
  if (file_) {
    while (!elements_.empty()) TraceEndElement(false);
    TraceCommit();
    CloseFile();
  }
  state_ = State::Idle;
}

void CTraceWriter::CloseFile() {
  // A flush that is running ends before its file does; one handed out and
  // not begun does nothing.
  flusher_.reset();
  if (file_) CloseHandle(file_);
  file_ = nullptr;
  pending_.clear();
  listenerText_.clear();
  elements_.clear();
  startTagOpen_ = false;
}

void CTraceWriter::AbandonFile() {
  CloseFile();
  state_ = State::Idle;
}

}  // namespace kd
