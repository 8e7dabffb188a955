// ErrorQuery as a client meets it through IIviDriverUtility: the usual loop
// "query until the code is 0" ends, each instrument hands out the errors of
// its own cards only, and a new Initialize starts with none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "platform/text.h"
#include "support/driver_fixture.h"

namespace digitizer_test {
namespace {

constexpr LONG kValueRejected = 0x107;

struct Answer {
  LONG code = 0;
  std::string message;
};

// The answers of the drain loop, the last one with code 0; it gives up after
// a few queries, so that a queue that never drains fails rather than hangs.
std::vector<Answer> Drain(TestKeldarion* driver) {
  ComPtr<IIviDriverUtility> utility;
  EXPECT_EQ(driver->QueryInterface(IID_IIviDriverUtility, utility.ReleaseAndGetVoidAddressOf()), S_OK);
  std::vector<Answer> answers;
  for (int i = 0; i < 4 && utility; ++i) {
    LONG code = -1;
    BStr message;
    EXPECT_EQ(utility->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
    answers.push_back({code, kd::WideToAnsi(message.View())});
    if (code == 0) break;
  }
  return answers;
}

// put_Range of Channel1, as a client calls it.
HRESULT PutRange(TestKeldarion* driver, double range) {
  ComPtr<IIviScope> scope;
  ComPtr<IIviScopeChannels> channels;
  ComPtr<IIviScopeChannel> channel;
  const BStr name(u"Channel1");
  HRESULT hr = driver->QueryInterface(IID_IIviScope, scope.ReleaseAndGetVoidAddressOf());
  if (SUCCEEDED(hr)) hr = scope->get_Channels(channels.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = channels->get_Item(name.Get(), channel.ReleaseAndGetAddressOf());
  return SUCCEEDED(hr) ? channel->put_Range(range) : hr;
}

HRESULT InitializeObject(TestKeldarion* driver, std::u16string_view resource, std::u16string_view options, bool reset) {
  ComPtr<IIviDriver> root;
  const HRESULT hr = driver->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  const BStr resourceName(resource);
  const BStr optionString(options);
  return root->Initialize(resourceName.Get(), VARIANT_FALSE, reset ? VARIANT_TRUE : VARIANT_FALSE,
                          optionString.Get());
}

HRESULT CloseObject(TestKeldarion* driver) {
  ComPtr<IIviDriver> root;
  const HRESULT hr = driver->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf());
  return FAILED(hr) ? hr : root->Close();
}

class ErrorQuery : public DriverTest {
 protected:
  // 50 V is more than a card's range: the card refuses it with its own error,
  // and the member publishes it as the driver's members do.
  void MakeACardError(TestKeldarion* target) {
    ASSERT_EQ(PutRange(target, 100.0), kInstrumentStatus);
    EXPECT_EQ(TakeReported().description, InstrumentStatusText());
  }
  static void ExpectTheRefusedRange(const Answer& answer) {
    EXPECT_EQ(answer.code, kValueRejected);
    EXPECT_EQ(answer.message.rfind("Parameter 30010", 0), 0u) << answer.message;
  }
  static void ExpectNoError(const std::vector<Answer>& answers) {
    EXPECT_EQ(answers.size(), 1u);
    if (answers.empty()) return;
    EXPECT_EQ(answers[0].code, 0);
    EXPECT_EQ(answers[0].message, "No error.");
  }
};

TEST_F(ErrorQuery, BeforeAnyCardErrorThereIsNone) {
  InitializeOn(LocalCards({Card()}));
  ExpectNoError(Drain(driver.Get()));
}

TEST_F(ErrorQuery, ACardErrorIsHandedOutOnce) {
  InitializeOn(LocalCards({Card()}));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    MakeACardError(driver.Get());
    const std::vector<Answer> answers = Drain(driver.Get());
    ASSERT_EQ(answers.size(), 2u);
    ExpectTheRefusedRange(answers[0]);
    EXPECT_EQ(answers[1].code, 0);
    EXPECT_EQ(answers[1].message, "No error.");
  }
  // The queries ask no card.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"set32 /dev/vlkd0 30090=0", "set64 /dev/vlkd0 30010=50000 fails",
                                                  "error /dev/vlkd0", "set32 /dev/vlkd0 30090=0",
                                                  "set64 /dev/vlkd0 30010=50000 fails", "error /dev/vlkd0"}));
}

// Another instrument of the process, simulated or on cards of its own,
// neither sees this one's card error nor takes it away.
TEST_F(ErrorQuery, AnInstrumentReportsOnlyTheErrorsOfItsOwnCards) {
  vlkd_sim::Topology topology = LocalCards({Card()});
  topology.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card()}});
  struct Case {
    const char* other;
    std::u16string_view resource;
    std::u16string_view options;
  };
  const Case cases[] = {
      {"simulated", u"PXI0::5::INSTR", u"Simulate=true"},
      {"on a network box", u"TCPIP::box7::inst0::INSTR", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    InitializeOn(topology);
    ComPtr<TestKeldarion> other;
    ASSERT_EQ(TestKeldarion::Create(&other), S_OK);
    ASSERT_EQ(InitializeObject(other.Get(), c.resource, c.options, false), S_OK);

    MakeACardError(driver.Get());
    ExpectNoError(Drain(other.Get()));
    const std::vector<Answer> answers = Drain(driver.Get());
    ASSERT_EQ(answers.size(), 2u);
    ExpectTheRefusedRange(answers[0]);

    // And the other way round, for the instrument on cards.
    if (c.options.empty()) {
      MakeACardError(other.Get());
      ExpectNoError(Drain(driver.Get()));
      EXPECT_EQ(Drain(other.Get()).size(), 2u);
    }
    EXPECT_EQ(CloseObject(other.Get()), S_OK);
    other = nullptr;
    ASSERT_EQ(Close(), S_OK);
  }
}

// An error left by the last session does not outlive it.
TEST_F(ErrorQuery, InitializeStartsWithoutACardError) {
  struct Case {
    const char* how;
    std::u16string_view options;
    bool reset;
  };
  const Case cases[] = {
      {"on the cards, with reset", u"", true},
      {"on the cards", u"", false},
      {"simulated", u"Simulate=true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    InitializeOn(LocalCards({Card()}));
    MakeACardError(driver.Get());
    ASSERT_EQ(Close(), S_OK);
    ASSERT_EQ(InitializeObject(driver.Get(), u"PXI0::1::INSTR", c.options, c.reset), S_OK);
    ExpectNoError(Drain(driver.Get()));
    ASSERT_EQ(Close(), S_OK);
  }
}

}  // namespace
}  // namespace digitizer_test
