// What Initialize opens for a resource name: the cards a logical name's
// driver session or a well-formed resource descriptor names, and nothing for
// a name that names nothing. The store is the configuration server stand-in,
// registered into the test's registry and reading a file of the test's own;
// the card simulator's call log shows which devices were opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ivi/ivi_driver.h"
#include "platform/text.h"
#include "support/driver_fixture.h"
#include "tests/configserver/configserver_fixture.h"

namespace digitizer_test {
namespace {

using Devices = std::vector<std::string>;

constexpr std::string_view kStore = R"(<?xml version="1.0" encoding="UTF-8"?>
<IviConfigurationStore version="1">
  <SoftwareModules>
    <SoftwareModule name="Keldarion"/>
    <SoftwareModule name="OtherDmm"/>
  </SoftwareModules>
  <HardwareAssets>
    <HardwareAsset name="Card pair" ioResourceDescriptor="PXI0::5::INSTR"/>
    <HardwareAsset name="Box" ioResourceDescriptor="TCPIP::box7::inst0::INSTR"/>
    <HardwareAsset name="Blank"/>
    <HardwareAsset name="Word" ioResourceDescriptor="Cards"/>
  </HardwareAssets>
  <DriverSessions>
    <DriverSession name="Cards" softwareModule="Keldarion" hardwareAsset="Card pair"/>
    <DriverSession name="BoxSession" softwareModule="Keldarion" hardwareAsset="Box"/>
    <DriverSession name="Unmoduled" hardwareAsset="Card pair"/>
    <DriverSession name="NoAsset" softwareModule="Keldarion"/>
    <DriverSession name="BlankAsset" softwareModule="Keldarion" hardwareAsset="Blank"/>
    <DriverSession name="WordAsset" softwareModule="Keldarion" hardwareAsset="Word"/>
    <DriverSession name="Simulated" softwareModule="Keldarion" simulate="true"/>
    <DriverSession name="Dmm" softwareModule="OtherDmm" hardwareAsset="Card pair"/>
  </DriverSessions>
  <LogicalNames>
    <LogicalName name="MyCards" session="Cards"/>
    <LogicalName name="MyBox" session="BoxSession"/>
    <LogicalName name="SimScope" session="Simulated"/>
    <LogicalName name="DmmBench" session="Dmm"/>
  </LogicalNames>
</IviConfigurationStore>
)";

const Devices kLocalCards = {"/dev/vlkd0", "/dev/vlkd1"};
const Devices kBoxInstrument = {"TCPIP::box7::inst0::INSTR"};
const Devices kNone = {};

// The devices the call log shows opened, in order.
Devices OpenedDevices() {
  Devices opened;
  for (const vlkd_sim::CallRecord& call : vlkd_sim::CallLog()) {
    if (call.function == vlkd_sim::Function::kOpen && call.handle != 0) opened.push_back(call.device);
  }
  return opened;
}

bool AnyOpenTried() {
  for (const vlkd_sim::CallRecord& call : vlkd_sim::CallLog()) {
    if (call.function == vlkd_sim::Function::kOpen) return true;
  }
  return false;
}

class ResourceName : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(configserver_test::DriverStore::RegisterServer(), S_OK);
    store_.Use(kStore);
    vlkd_sim::Topology topology = LocalCards({Card(), Card()});
    topology.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card()}});
    UseTopology(topology);
  }

  void RemoveStore() { std::filesystem::remove(store_.path()); }

  struct Case;
  void RunCases(std::initializer_list<Case> cases);

  configserver_test::DriverStore store_;
};

struct ResourceName::Case {
  std::u16string_view resource;
  std::u16string_view options;
  // Opened: the devices, and the IO resource descriptor the driver reads.
  Devices opened;
  std::u16string_view descriptor;
  // Refused: the text after "Unknown resource." (empty: opened).
  std::string_view refusal;
};

