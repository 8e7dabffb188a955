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

TEST(DeviceName, ABoxHostHasAtMost78Characters) {
  EXPECT_EQ(kd::MaxBoxHostLength(), 78u);
  EXPECT_TRUE(kd::BoxInstrumentDeviceName(std::string(kd::MaxBoxHostLength(), 'h'), 0));
  EXPECT_FALSE(kd::BoxInstrumentDeviceName(std::string(kd::MaxBoxHostLength() + 1, 'h'), 0));
}

TEST(LocateCards, DescriptorsTable) {
  const std::string noHost = "Resource descriptor names no host between \"::\" separators";
  struct Case {
    std::string descriptor;
    std::string host;  // of a located descriptor
    std::string why;   // empty: located
  };
  const Case cases[] = {
      {"", "", ""},
      {"PXI0::3::INSTR", "", ""},
      {"TCPIP::box7::inst0::INSTR", "box7", ""},
      {"TCPIP0::10.0.0.5::inst3::INSTR", "10.0.0.5", ""},
      {"TCPIP::box7::INSTR", "box7", ""},
      {"TCPIP::localhost::inst0::INSTR", "", ""},
      // Letter case counts neither in the interface nor in the loopback
      // host, which is that name alone; a box's host keeps its spelling.
      {"TCPIP::LOCALHOST::INSTR", "", ""},
      {"tcpip::LocalHost::INSTR", "", ""},
      {"TCPIP::localhostess::INSTR", "localhostess", ""},
      {"TCPIP::localhost.localdomain::INSTR", "localhost.localdomain", ""},
      {"TCPIP::127.0.0.1::INSTR", "127.0.0.1", ""},
      {"tcpip::box7::INSTR", "box7", ""},
      {"Tcpip0::Box7::inst0::instr", "Box7", ""},
      // An IPv6 address stands in brackets, "::" and all.
      {"TCPIP::[::1]::INSTR", "[::1]", ""},
      {"TCPIP0::[fe80::1:2]::inst0::INSTR", "[fe80::1:2]", ""},
      {"TCPIP::[::1]x::INSTR", "[::1]x", ""},
      {"TCPIP::[::1::INSTR", "", "The network box host begins with \"[\" and has no closing \"]\""},
      {"TCPIP::[::1]", "", noHost},
      {"TCPIP::" + std::string(78, 'h') + "::INSTR", std::string(78, 'h'), ""},
      {"TCPIP::" + std::string(79, 'h') + "::INSTR", "",
       "The network box host has 79 characters; at most 78 fit the card library's device names"},
      {"tcpip::box7", "", noHost},
      {"TCPIP::box7", "", noHost},
      {"TCPIP::::INSTR", "", noHost},
      {"TCPIP", "", noHost},
      {std::string(255, 'x'), "", ""},
      {std::string(256, 'x'), "", "Resource descriptor longer than 255 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    std::string why;
    const auto location = kd::LocateCards(c.descriptor, why);
    ASSERT_EQ(location.has_value(), c.why.empty()) << why;
    if (location) {
      EXPECT_EQ(location->host, c.host);
    } else {
      EXPECT_EQ(why, c.why);
    }
  }
}

}  // namespace
