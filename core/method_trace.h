// CMethodTrace: the trace record of one COM call. Made by the entry point
// before the implementation runs (it writes the call's `Method` start, its
// attributes and the input parameters when tracing is on) and ended after
// it (outputs, HRESULT, execution time, the save check, and the file's
// close when Close asked for it).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/trace_parameter.h"
#include "core/trace_writer.h"
#include "platform/windows.h"

namespace kd {

class CMethodTrace {
 public:
  static constexpr std::size_t kMaxParameters = 25;

  // `parameters` in declared order; a null entry (a record the entry point
  // could not make) ends the list, and only the first kMaxParameters are
  // kept. The records, the names and `*result` must outlive the trace;
  // `*result` holds the call's HRESULT when the trace ends. The names are
  // identifiers (letters, digits, underscores), written as they are: the
  // entry points narrow the member table's once, when compiling.
  // Made on every call: while nothing is traced, it costs a few tests.
  CMethodTrace(CTraceWriter* writer, std::string_view interfaceName, std::string_view memberName,
               const HRESULT* result, std::span<const CTraceParameter* const> parameters) noexcept
      : writer_(writer), interfaceName_(interfaceName), memberName_(memberName), result_(result) {
    if (writer_ && writer_->IsTracing()) Begin(parameters);
  }
  CMethodTrace(CTraceWriter* writer, std::string_view interfaceName, std::string_view memberName,
               const HRESULT* result, std::initializer_list<const CTraceParameter*> parameters) noexcept
      : CMethodTrace(writer, interfaceName, memberName, result,
                     std::span<const CTraceParameter* const>(parameters.begin(), parameters.size())) {}
  // Ends the trace when End() was not called.
  ~CMethodTrace() { End(); }
  CMethodTrace(const CMethodTrace&) = delete;
  CMethodTrace& operator=(const CMethodTrace&) = delete;

  // Once only; later calls do nothing.
  void End() noexcept {
    if (ended_) return;
    ended_ = true;
    if (active_ || (writer_ && writer_->IsClosePending())) Finish();
  }

  bool IsActive() const { return active_; }

 private:
  // Keeps the records and writes the entry record.
  void Begin(std::span<const CTraceParameter* const> parameters) noexcept;
  // The exit record and the save check when active, then the close that
  // Close asked for.
  void Finish() noexcept;
  HRESULT WriteEntry() noexcept;
  HRESULT WriteExit() noexcept;
  void WriteParameters(bool outputs, bool callFailed);

  bool active_ = false;
  bool ended_ = false;
  CTraceWriter* writer_;
  std::string_view interfaceName_;
  std::string_view memberName_;
  const HRESULT* result_;
  // Only the first parameterCount_ are set: a call's trace is made on every
  // call, so nothing else is written.
  std::array<const CTraceParameter*, kMaxParameters> parameters_;
  std::size_t parameterCount_ = 0;
  LONGLONG entryCounter_ = 0;
  // The writer's depth before this call's `Method` started: the exit
  // record always ends the elements back to it.
  std::size_t entryDepth_ = 0;
};

}  // namespace kd