void ResourceName::RunCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.resource) + " | " + kd::WideToAnsi(c.options));
    vlkd_sim::ClearCallLog();
    const HRESULT hr = Initialize(c.options, c.resource);
    if (c.refusal.empty()) {
      EXPECT_EQ(hr, S_OK) << TakeReported().description;
      EXPECT_EQ(OpenedDevices(), c.opened);
      BStr descriptor;
      EXPECT_EQ(driver->get_IoResourceDescriptor(descriptor.ReleaseAndGetAddressOf()), S_OK);
      EXPECT_EQ(descriptor.View(), c.descriptor);
    } else {
      EXPECT_EQ(hr, kResourceUnknown);
      EXPECT_EQ(TakeReported().description, "Keldarion: Unknown resource.\r\n" + std::string(c.refusal));
      EXPECT_FALSE(AnyOpenTried());
      EXPECT_FALSE(driver->IsInitialized());
    }
    if (driver->IsInitialized()) {
      ASSERT_EQ(Close(), S_OK);
    }
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  }
}

TEST_F(ResourceName, WithAStoreOnlyALogicalNameOrAWellFormedDescriptorOpensCards) {
  RunCases({
      // Logical names and the driver sessions they lead to.
      {u"MyCards", u"", kLocalCards, u"PXI0::5::INSTR", ""},
      {u"Cards", u"", kLocalCards, u"PXI0::5::INSTR", ""},
      {u"MyBox", u"", kBoxInstrument, u"TCPIP::box7::inst0::INSTR", ""},
      // A session that names no software module is taken as the driver's.
      {u"Unmoduled", u"", kLocalCards, u"PXI0::5::INSTR", ""},
      // A simulated session needs no hardware asset, nor does one that the
      // option string simulates.
      {u"SimScope", u"", kNone, u"", ""},
      {u"NoAsset", u"Simulate=true", kNone, u"", ""},
      // Well-formed descriptors: the local cards whatever the numbers, the
      // network box by its host.
      {u"PXI0::5::INSTR", u"", kLocalCards, u"PXI0::5::INSTR", ""},
      {u"PXI3::17::INSTR", u"", kLocalCards, u"PXI3::17::INSTR", ""},
      {u"PXI::2::0::INSTR", u"", kLocalCards, u"PXI::2::0::INSTR", ""},
      {u"pxi0::1::instr", u"", kLocalCards, u"pxi0::1::instr", ""},
      {u"TCPIP::box7::inst0::INSTR", u"", kBoxInstrument, u"TCPIP::box7::inst0::INSTR", ""},
      {u"TCPIP0::box7::INSTR", u"", kBoxInstrument, u"TCPIP0::box7::INSTR", ""},
      {u"TCPIP::localhost::inst0::INSTR", u"", kLocalCards, u"TCPIP::localhost::inst0::INSTR", ""},
      // Names that name nothing.
      {u"Nothing", u"", {}, u"", "Resource descriptor = Nothing."},
      {u"mycards", u"", {}, u"", "Resource descriptor = mycards."},
      {u"", u"", {}, u"", "Resource descriptor = ."},
      {u"PXI0::5", u"", {}, u"", "Resource descriptor = PXI0::5."},
      {u"PXI0::5::INSTR ", u"", {}, u"", "Resource descriptor = PXI0::5::INSTR ."},
      {u"::INSTR", u"", {}, u"", "Resource descriptor = ::INSTR."},
      {u"0PXI::5::INSTR", u"", {}, u"", "Resource descriptor = 0PXI::5::INSTR."},
      {u"PXI0::::INSTR", u"", {}, u"", "Resource descriptor = PXI0::::INSTR."},
      // Sessions that name no cards, or cards of another driver.
      {u"NoAsset", u"", {}, u"", "Logical name = NoAsset. Driver session NoAsset has no hardware asset."},
      {u"BlankAsset", u"", {}, u"",
       "Logical name = BlankAsset. Hardware asset Blank of driver session BlankAsset has no IO resource "
       "descriptor."},
      {u"WordAsset", u"", {}, u"", "Resource descriptor = Cards. Logical name = WordAsset."},
      {u"DmmBench", u"", {}, u"",
       "Logical name = DmmBench. Driver session Dmm belongs to software module OtherDmm."},
      {u"DmmBench", u"Simulate=true", {}, u"",
       "Logical name = DmmBench. Driver session Dmm belongs to software module OtherDmm."},
  });
}

