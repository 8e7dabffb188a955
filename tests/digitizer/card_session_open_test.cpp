// Opening and closing the card session over simulated topologies: the exact
// card-library calls, the card list, and no handle left behind, also when
// Open fails part way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "digitizer/card_error.h"
#include "digitizer/device_claims.h"
#include "platform/text.h"
#include "support/allocation_failure.h"
#include "support/session_fixture.h"

namespace digitizer_test {
namespace {

using Lines = std::vector<std::string>;

class CardSessionOpen : public CardSessionTest {};

TEST_F(CardSessionOpen, OneLocalCard) {
  // Card(type, 1, 4) gives a card of 1×4 channels; the descriptor names PXI0::1, but probing still
  // starts at /dev/vlkd0.
  UseTopology(LocalCards({Card(kRx510Type, 1, 4)}));

  ASSERT_EQ(Open(u"PXI0::1::INSTR"), S_OK);
  // Enumeration stops at the first device whose open answers none, here /dev/vlkd1.
  EXPECT_EQ(LogLines(), Concat({CardProbe("/dev/vlkd0"), {"open /dev/vlkd1 -> none"}}));
  ASSERT_EQ(session.GetCardCount(), 1u);
  EXPECT_EQ(DeviceOf(session.GetCardHandle(0)), "/dev/vlkd0");
  EXPECT_EQ(session.GetCardType(0), kRx510Type);
  EXPECT_EQ(session.GetCardChannelCount(0), 4);
  // With no module-carrying card there is no hub: hub handle and hub index are 0, and card 0 is
  // the main card.
  EXPECT_EQ(session.GetHubHandle(), 0);
  EXPECT_EQ(session.GetHubCardIndex(), 0);
  EXPECT_EQ(session.GetMainCardHandle(), session.GetCardHandle(0));

  vlkd_sim::ClearCallLog();
  EXPECT_EQ(session.Close(), S_OK);
  // Close writes 100=64 to each card before closing it, and leaves no handle and an empty card
  // list.
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 100=64", "close /dev/vlkd0"}));
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  EXPECT_EQ(session.GetCardCount(), 0u);
}

TEST_F(CardSessionOpen, TwoCardsOfFourChannelsEachTakeTheProductOfTheirFactors) {
  // The channel count is the product of a card's two factors: 1×4 and 2×2 both give 4.
  UseTopology(LocalCards({Card(kRx613Type, 1, 4), Card(kRx613Type, 2, 2)}));

  ASSERT_EQ(Open(u""), S_OK);
  EXPECT_EQ(LogLines(), Concat({CardProbe("/dev/vlkd0"), CardProbe("/dev/vlkd1"), {"open /dev/vlkd2 -> none"}}));
  ASSERT_EQ(session.GetCardCount(), 2u);
  EXPECT_EQ(session.GetCardChannelCount(0), 4);
  EXPECT_EQ(session.GetCardChannelCount(1), 4);
  EXPECT_EQ(DeviceOf(session.GetCardHandle(1)), "/dev/vlkd1");
  // Both cards stay open after Open; the probe of /dev/vlkd2 leaves no handle.
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 2);

  vlkd_sim::ClearCallLog();
  EXPECT_EQ(session.Close(), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 100=64", "close /dev/vlkd0", "set32 /dev/vlkd1 100=64",
                               "close /dev/vlkd1"}));
}

TEST_F(CardSessionOpen, ThreeCardsWithTheCorvexModuleOnCard1) {
  // The true argument puts sync0 into the topology; card 1, with feature 0x20, carries the Corvex
  // module.
  UseTopology(LocalCards({Card(kRx510Type), Card(kRx613Type, 1, 4, 0x20), Card(kRx510Type)}, true));

  ASSERT_EQ(Open(u""), S_OK);
  // sync0 is opened only after the card enumeration has ended.
  EXPECT_EQ(LogLines(), Concat({CardProbe("/dev/vlkd0"), CardProbe("/dev/vlkd1"), CardProbe("/dev/vlkd2"),
                                {"open /dev/vlkd3 -> none", "open sync0"}}));
  EXPECT_EQ(DeviceOf(session.GetHubHandle()), "sync0");
  EXPECT_EQ(session.GetHubCardIndex(), 1);
  EXPECT_EQ(session.GetMainCardHandle(), session.GetCardHandle(1));

  vlkd_sim::ClearCallLog();
  EXPECT_EQ(session.Close(), S_OK);
  // Close releases sync0 first, then each card in order, and resets the hub handle and hub index
  // to 0.
  EXPECT_EQ(LogLines(), (Lines{"close sync0", "set32 /dev/vlkd0 100=64", "close /dev/vlkd0", "set32 /dev/vlkd1 100=64",
                               "close /dev/vlkd1", "set32 /dev/vlkd2 100=64", "close /dev/vlkd2"}));
  EXPECT_EQ(session.GetHubHandle(), 0);
  EXPECT_EQ(session.GetHubCardIndex(), 0);
}

