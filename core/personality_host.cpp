#include <exception>
#include <new>

#include "core/driver.h"
#include "platform/critical_section.h"

namespace kd {

HRESULT STDMETHODCALLTYPE CDriver::ActivatePersonality(BSTR /*name*/) {
  try {
    // No entry point takes the lock for this face, and the report reads the
    // call-context stack, so the member takes the instrument's lock itself.
    CriticalSectionLock lock(InstrumentLock());
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->ReportPersonalityNotInstalled(std::u16string_view())
                    : UnpublishedReportStatus(msg::kPersonalityNotInstalled.value);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace kd