// Once the store file is gone, a logical name is only a name: it opens
// nothing unless it is a well-formed descriptor itself.
TEST_F(ResourceName, WithoutAStoreFileOnlyAWellFormedDescriptorOpensCards) {
  RemoveStore();
  RunCases({
      {u"SimScope", u"", {}, u"", "Resource descriptor = SimScope."},
      {u"MyCards", u"", {}, u"", "Resource descriptor = MyCards."},
      {u"PXI0::5::INSTR", u"", kLocalCards, u"PXI0::5::INSTR", ""},
      {u"TCPIP::box7::inst0::INSTR", u"", kBoxInstrument, u"TCPIP::box7::inst0::INSTR", ""},
      // Simulation opens nothing, so the name is not held to the form.
      {u"SimScope", u"Simulate=true", kNone, u"SimScope", ""},
  });
}

// Which cards a network box descriptor opens, over one local card of four
// channels and the box "box7" of one instrument of two channels: "TCPIP"
// with an optional board number names a box in any letter case; the host
// "localhost", in any letter case and nothing else, is this computer; any
// other host is a box, in any letter case, and one that is not there is an
// unknown resource. The same through a store's hardware assets.
constexpr std::string_view kBoxNamesStore = R"(<?xml version="1.0" encoding="UTF-8"?>
<IviConfigurationStore version="1">
  <SoftwareModules>
    <SoftwareModule name="Keldarion"/>
  </SoftwareModules>
  <HardwareAssets>
    <HardwareAsset name="LowerBox" ioResourceDescriptor="tcpip::box7::inst0::INSTR"/>
    <HardwareAsset name="MixedBox" ioResourceDescriptor="Tcpip0::box7::inst0::instr"/>
    <HardwareAsset name="UpperBox" ioResourceDescriptor="TCPIP::BOX7::inst0::INSTR"/>
    <HardwareAsset name="UpperLoopback" ioResourceDescriptor="TCPIP::LOCALHOST::inst0::INSTR"/>
    <HardwareAsset name="LoopbackLike" ioResourceDescriptor="TCPIP::localhost7::inst0::INSTR"/>
    <HardwareAsset name="LoopbackDomain" ioResourceDescriptor="TCPIP::localhost.example.org::inst0::INSTR"/>
  </HardwareAssets>
  <DriverSessions>
    <DriverSession name="LowerBox" softwareModule="Keldarion" hardwareAsset="LowerBox"/>
    <DriverSession name="MixedBox" softwareModule="Keldarion" hardwareAsset="MixedBox"/>
    <DriverSession name="UpperBox" softwareModule="Keldarion" hardwareAsset="UpperBox"/>
    <DriverSession name="UpperLoopback" softwareModule="Keldarion" hardwareAsset="UpperLoopback"/>
    <DriverSession name="LoopbackLike" softwareModule="Keldarion" hardwareAsset="LoopbackLike"/>
    <DriverSession name="LoopbackDomain" softwareModule="Keldarion" hardwareAsset="LoopbackDomain"/>
  </DriverSessions>
</IviConfigurationStore>
)";

// The devices the call log shows asked for, opened or not, in order.
Devices TriedDevices() {
  Devices tried;
  for (const vlkd_sim::CallRecord& call : vlkd_sim::CallLog()) {
    if (call.function == vlkd_sim::Function::kOpen) tried.push_back(call.device);
  }
  return tried;
}

