// The report of the entry sequence that no implementation makes: a member
// of a channel that lost its driver.
#include "com/entry_point.h"
#include "core/error_reporter.h"
#include "keldarion_ids.h"

namespace kd::com {

namespace {

// The one call a detached channel's report is about.
class SingleCall final : public ICallContextProvider {
 public:
  explicit SingleCall(const CCallContext& member) : member_(member) {}
  HRESULT GetCallContext(const CCallContext** context) override {
    if (!context) return E_POINTER;
    *context = &member_;
    return S_OK;
  }

 private:
  const CCallContext& member_;
};

}  // namespace

HRESULT ReportDetachedMember(const CCallContext& member) {
  // The driver, and with it its reporter, may be gone: a reporter of the
  // call's own publishes what the driver's would have.
  SingleCall call(member);
  CKeldarionErrorReporter reporter(CLSID_Keldarion, &call);
  return reporter.Report(msg::kNotInitialized);
}

}  // namespace kd::com
