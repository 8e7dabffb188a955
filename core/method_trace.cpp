#include "core/method_trace.h"

#include <new>
#include <string>

#include "core/trace_numbers.h"
#include "core/trace_writer.h"
#include "platform/bstr.h"

namespace kd {

namespace {

// Read once per process, also when threads make their first traced call
// together.
LONGLONG CounterFrequency() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value{};
    return QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? value.QuadPart : LONGLONG{1};
  }();
  return frequency;
}

LONGLONG CounterNow() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

// The description of the thread's COM error information, which stays on
// the thread for the caller; false when there is none to read.
bool ThreadErrorDescription(std::string& description) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return false;
  struct PutBack {
    IErrorInfo* info;
    ~PutBack() { SetErrorInfo(0, info); }
  } putBack{info.Get()};
  BStr text;
  if (FAILED(info->GetDescription(text.ReleaseAndGetAddressOf())) || text.IsNull()) return false;
  description = WideToAnsi(text.View());
  return true;
}

// An interface or member name as 8-bit text. They are ASCII identifiers,
// narrowed in place without an allocation; anything else takes the
// general conversion.
class NarrowName {
 public:
  explicit NarrowName(std::u16string_view name) {
    if (name.size() <= sizeof ascii_) {
      char16_t bits = 0;
      for (std::size_t i = 0; i < name.size(); ++i) {
        bits |= name[i];
        ascii_[i] = static_cast<char>(name[i]);
      }
      if (bits < 0x80) {
        view_ = std::string_view(ascii_, name.size());
        return;
      }
    }
    other_ = WideToAnsi(name);
    view_ = other_;
  }
  NarrowName(const NarrowName&) = delete;
  NarrowName& operator=(const NarrowName&) = delete;

  std::string_view View() const { return view_; }

 private:
  char ascii_[96];
  std::string other_;
  std::string_view view_;
};

}  // namespace

void CMethodTrace::Begin(std::span<const CTraceParameter* const> parameters) noexcept {
  for (const CTraceParameter* parameter : parameters) {
    if (!parameter || parameterCount_ == kMaxParameters) break;
    parameters_[parameterCount_++] = parameter;
  }
  active_ = true;
  WriteEntry();
}

void CMethodTrace::Finish() noexcept {
  HRESULT hr = S_OK;
  if (active_) {
    hr = WriteExit();
    if (SUCCEEDED(hr)) hr = writer_->TraceSaveCheck();
  }
  // Close asked for the file to end with this record; when the record
  // could not be finished, a later call ends it.
  if (SUCCEEDED(hr) && writer_->IsClosePending()) writer_->TraceClose();
}

void CMethodTrace::WriteParameters(bool outputs, bool callFailed) {
  for (std::size_t i = 0; i < parameterCount_; ++i) {
    const CTraceParameter& parameter = *parameters_[i];
    if (outputs ? !parameter.IsOutput() : !parameter.IsInput()) continue;
    writer_->TraceStartElement("Parameter", true);
    parameter.Write(*writer_, callFailed);
    writer_->TraceEndElement(true);
  }
}

HRESULT CMethodTrace::WriteEntry() noexcept {
  entryDepth_ = writer_->Depth();
  HRESULT hr = S_OK;
  try {
    writer_->TraceStartElement("Method", true);
    writer_->TraceWriteAttribute("Name", NarrowName(memberName_).View());
    writer_->TraceWriteAttribute("Interface", NarrowName(interfaceName_).View());
    writer_->TraceWriteAttribute("StartTime", writer_->StartTimeText());
    writer_->TraceWriteAttribute("Thread", TraceNumberText().Decimal(static_cast<int>(GetCurrentThreadId())).View());
    entryCounter_ = CounterNow();
    writer_->TraceWriteAttribute("Timestamp",
                                 TraceNumberText().Decimal(static_cast<unsigned long long>(entryCounter_)).View());
    WriteParameters(false, false);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  writer_->TraceCommit();
  return hr;
}

HRESULT CMethodTrace::WriteExit() noexcept {
  const LONGLONG exitCounter = CounterNow();
  const HRESULT result = result_ ? *result_ : S_OK;
  HRESULT hr = S_OK;
  try {
    const double elapsed =
        static_cast<double>(exitCounter - entryCounter_) / static_cast<double>(CounterFrequency());
    WriteParameters(true, FAILED(result));

    writer_->TraceStartElement("HRESULT", true);
    writer_->TraceWriteAttribute("Value", TraceNumberText().Text("0x").Hex8(static_cast<std::uint32_t>(result)).View());
    std::string description;
    if (FAILED(result) && ThreadErrorDescription(description))
      writer_->TraceWriteAttribute("Message", description);
    writer_->TraceEndElement(true);

    writer_->TraceStartElement("Execution", true);
    writer_->TraceWriteAttribute("ExecutionTime", TraceNumberText().Scientific(elapsed).View());
    writer_->TraceEndElement(true);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  // Whatever went missing above, this call's elements end here, so that
  // the next record does not land inside them.
  while (writer_->Depth() > entryDepth_) writer_->TraceEndElement(true);
  writer_->TraceCommit();
  if (writer_->Depth() == 1) writer_->TraceFlushToSinks();
  return hr;
}

}  // namespace kd