TEST_F(CardSessionOpen, TheLastCardThatCarriesTheModuleIsTheHub) {
  struct Case {
    std::vector<int32_t> features;
    LONG hub;
  };
  // Features 0x20 and 0x40 each mark a module card, and the highest index among them wins:
  // {0x20,0,0x40} gives 2, {0x40,0x20,0} gives 1, and 0x60 on card 0 alone gives 0.
  const Case cases[] = {
      {{0, 0, 0x40}, 2},
      {{0x20, 0, 0x40}, 2},
      {{0x40, 0x20, 0}, 1},
      {{0x60, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hub);
    std::vector<vlkd_sim::CardSpec> cards;
    for (const int32_t features : c.features) cards.push_back(Card(kRx613Type, 1, 4, features));
    UseTopology(LocalCards(cards, true));
    ASSERT_EQ(Open(u""), S_OK);
    EXPECT_EQ(session.GetHubCardIndex(), c.hub);
    // The main card is the hub card, so its device number equals the hub index.
    EXPECT_EQ(DeviceOf(session.GetMainCardHandle()), "/dev/vlkd" + std::to_string(c.hub));
    session.Close();
    // Each case closes fully so that the next topology starts with no handles.
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  }
}

TEST_F(CardSessionOpen, NetworkBoxWithTwoInstrumentsOpensEveryInstrumentFromZero) {
  vlkd_sim::Topology topology = LocalCards({Card()});
  // Box7's second instrument is Card(kRx613Type, 2, 4), so 2×4 = 8 channels; the local card is
  // never probed for a box descriptor.
  topology.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card(), Card(kRx613Type, 2, 4)}});
  UseTopology(topology);

  ASSERT_EQ(Open(u"TCPIP::box7::inst1::INSTR"), S_OK);
  EXPECT_EQ(LogLines(), Concat({CardProbe("TCPIP::box7::inst0::INSTR"), CardProbe("TCPIP::box7::inst1::INSTR"),
                                {"open TCPIP::box7::inst2::INSTR -> none"}}));
  ASSERT_EQ(session.GetCardCount(), 2u);
  EXPECT_EQ(session.GetCardChannelCount(1), 8);

  vlkd_sim::ClearCallLog();
  session.Close();
  // Close treats box instruments as it treats local cards: 100=64, then close, instrument by
  // instrument.
  EXPECT_EQ(LogLines(), (Lines{"set32 TCPIP::box7::inst0::INSTR 100=64", "close TCPIP::box7::inst0::INSTR",
                               "set32 TCPIP::box7::inst1::INSTR 100=64", "close TCPIP::box7::inst1::INSTR"}));
}

TEST_F(CardSessionOpen, TheLoopbackHostMeansTheLocalCards) {
  vlkd_sim::Topology topology = LocalCards({Card(), Card()});
  topology.boxes.push_back({"localhost", {}, {Card()}});
  UseTopology(topology);

  // Host and prefix match in any case, and both inst0 and a missing instrument part lead to the
  // local cards rather than the box named localhost.
  for (const std::u16string_view descriptor : {u"TCPIP::localhost::inst0::INSTR", u"tcpip0::LOCALHOST::INSTR"}) {
    vlkd_sim::ClearCallLog();
    ASSERT_EQ(Open(descriptor), S_OK);
    EXPECT_EQ(LogLines(), Concat({CardProbe("/dev/vlkd0"), CardProbe("/dev/vlkd1"), {"open /dev/vlkd2 -> none"}}));
    session.Close();
  }
}

