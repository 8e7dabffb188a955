// The driver object over the card simulator, for tests: a fixture that
// calls the driver class's implementation operations with their member as
// the current call, calls Initialize and Close through the object's COM
// interface, and reads back what was reported.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "core/call_context.h"
#include "core/call_context_scope.h"
#include "core/message_ids.h"
#include "digitizer/keldarion_channel.h"
#include "digitizer/keldarion_driver.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "support/session_fixture.h"
#include "support/test_objects.h"

namespace digitizer_test {

inline constexpr HRESULT kInvalidValue = KD_HR(0x80047010);
inline constexpr HRESULT kMethodNotSupported = KD_HR(0x80047011);
inline constexpr HRESULT kValueNotSupported = KD_HR(0x80047013);
inline constexpr HRESULT kNotInitialized = KD_HR(0x8004701D);
inline constexpr HRESULT kOutOfMemory = KD_HR(0x80047056);
inline constexpr HRESULT kResetFailed = KD_HR(0x8004705F);
inline constexpr HRESULT kChannelNotEnabled = KD_HR(0x80042001);
inline constexpr HRESULT kIoTimeout = KD_HR(0x80044215);
inline constexpr HRESULT kSelfTestNotSupported = KD_HR(0x00047067);

// What a report left on the thread.
struct Reported {
  bool present = false;
  std::string description;
};
// The thread's error information, taken (so cleared).
Reported TakeReported();

// The volts of a card's sample code as the fetch must give them, bit for bit:
// code x scale / 1000 with scale = R / F, R the channel's range in
// millivolts of half the span and F the card's largest code.
inline double ScaledVolts(int64_t code, double halfSpanMv = 1000.0, double largestCode = 32767.0) {
  const double scale = halfSpanMv / largestCode;
  return static_cast<double>(code) * scale / 1000.0;
}

// The message texts of the reports these tests meet.
std::string NotSupportedText(std::string_view displayName);
std::string InstrumentStatusText();

class DriverTest : public CardSessionTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Initialize, as a client calls it.
  HRESULT Initialize(std::u16string_view options, std::u16string_view resource = u"PXI0::1::INSTR",
                     bool idQuery = false, bool reset = false);
  // Initialize in simulation.
  void InitializeSimulated();
  // Initialize on the cards of `topology`; the call log then starts empty.
  void InitializeOn(const vlkd_sim::Topology& topology, std::u16string_view resource = u"PXI0::1::INSTR");

  // Runs `body`, an implementation operation, as the member
  // "Interface.member" would see it run: under the instrument's lock, as the
  // current call, after the initialized check and with the thread's error
  // information cleared. (No trace record: these tests read none.)
  template <class Body>
  HRESULT Call(std::u16string_view member, Body&& body) {
    const std::size_t dot = member.find(u'.');
    const std::u16string_view interfaceName = member.substr(0, dot);
    const kd::CCallContext context(InterfaceId(interfaceName), interfaceName, member.substr(dot + 1));
    const kd::CriticalSectionLock lock(driver->InstrumentLock());
    const kd::CCallContextScope scope(*driver.Get(), context);
    if (!driver->IsInitialized()) return driver->ReportError(kd::msg::kNotInitialized);
    SetErrorInfo(0, nullptr);
    return std::forward<Body>(body)();
  }
  // Close, as a client calls it.
  HRESULT Close();

  // The channel of that name, or null.
  kd::KeldarionChannel* Channel(std::u16string_view name);
  kd::KeldarionChannel& Channel1() { return *Channel(u"Channel1"); }
  // put_Enabled of the channel, as a client sets it.
  void Enable(std::u16string_view name, bool enabled = true);

  // The text of the driver's last card error, which ErrorQuery hands out;
  // "" for none. Reading it takes nothing away.
  std::string LastCardErrorText();

  ComPtr<TestKeldarion> driver;

 private:
  static IID InterfaceId(std::u16string_view interfaceName);
  HRESULT apartment_ = E_FAIL;
};

}  // namespace digitizer_test
