// A driver object with nothing but what the method trace needs of it (its
// identity, error reporter, lock and call-context stack), and an entry
// point that runs a member the way the COM entry sequence does.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/call_context_scope.h"
#include "core/driver.h"
#include "core/error_reporter.h"
#include "core/method_trace.h"
#include "platform/comptr.h"
#include "platform/text.h"

namespace trace_test {

class TraceTestDriver final : public kd::_Driver<TraceTestDriver> {
 public:
  // Made as the COM creator makes a driver object; holds one reference.
  static ComPtr<TraceTestDriver> Create();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT OnFinalConstruct() override;
  HRESULT OnFinalRelease() override { return S_OK; }
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  kd::IIoSession* GetIoSession() override { return nullptr; }
  kd::IErrorReporter* GetErrorReporter() override { return &reporter_; }
  std::u16string GetNodeName() override { return u"TraceTestDriver"; }
  const kd::CRepCapInfo* const* GetRepCapInfos() override;
  // It has no COM interfaces to call itself through.
  HRESULT QueryOwnInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  TraceTestDriver();
  ~TraceTestDriver() override = default;

  kd::CKeldarionErrorReporter reporter_;
};

// Steps 1, 3, 5 and 8 to 12 of an entry point: lock, push the member,
// clear the error information, trace around `impl`, pop, unlock.
template <class Impl>
HRESULT CallMember(kd::CDriver& driver, const kd::CCallContext& member,
                   std::initializer_list<const kd::CTraceParameter*> records, Impl&& impl) {
  kd::CriticalSectionLock lock(driver.InstrumentLock());
  kd::CCallContextScope scope(driver, member);
  SetErrorInfo(0, nullptr);
  HRESULT hr = S_OK;
  const std::string interfaceName = kd::WideToAnsi(member.InterfaceName());
  const std::string memberName = kd::WideToAnsi(member.MemberName());
  kd::CMethodTrace trace(driver.GetTraceWriter(), interfaceName, memberName, &hr, records);
  hr = impl();
  trace.End();
  return hr;
}

}  // namespace trace_test