// An Open starts without a card error, and nothing answering is none.
TEST_F(CardSessionOpen, NothingAtTheDescriptorIsAnUnknownResource) {
  UseTopology(LocalCards({}));
  // Text left from before must not survive the next Open, whether that Open fails or not.
  session.Errors().SetText("before");

  EXPECT_EQ(Open(u""), kResourceUnknown);
  EXPECT_EQ(LogLines(), (Lines{"open /dev/vlkd0 -> none"}));
  EXPECT_EQ(session.GetCardCount(), 0u);
  EXPECT_FALSE(session.Errors().Peek());
  // An empty answer from the very first probe is reported as kNoCard.
  EXPECT_EQ(session.LastOpenFailure(), kd::OpenFailure::kNoCard);
}

TEST_F(CardSessionOpen, AFailedPlainOpenTouchesNoCard) {
  UseTopology(LocalCards({Card()}));
  // Called directly with no poller, Open fails with kResourceUnknown before the first card call.
  EXPECT_EQ(session.Open(u"", nullptr, &reporter, &enums), kResourceUnknown);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(session.GetCardCount(), 0u);
}

// Open that fails part way releases what it took, so a retry finds the cards.
TEST_F(CardSessionOpen, AReadFailureClosesEveryHandleAndARetryStartsClean) {
  UseTopology(LocalCards({Card(), Card()}));
  // The fault fires only on the first read of 1100 from /dev/vlkd1, so the retry below succeeds.
  AddFault({.device = "/dev/vlkd1", .function = vlkd_sim::Function::kGetParam32, .parameter = 1100,
            .occurrence = 1, .code = 0x777, .text = "Factor unreadable"});

  EXPECT_EQ(Open(u""), kInstrumentStatus);
  // After the failed read, the session fetches the card's error and closes both handles in opening
  // order, without the 100=64 write that Close sends.
  EXPECT_EQ(LogLines(), Concat({CardProbe("/dev/vlkd0"),
                                {"open /dev/vlkd1", "get32 /dev/vlkd1 2000", "get32 /dev/vlkd1 2120",
                                 "get32 /dev/vlkd1 1100 fails", "error /dev/vlkd1", "close /dev/vlkd0",
                                 "close /dev/vlkd1"}}));
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  EXPECT_EQ(session.GetCardCount(), 0u);
  EXPECT_EQ(LastError().text, "Factor unreadable");
  EXPECT_EQ(LastError().value, 0x777);

  ASSERT_EQ(Open(u""), S_OK);
  EXPECT_EQ(session.GetCardCount(), 2u);
}

TEST_F(CardSessionOpen, AMissingCorvexModuleClosesEveryHandleAndARetryStartsClean) {
  UseTopology(LocalCards({Card(kRx613Type, 1, 4, 0x40), Card()}, true));
  // Only the first open of sync0 answers none; the retry gets it.
  AddFault({.device = "sync0", .function = vlkd_sim::Function::kOpen, .occurrence = 1});

  EXPECT_EQ(Open(u""), kResourceUnknown);
  // The missing module is found after every card is open, so all the card handles are closed
  // again.
  EXPECT_EQ(LogLines(), Concat({CardProbe("/dev/vlkd0"), CardProbe("/dev/vlkd1"),
                                {"open /dev/vlkd2 -> none", "open sync0 -> none", "close /dev/vlkd0",
                                 "close /dev/vlkd1"}}));
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  EXPECT_EQ(session.GetCardCount(), 0u);
  EXPECT_EQ(session.GetHubHandle(), 0);
  EXPECT_EQ(LastError().text, "Could not open Corvex");
  // The text is the driver's own, so it carries the driver's value.
  EXPECT_EQ(LastError().value, kd::kDriverCardErrorValue);

  ASSERT_EQ(Open(u""), S_OK);
  EXPECT_EQ(session.GetCardCount(), 2u);
  EXPECT_EQ(DeviceOf(session.GetHubHandle()), "sync0");
}