TEST_F(ResourceName, TcpipInAnyCaseNamesABoxAndOnlyLocalhostIsThisComputer) {
  store_.Use(kBoxNamesStore);
  vlkd_sim::Topology topology = LocalCards({Card(kRx613Type, 1, 4)});
  topology.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card(kRx613Type, 1, 2)}});
  UseTopology(topology);

  const Devices localCard = {"/dev/vlkd0"};
  const Devices box = {"TCPIP::box7::inst0::INSTR"};
  struct Case {
    std::u16string_view resource;
    // Opened: these devices, and as many channels. Refused (none opened):
    // the devices asked for, and the descriptor and box the text names.
    Devices opened;
    LONG channels;
    Devices tried;
    std::string_view refusedDescriptor;
    std::string_view missingBox;
  };
  const Case cases[] = {
      // The interface in any case, with or without a board number.
      {u"TCPIP::box7::inst0::INSTR", box, 2, {}, "", ""},
      {u"tcpip::box7::inst0::INSTR", box, 2, {}, "", ""},
      {u"Tcpip0::box7::inst0::instr", box, 2, {}, "", ""},
      {u"TCPIP0::box7::INSTR", box, 2, {}, "", ""},
      {u"tCpIp12::box7::INSTR", box, 2, {}, "", ""},
      {u"TCPIPX::box7::INSTR", box, 2, {}, "", ""},
      // The host in any case; the card library is asked for it as written.
      {u"TCPIP::BOX7::inst0::INSTR", {"TCPIP::BOX7::inst0::INSTR"}, 2, {}, "", ""},
      {u"tcpip0::Box7::INSTR", {"TCPIP::Box7::inst0::INSTR"}, 2, {}, "", ""},
      // The loopback host, in any case.
      {u"TCPIP::localhost::inst0::INSTR", localCard, 4, {}, "", ""},
      {u"TCPIP::LOCALHOST::inst0::INSTR", localCard, 4, {}, "", ""},
      {u"tcpip0::LocalHost::INSTR", localCard, 4, {}, "", ""},
      // Other interfaces are the local cards.
      {u"PXI0::1::INSTR", localCard, 4, {}, "", ""},
      {u"pxi0::1::instr", localCard, 4, {}, "", ""},
      // Hosts that only begin like the loopback host, domain names and
      // hosts of no box: boxes that are not there.
      {u"TCPIP::localhost7::inst0::INSTR", {}, 0, {"TCPIP::localhost7::inst0::INSTR"},
       "TCPIP::localhost7::inst0::INSTR", "localhost7"},
      {u"TCPIP::localhost.example.org::inst0::INSTR", {}, 0, {"TCPIP::localhost.example.org::inst0::INSTR"},
       "TCPIP::localhost.example.org::inst0::INSTR", "localhost.example.org"},
      {u"tcpip::LOCALHOST7::INSTR", {}, 0, {"TCPIP::LOCALHOST7::inst0::INSTR"}, "tcpip::LOCALHOST7::INSTR",
       "LOCALHOST7"},
      {u"TCPIP::box7.example.org::INSTR", {}, 0, {"TCPIP::box7.example.org::inst0::INSTR"},
       "TCPIP::box7.example.org::INSTR", "box7.example.org"},
      {u"tcpip::box8::inst0::INSTR", {}, 0, {"TCPIP::box8::inst0::INSTR"}, "tcpip::box8::inst0::INSTR", "box8"},
      // The same through a store's hardware assets.
      {u"LowerBox", box, 2, {}, "", ""},
      {u"MixedBox", box, 2, {}, "", ""},
      {u"UpperBox", {"TCPIP::BOX7::inst0::INSTR"}, 2, {}, "", ""},
      {u"UpperLoopback", localCard, 4, {}, "", ""},
      {u"LoopbackLike", {}, 0, {"TCPIP::localhost7::inst0::INSTR"}, "TCPIP::localhost7::inst0::INSTR",
       "localhost7"},
      {u"LoopbackDomain", {}, 0, {"TCPIP::localhost.example.org::inst0::INSTR"},
       "TCPIP::localhost.example.org::inst0::INSTR", "localhost.example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.resource));
    vlkd_sim::ClearCallLog();
    const HRESULT hr = Initialize(u"", c.resource);
    if (!c.opened.empty()) {
      EXPECT_EQ(hr, S_OK) << TakeReported().description;
      EXPECT_EQ(OpenedDevices(), c.opened);
      EXPECT_EQ(driver->GetCardSession()->GetCardCount(), 1u);
      EXPECT_EQ(driver->GetCardSession()->GetCardChannelCount(0), c.channels);
    } else {
      EXPECT_EQ(hr, kResourceUnknown);
      EXPECT_EQ(TakeReported().description, "Keldarion: Unknown resource.\r\nResource descriptor = " +
                                                std::string(c.refusedDescriptor) +
                                                ". No card was found at the network box " +
                                                std::string(c.missingBox) + ".");
      EXPECT_EQ(TriedDevices(), c.tried);
      EXPECT_FALSE(driver->IsInitialized());
    }
    if (driver->IsInitialized()) {
      ASSERT_EQ(Close(), S_OK);
    }
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  }
}

