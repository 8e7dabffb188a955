// A stand-in for the driver class, served under the driver's class
// identifier for one test: each member answers what the test set in
// FakeScript (publishing a description with it when one is set), so that the
// bridge and the functions can be driven into the answers the real driver
// never gives: warnings, S_FALSE, a failing Close, coercion records.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/wintypes.h"

namespace capi_test {

// One member's answer: its HRESULT and the description it publishes (none
// when empty).
struct FakeAnswer {
  HRESULT hr = S_OK;
  std::u16string description;
};

struct FakeScript {
  FakeAnswer initialize;
  FakeAnswer close;
  FakeAnswer revision;
  FakeAnswer firmwareRevision;
  FakeAnswer selfTest;
  FakeAnswer reset;
  LONG selfTestResult = 0;
  // FetchWaveform: the answer, then the array it hands out (none when
  // `noArray`).
  FakeAnswer fetch;
  std::vector<double> waveform;
  bool noArray = false;
  // The driver's queues, oldest first; a member hands out "" when its queue
  // is empty, and each record only once.
  std::deque<std::u16string> coercionRecords;
  std::deque<std::u16string> interchangeWarnings;
  // Run inside GetNextCoercionRecord before it hands out a record, inside
  // Close and inside Reset before they answer.
  std::function<void()> duringCoercionRecord;
  std::function<void()> duringClose;
  std::function<void()> duringReset;
};

// What happened, counted for threads too.
struct FakeCounts {
  std::atomic<int> initializeCalls{0};
  std::atomic<int> closeCalls{0};
  std::atomic<int> objectsAlive{0};
};

// The script and counts of the current test; a registration resets both.
FakeScript& Script();
FakeCounts& Counts();

// Serves the fake under CLSID_Keldarion while it lives.
class FakeDriverRegistration {
 public:
  FakeDriverRegistration();
  ~FakeDriverRegistration();
  FakeDriverRegistration(const FakeDriverRegistration&) = delete;
  FakeDriverRegistration& operator=(const FakeDriverRegistration&) = delete;

 private:
  DWORD cookie_ = 0;
};

}  // namespace capi_test