TEST_F(CardSessionOpen, WithoutSync0InTheTopologyTheCorvexCardCannotBeOpened) {
  // With false the topology has no sync0, so a card with feature 0x20 makes Open fail the same way
  // as a sync0 that does not answer.
  UseTopology(LocalCards({Card(kRx613Type, 1, 4, 0x20)}, false));
  EXPECT_EQ(Open(u""), kResourceUnknown);
  EXPECT_EQ(LastError().text, "Could not open Corvex");
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  EXPECT_EQ(session.GetCardCount(), 0u);
}

// ---- A second Open leaves the open session as it was --------------------------

// Whether the session's formatted-I/O buffer is open.
bool BufferOpen(kd::CMyIoSession& target) {
  LONG size = 0;
  // Asks for the read buffer size and counts only S_OK as open.
  return target.GetReadBufferSize(&size) == S_OK;
}

TEST_F(CardSessionOpen, ASecondOpenIsRefusedAndLeavesTheOpenSessionAsItWas) {
  // Card 1 carries the module, so the open session holds three handles: two cards and sync0.
  UseTopology(LocalCards({Card(), Card(kRx613Type, 1, 4, 0x40)}, true));
  ASSERT_EQ(Open(u""), S_OK);
  const LONG main = session.GetMainCardHandle();
  const LONG hub = session.GetHubHandle();
  vlkd_sim::ClearCallLog();

  struct Attempt {
    const char* what;
    kd::IInstrErrorPoller* poller;
  };
  // The second also fails the plain session's Open (no poller).
  for (const Attempt& attempt : {Attempt{"valid", &poller}, Attempt{"no poller", nullptr}}) {
    SCOPED_TRACE(attempt.what);
    // The refusal comes before any card call and changes nothing: count, hub, main handle, buffer
    // and handle count all stay as before.
    EXPECT_EQ(session.Open(u"", attempt.poller, &reporter, &enums), KD_HR(0x80047061));
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(session.GetCardCount(), 2u);
    EXPECT_EQ(session.GetHubCardIndex(), 1);
    EXPECT_EQ(session.GetMainCardHandle(), main);
    EXPECT_EQ(session.GetHubHandle(), hub);
    EXPECT_TRUE(BufferOpen(session));
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 3);
  }

  // The refused attempts leave Close and a new Open working as usual.
  session.Close();
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  ASSERT_EQ(Open(u""), S_OK);
  EXPECT_EQ(session.GetCardCount(), 2u);
}

// The card library answers a held device as it answers a missing one; the
// session tells the two apart when the holder is another session here.
TEST_F(CardSessionOpen, CardsThatAnotherSessionHoldsAreInUseNotMissing) {
  // Both the local cards and box7 have a module card, so each side has a Corvex module to claim.
  vlkd_sim::Topology topology = LocalCards({Card(), Card(kRx613Type, 1, 4, 0x40)}, true);
  topology.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card(), Card(kRx613Type, 1, 4, 0x40)}});
  UseTopology(topology);
  kd::CMyIoSession other;
  struct Case {
    std::u16string_view first;   // held by the other session
    std::u16string_view second;  // asked for by this one
    HRESULT result;
    kd::OpenFailure failure;
  } const cases[] = {
      {u"PXI0::1::INSTR", u"PXI0::1::INSTR", kResourceUnknown, kd::OpenFailure::kInUse},
      {u"PXI0::1::INSTR", u"TCPIP::localhost::inst0::INSTR", kResourceUnknown, kd::OpenFailure::kInUse},
      {u"TCPIP::box7::inst0::INSTR", u"TCPIP::box7::inst1::INSTR", kResourceUnknown, kd::OpenFailure::kInUse},
      // Only the Corvex module is shared.
      {u"TCPIP::box7::inst0::INSTR", u"PXI0::1::INSTR", kResourceUnknown, kd::OpenFailure::kInUse},
      // Close gives the claims back with the cards.
      {u"", u"PXI0::1::INSTR", S_OK, kd::OpenFailure::kOther},
  };
  // Each case opens other first and then session; the localhost descriptor reaches the same local
  // cards that PXI0::1 holds, and a second instrument of the same box is refused as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.first) + " then " + kd::WideToAnsi(c.second));
    if (!c.first.empty()) {
      ASSERT_EQ(Open(other, c.first), S_OK);
    }
    EXPECT_EQ(Open(c.second), c.result);
    // A successful Open reports kOther as its last open failure.
    EXPECT_EQ(session.LastOpenFailure(), c.failure);
    session.Close();
    other.Close();
    // Both sessions are closed each round, which releases their claims and handles.
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  }

  // Nothing at the descriptor is no card, not one in use.
  UseTopology(LocalCards({}));
  EXPECT_EQ(Open(u"PXI0::1::INSTR"), kResourceUnknown);
  EXPECT_EQ(session.LastOpenFailure(), kd::OpenFailure::kNoCard);
}

