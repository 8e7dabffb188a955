#include "core/method_trace.h"

#include <new>
#include <string>

#include "core/trace_numbers.h"
#include "core/trace_writer.h"
#include "core/trace_xml.h"
#include "platform/bstr.h"

namespace kd {

namespace {

constexpr XmlAttributeLead kName("Name");
constexpr XmlAttributeLead kInterface("Interface");
constexpr XmlAttributeLead kStartTime("StartTime");
constexpr XmlAttributeLead kThread("Thread");
constexpr XmlAttributeLead kTimestamp("Timestamp");
constexpr XmlAttributeLead kValue("Value");
constexpr XmlAttributeLead kMessage("Message");
constexpr XmlAttributeLead kExecutionTime("ExecutionTime");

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
    if (outputs ? parameter.IsOutput() : parameter.IsInput()) parameter.Write(*writer_, callFailed);
  }
}

HRESULT CMethodTrace::WriteEntry() noexcept {
  entryDepth_ = writer_->Depth();
  HRESULT hr = S_OK;
  try {
    // One counter reading gives the record its Timestamp and its StartTime.
    const TraceTimeOfDay::Start start = writer_->RecordStart(CounterFrequency());
    entryCounter_ = start.counter;
    TraceNumberText timestamp;
    timestamp.Decimal(static_cast<unsigned long long>(entryCounter_));
    const TraceAttribute attributes[] = {
        {kName, memberName_, true},
        {kInterface, interfaceName_, true},
        {kStartTime, start.text, true},
        {kThread, writer_->ThreadText(), true},
        {kTimestamp, timestamp.View(), true},
    };
    writer_->TraceStartElementWith("Method", attributes);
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
    WriteParameters(true, FAILED(result));

    TraceNumberText value;
    value.Text("0x").Hex8(static_cast<std::uint32_t>(result));
    std::string description;
    const bool described = FAILED(result) && ThreadErrorDescription(description);
    const TraceAttribute outcome[] = {{kValue, value.View(), true}, {kMessage, description}};
    writer_->TraceElement("HRESULT", std::span(outcome, described ? 2 : 1));

    TraceNumberText seconds;
    // The execution time in seconds.
    seconds.ScientificQuotient(exitCounter - entryCounter_, CounterFrequency());
    const TraceAttribute execution[] = {{kExecutionTime, seconds.View(), true}};
    writer_->TraceElement("Execution", execution);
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
