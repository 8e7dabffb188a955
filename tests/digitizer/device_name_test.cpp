// Device names and where a resource descriptor says the cards are.
#include <gtest/gtest.h>

#include <string>

#include "digitizer/card_enumeration.h"
#include "digitizer/device_name.h"

namespace {

TEST(DeviceName, NamesOfLocalCardsAndBoxInstruments) {
  EXPECT_EQ(kd::LocalCardDeviceName(0), "/dev/vlkd0");
  EXPECT_EQ(kd::LocalCardDeviceName(15), "/dev/vlkd15");
  EXPECT_EQ(kd::BoxInstrumentDeviceName("box7", 1), "TCPIP::box7::inst1::INSTR");
  // A per cent sign in a host is text, not a conversion.
  EXPECT_EQ(kd::BoxInstrumentDeviceName("a%sb", 0), "TCPIP::a%sb::inst0::INSTR");
}

TEST(DeviceName, ANameLongerThan99CharactersIsRefused) {
  const std::string host(78, 'h');  // with instrument 9 the name is 99 characters
  ASSERT_TRUE(kd::BoxInstrumentDeviceName(host, 9));
  EXPECT_EQ(kd::BoxInstrumentDeviceName(host, 9)->size(), 99u);
  EXPECT_FALSE(kd::BoxInstrumentDeviceName(host, 10));
  EXPECT_FALSE(kd::BoxInstrumentDeviceName(std::string(300, 'h'), 0));
}

TEST(LocateCards, DescriptorsTable) {
  struct Case {
    std::string descriptor;
    bool located;
    std::string host;
  };
  const Case cases[] = {
      {"", true, ""},
      {"PXI0::3::INSTR", true, ""},
      {"TCPIP::box7::inst0::INSTR", true, "box7"},
      {"TCPIP0::10.0.0.5::inst3::INSTR", true, "10.0.0.5"},
      {"TCPIP::box7::INSTR", true, "box7"},
      {"TCPIP::localhost::inst0::INSTR", true, ""},
      // Letter case counts neither in the interface nor in the loopback
      // host, which is that name alone.
      {"TCPIP::LOCALHOST::INSTR", true, ""},
      {"tcpip::LocalHost::INSTR", true, ""},
      {"TCPIP::localhostess::INSTR", true, "localhostess"},
      {"TCPIP::localhost.localdomain::INSTR", true, "localhost.localdomain"},
      {"TCPIP::127.0.0.1::INSTR", true, "127.0.0.1"},
      {"tcpip::box7::INSTR", true, "box7"},
      {"Tcpip0::Box7::inst0::instr", true, "Box7"},
      {"tcpip::box7", false, ""},
      {"TCPIP::box7", false, ""},
      {"TCPIP::::INSTR", false, ""},
      {"TCPIP", false, ""},
      {std::string(255, 'x'), true, ""},
      {std::string(256, 'x'), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    std::string why;
    const auto location = kd::LocateCards(c.descriptor, why);
    ASSERT_EQ(location.has_value(), c.located);
    if (location) {
      EXPECT_EQ(location->host, c.host);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

}  // namespace