// inst0 to inst9 of a box whose host has 78 characters have names of 99: the
// name of inst10 would be longer than a device name can be, so there is none.
TEST_F(CardSessionOpen, AProbeNameTooLongForADeviceEndsTheEnumeration) {
  const std::string host(78, 'h');
  vlkd_sim::Topology topology;
  // There are ten instruments: "TCPIP::" (7) + 78 + "::instN::INSTR" (14) = 99 characters for each
  // of inst0 to inst9.
  topology.boxes.push_back({host, {kHv211BoxType, 1, 1}, std::vector<vlkd_sim::CardSpec>(10, Card())});
  UseTopology(topology);

  ASSERT_EQ(Open(kd::AnsiToWide("TCPIP::" + host + "::inst0::INSTR")), S_OK);
  EXPECT_EQ(session.GetCardCount(), 10u);
  const Lines log = LogLines();
  ASSERT_FALSE(log.empty());
  // The last call is a read on inst9; no open of inst10 is attempted.
  EXPECT_EQ(log.back(), "get32 TCPIP::" + host + "::inst9::INSTR 1110");
}

// Open gives back every handle it took whichever allocation fails, and the
// session stays closed and empty.
TEST_F(CardSessionOpen, AnAllocationFailureAnywhereInOpenLeavesNothingOpen) {
  // Skipped where FailingAllocation cannot take over allocation.
  if (!FailingAllocation::Available()) GTEST_SKIP() << "the allocator cannot be replaced in this build";
  UseTopology(LocalCards({Card(), Card(kRx613Type, 1, 4, 0x40)}, true));
  int n = 1;
  // Each pass runs Open under a FailingAllocation guard with a larger n; the first pass whose
  // guard never fires must succeed, and it ends the loop.
  for (;; ++n) {
    SCOPED_TRACE(n);
    HRESULT hr = E_FAIL;
    bool fired = false;
    {
      FailingAllocation failing(n);
      hr = Open(u"");
      fired = failing.Fired();
    }
    if (!fired) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(session.GetCardCount(), 0u);
    EXPECT_EQ(session.GetHubHandle(), 0);
    EXPECT_FALSE(BufferOpen(session));
    // ASSERT stops the loop at the first leak, so later passes do not run on leftover handles.
    ASSERT_EQ(vlkd_sim::OpenHandleCount(), 0);
    // Neither a card nor sync0 may stay claimed, or the next pass would find them in use.
    EXPECT_FALSE(kd::IsDeviceClaimed("/dev/vlkd0"));
    EXPECT_FALSE(kd::IsDeviceClaimed("sync0"));
  }
  // At least two passes must have failed before Open ran through, so the guard did reach
  // allocations inside Open.
  EXPECT_GT(n, 2);
  EXPECT_EQ(session.GetCardCount(), 2u);
}

