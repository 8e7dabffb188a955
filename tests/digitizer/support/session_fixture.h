// A card session over the process-wide card simulator: the fixture resets
// the simulator before each test, renders its call log as short lines
// ("get32 /dev/vlkd0 2000"), and checks after each test that no handle was
// left open.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_context.h"
#include "core/enum_formatter.h"
#include "core/error_reporter.h"
#include "digitizer/card_session.h"
#include "keldarion_ids.h"
#include "tests/support/temp_registry.h"
#include "vlkd_sim.h"

namespace digitizer_test {

inline constexpr HRESULT kInstrumentStatus = KD_HR(0x80047001);
inline constexpr HRESULT kResourceUnknown = KD_HR(0x80047060);

// Card types whose identity replies name models of the driver's table.
inline constexpr LONG kRx510Type = 0x00031000;  // "Rx5.10xx Series"
inline constexpr LONG kRx613Type = 0x00051300;  // "Rx6.13xx Series"
inline constexpr LONG kRy71bType = 0x00081B00;  // "Ry7.1bxx Series"
inline constexpr LONG kHv211BoxType = 0x02110000;  // "Hv2.11x"

class CountingPoller final : public kd::IInstrErrorPoller {
 public:
  HRESULT PollInstrumentStatus() override {
    ++polls;
    return S_OK;
  }
  int polls = 0;
};

class NoEnums final : public kd::IEnumFormatter {
 public:
  HRESULT FormatEnumValue(std::u16string_view, LONG, std::u16string&) override { return E_NOTIMPL; }
  HRESULT ParseEnumName(std::u16string_view, std::u16string_view, LONG&) override { return E_NOTIMPL; }
  LONG GetMaxEnumNameLength(std::u16string_view) override { return 0; }
};

vlkd_sim::CardSpec Card(LONG type = kRx613Type, int32_t factorA = 1, int32_t factorB = 4, int32_t features = 0);
vlkd_sim::Topology LocalCards(std::vector<vlkd_sim::CardSpec> cards, bool hasSync0 = false);

// The call log as lines: "open <device>" (with " -> none" when it gave 0),
// "close <device>", "get32 <device> <param>", "set32 <device> <param>=<value>",
// "transfer <device> type=<t> direction=<d> notify=<n> offset=<o> length=<l>",
// "error <device>"; a failed set, get or transfer ends in " fails".
std::vector<std::string> LogLines();
// What Open reads of each card it finds.
std::vector<std::string> CardProbe(std::string_view device);
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts);

class CardSessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void UseTopology(const vlkd_sim::Topology& topology);
  void AddFault(const vlkd_sim::Fault& fault);
  HRESULT Open(std::u16string_view descriptor) { return Open(session, descriptor); }
  HRESULT Open(kd::CMyIoSession& target, std::u16string_view descriptor) {
    return target.Open(descriptor, &poller, &reporter, &enums);
  }
  // The device that the session's handle names, "" for none.
  static std::string DeviceOf(LONG handle);
  // The session's last card error; "" and 0 for none.
  kd::CardError LastError() { return session.Errors().Peek().value_or(kd::CardError{}); }

  CountingPoller poller;
  NoEnums enums;
  kd::CKeldarionErrorReporter reporter{CLSID_Keldarion, nullptr};
  kd::CMyIoSession session;

 private:
  std::optional<kd_test::TempRegistry> registry_;
};

}  // namespace digitizer_test
