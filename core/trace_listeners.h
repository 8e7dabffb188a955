// The trace listeners: COM classes registered in the trace-listener
// component category, told about each finished top-level call through
// IDispatch ("OnTraceEvent").
#pragma once

#include <string_view>
#include <vector>

#include "platform/comptr.h"
#include "platform/oaidl.h"

namespace kd {

class TraceListeners {
 public:
  // Replaces the listeners held with one instance of every class of the
  // category that answers IDispatch; a class that cannot be created or has
  // no IDispatch is skipped. Fails only when the category cannot be
  // enumerated (the listeners held are then gone too).
  HRESULT Load();
  void Clear() { listeners_.clear(); }
  bool empty() const { return listeners_.empty(); }
  std::size_t size() const { return listeners_.size(); }

  // Calls OnTraceEvent(processId, identifier, kind, text) on each listener,
  // in load order, on the calling thread. Listener results are ignored and
  // the thread's COM error information is the same afterwards. Calls that a
  // listener makes (into any driver, on this thread) tell no listener.
  void Fire(DWORD processId, std::u16string_view identifier, LONG kind, std::string_view text) noexcept;

 private:
  void FireAll(DWORD processId, std::u16string_view identifier, LONG kind, std::string_view text);

  std::vector<ComPtr<IDispatch>> listeners_;
};

}  // namespace kd