// A second instrument on the cards that a first one holds is told they are
// in use, on both of them; once the first has closed, the second opens.
TEST_F(ResourceName, CardsHeldByAnotherInstrumentAreInUse) {
  ComPtr<TestKeldarion> second;
  ASSERT_EQ(TestKeldarion::Create(&second), S_OK);
  ComPtr<IIviDriver> secondDriver;
  ASSERT_EQ(second->QueryInterface(IID_IIviDriver, secondDriver.ReleaseAndGetVoidAddressOf()), S_OK);
  const auto initializeSecond = [&](std::u16string_view resource) {
    const BStr name(resource);
    const BStr options(u"");
    return secondDriver->Initialize(name.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get());
  };
  const std::string inUse = "Keldarion: Unknown resource.\r\nResource descriptor = PXI0::1::INSTR. The resource is in "
                            "use: another instrument session of this process holds its cards.";

  ASSERT_EQ(Initialize(u"", u"MyCards"), S_OK);
  EXPECT_EQ(initializeSecond(u"PXI0::1::INSTR"), kResourceUnknown);
  EXPECT_EQ(TakeReported().description, inUse);
  // The network box is not held: it opens beside the local cards.
  ASSERT_EQ(initializeSecond(u"TCPIP::box7::inst0::INSTR"), S_OK);
  // Once held, it is in use under any spelling of its host.
  ASSERT_EQ(Close(), S_OK);
  EXPECT_EQ(Initialize(u"", u"tcpip::BOX7::INSTR"), kResourceUnknown);
  EXPECT_EQ(TakeReported().description,
            "Keldarion: Unknown resource.\r\nResource descriptor = tcpip::BOX7::INSTR. The resource is in use: "
            "another instrument session of this process holds its cards.");
  ASSERT_EQ(Initialize(u"", u"MyCards"), S_OK);
  ASSERT_EQ(secondDriver->Close(), S_OK);

  ASSERT_EQ(Close(), S_OK);
  ASSERT_EQ(initializeSecond(u"PXI0::1::INSTR"), S_OK);
  EXPECT_EQ(Initialize(u"", u"PXI0::1::INSTR"), kResourceUnknown);
  EXPECT_EQ(TakeReported().description, inUse);
  ASSERT_EQ(secondDriver->Close(), S_OK);

  // Cards that are not there are unknown, not in use.
  UseTopology(LocalCards({}));
  EXPECT_EQ(initializeSecond(u"PXI0::1::INSTR"), kResourceUnknown);
  EXPECT_EQ(TakeReported().description,
            "Keldarion: Unknown resource.\r\nResource descriptor = PXI0::1::INSTR. No card was found.");
}