// A session that lives until the process ends, as a client's global driver
// does, goes after the statics that its cards' first open made: what keeps
// its card errors must still be there. (Seen by AddressSanitizer.)
TEST_F(CardSessionOpen, ASessionThatOutlivesTheStaticsGoesCleanly) {
  // A new process, in which this session comes before those statics.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UseTopology(LocalCards({Card()}));
  // EXPECT_EXIT runs the block in a child process; std::exit runs static destructors in reverse
  // order of construction, so kept, built before Open, is destroyed after what Open creates, and
  // std::_Exit(2) skips destructors to flag a failed Open.
  EXPECT_EXIT(
      {
        static kd::CMyIoSession kept;
        if (Open(kept, u"") != S_OK) std::_Exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// ---- What does not fit is refused before anything overflows -------------------

std::vector<vlkd_sim::CardSpec> Cards(size_t count) { return std::vector<vlkd_sim::CardSpec>(count, Card()); }

TEST_F(CardSessionOpen, SixteenCardsOpenButASeventeenthIsRefused) {
  // Sixteen cards is the largest count that opens.
  UseTopology(LocalCards(Cards(16)));
  ASSERT_EQ(Open(u""), S_OK);
  EXPECT_EQ(session.GetCardCount(), 16u);
  session.Close();

  UseTopology(LocalCards(Cards(17)));
  // With 17 cards the seventeenth, /dev/vlkd16, is opened and then closed again, and Open fails
  // with no handle left.
  EXPECT_EQ(Open(u""), kResourceUnknown);
  EXPECT_EQ(LastError().text, "More than 16 cards");
  EXPECT_EQ(session.GetCardCount(), 0u);
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  const Lines log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "close /dev/vlkd16");
}

TEST_F(CardSessionOpen, AChannelCountOutsideOneToThirtyTwoIsRefused) {
  struct Case {
    int64_t factorA;
    HRESULT result;
  };
  // Factor B is 4.
  const Case cases[] = {{8, S_OK}, {9, kResourceUnknown}, {0, kResourceUnknown}, {-1, kResourceUnknown},
                        {0x40000000, kResourceUnknown}};
  // Channels are factor A × 4: 8 gives 32 and opens; 9 gives 36, 0 gives 0, −1 gives −4, and
  // 0x40000000 gives 4294967296, which the expected message prints in full rather than wrapped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factorA);
    UseTopology(LocalCards({Card(), Card()}));
    // Parameter 1100 of /dev/vlkd1 is set to factor A before Open reads it.
    ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd1", 1100, c.factorA).ok());
    EXPECT_EQ(Open(u""), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(session.GetCardChannelCount(1), 32);
    } else {
      // to_string of the 64-bit product builds the exact expected message.
      EXPECT_EQ(LastError().text,
                "/dev/vlkd1 reports " + std::to_string(c.factorA * 4) + " channels; 1 to 32 are supported");
      EXPECT_EQ(session.GetCardCount(), 0u);
    }
    session.Close();
    EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
  }
}

TEST_F(CardSessionOpen, DescriptorsThatCannotNameADeviceAreRefusedBeforeAnyCall) {
  UseTopology(LocalCards({Card()}));
  struct Case {
    std::u16string descriptor;
    std::string why;
  };
  const std::u16string longHost(90, u'h');
  // Every case fails before any card call: 256 characters; 256 bytes from 128 two-byte characters;
  // a 90-character host over the limit of 78; and three descriptors with no host between two "::".
  const Case cases[] = {
      {std::u16string(256, u'A'), "Resource descriptor longer than 255 characters"},
      // 128 two-byte characters: 256 bytes in the ANSI code page.
      {std::u16string(128, u'\u00e9'), "Resource descriptor longer than 255 characters"},
      {u"TCPIP::" + longHost + u"::INSTR",
       "The network box host has 90 characters; at most 78 fit the card library's device names"},
      {u"TCPIP::box7", "Resource descriptor names no host between \"::\" separators"},
      {u"TCPIP0::::INSTR", "Resource descriptor names no host between \"::\" separators"},
      {u"TCPIP", "Resource descriptor names no host between \"::\" separators"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    vlkd_sim::ClearCallLog();
    EXPECT_EQ(Open(c.descriptor), kResourceUnknown);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(LastError().text, c.why);
    EXPECT_EQ(session.GetCardCount(), 0u);
  }
}

TEST_F(CardSessionOpen, DescriptorsUpTo255BytesAreTaken) {
  UseTopology(LocalCards({Card()}));
  // Both descriptors are exactly 255 bytes, either 255 ASCII characters or 127 two-byte characters
  // plus one, so the limit counts bytes.
  for (const std::u16string& descriptor : {std::u16string(255, u'A'), std::u16string(127, u'\u00e9') + u"A"}) {
    ASSERT_EQ(Open(descriptor), S_OK);
    EXPECT_EQ(session.GetCardCount(), 1u);
    session.Close();
  }
}

}  // namespace
}  // namespace digitizer_test