// Where nothing answers at all, the text says that no card was found, and
// where it looked; the status stays the one of an unknown resource.
TEST_F(ResourceName, WhereNoCardAnswersTheTextSaysSo) {
  UseTopology(vlkd_sim::Topology{});
  struct Case {
    std::u16string_view resource;
    std::string_view text;
  };
  const Case cases[] = {
      {u"PXI0::1::INSTR", "Resource descriptor = PXI0::1::INSTR. No card was found."},
      {u"TCPIP::localhost::INSTR", "Resource descriptor = TCPIP::localhost::INSTR. No card was found."},
      {u"MyCards", "Resource descriptor = PXI0::5::INSTR. No card was found."},
      {u"TCPIP::box7::inst0::INSTR",
       "Resource descriptor = TCPIP::box7::inst0::INSTR. No card was found at the network box box7."},
      {u"MyBox", "Resource descriptor = TCPIP::box7::inst0::INSTR. No card was found at the network box box7."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.resource));
    EXPECT_EQ(Initialize(u"", c.resource), kResourceUnknown);
    EXPECT_EQ(TakeReported().description, "Keldarion: Unknown resource.\r\n" + std::string(c.text));
    EXPECT_FALSE(driver->IsInitialized());
  }
  // Simulation opens nothing, and finds nothing missing.
  EXPECT_EQ(Initialize(u"Simulate=true", u"PXI0::1::INSTR"), S_OK);
}

// A descriptor whose cards cannot be opened for a reason of the driver's
// own says why in the text, after the descriptor: Initialize failed, and
// no ErrorQuery can be asked.
TEST_F(ResourceName, WhereTheCardsCannotBeOpenedTheTextSaysWhy) {
  struct Case {
    std::u16string resource;
    vlkd_sim::Topology topology;
    std::string why;
  };
  const std::u16string longHost(79, u'h');
  const Case cases[] = {
      {u"TCPIP::[::1]::INSTR", {}, "No card was found at the network box [::1]."},
      {u"tcpip0::[fe80::1:2]::inst0::INSTR", {}, "No card was found at the network box [fe80::1:2]."},
      // Not the form of a descriptor.
      {u"TCPIP::[::1::INSTR", {}, ""},
      {u"TCPIP::" + std::u16string(78, u'h') + u"::INSTR", {},
       "No card was found at the network box " + std::string(78, 'h') + "."},
      {u"TCPIP::" + longHost + u"::INSTR", {},
       "The network box host has 79 characters; at most 78 fit the card library's device names."},
      {u"PXI0::" + std::u16string(243, u'5') + u"::INSTR", LocalCards({Card()}),
       "Resource descriptor longer than 255 characters."},
      {u"PXI0::1::INSTR", LocalCards(std::vector<vlkd_sim::CardSpec>(17, Card())), "More than 16 cards."},
      // A card that carries the Corvex module, and no module.
      {u"PXI0::1::INSTR", LocalCards({Card(), Card(kRx613Type, 1, 4, 0x40)}, false), "Could not open Corvex."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.resource));
    UseTopology(c.topology);
    EXPECT_EQ(Initialize(u"", c.resource), kResourceUnknown);
    EXPECT_EQ(TakeReported().description, "Keldarion: Unknown resource.\r\nResource descriptor = " +
                                              kd::WideToAnsi(c.resource) + "." + (c.why.empty() ? "" : " " + c.why));
    EXPECT_FALSE(driver->IsInitialized());
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  }

  // A card that reports more channels than a card has.
  UseTopology(LocalCards({Card(), Card()}));
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd1", 1100, 10).ok());
  EXPECT_EQ(Initialize(u"", u"PXI0::1::INSTR"), kResourceUnknown);
  EXPECT_EQ(TakeReported().description,
            "Keldarion: Unknown resource.\r\nResource descriptor = PXI0::1::INSTR. /dev/vlkd1 reports 40 channels; 1 to "
            "32 are supported.");
}

}  // namespace
}  // namespace digitizer_test
