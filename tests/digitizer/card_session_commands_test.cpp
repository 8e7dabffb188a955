// The framework's fixed commands as the card session answers them from card
// parameters: "*IDN?", "*RST;*OPC?" and "*CLS"; and the last card error that
// their failures leave for every instrument of the process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digitizer/card_error.h"
#include "fmtio/io_status.h"
#include "support/session_fixture.h"

namespace digitizer_test {
namespace {

using kd::kKeepSessionTimeout;
using Lines = std::vector<std::string>;

// OpenCards opens the session on the given topology and then empties the call log, so LogLines
// holds only the calls that the test's commands make.
class CardSessionCommands : public CardSessionTest {
 protected:
  void OpenCards(const vlkd_sim::Topology& topology, std::u16string_view descriptor = u"") {
    UseTopology(topology);
    ASSERT_EQ(Open(descriptor), S_OK);
    vlkd_sim::ClearCallLog();
  }
  // Sends "*IDN?" through the string query with a timeout of 2000; the tests below show the reply
  // is written only on success.
  HRESULT Identity(std::u16string& reply) { return session.QueryStringCstrChecked(u"*IDN?", reply, 2000); }
};

// ---- "*IDN?" -------------------------------------------------------------------

TEST_F(CardSessionCommands, IdentityOfACard) {
  OpenCards(LocalCards({Card(kRx510Type)}));
  // Parameter 2030 of the card is set to 77, which comes back zero-padded to five digits as the
  // third field of the reply.
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 2030, 77).ok());

  std::u16string reply;
  ASSERT_EQ(Identity(reply), S_OK);
  EXPECT_EQ(reply, u"Volkarn,Rx5.10xx Series,00077,0");
  // A local card's identity takes the read of 400000 and then the card reads of 2000 and 2030, all
  // on card 0.
  EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 400000", "get32 /dev/vlkd0 2000", "get32 /dev/vlkd0 2030"}));
}

TEST_F(CardSessionCommands, IdentityOfANetworkBox) {
  vlkd_sim::Topology topology;
  topology.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card(), Card()}});
  OpenCards(topology, u"TCPIP::box7::inst0::INSTR");

  std::u16string reply;
  ASSERT_EQ(Identity(reply), S_OK);
  EXPECT_EQ(reply, u"Volkarn,Hv2.11x,00077,5");
  // The box reply comes from three reads on the box descriptor itself, with the box type, 77 and 5
  // from its spec as the second, third and fourth fields.
  EXPECT_EQ(LogLines(), (Lines{"get32 TCPIP::box7::inst0::INSTR 400000", "get32 TCPIP::box7::inst0::INSTR 400001",
                               "get32 TCPIP::box7::inst0::INSTR 400004"}));
}

TEST_F(CardSessionCommands, IdentityComesFromTheCardThatCarriesTheCorvexModule) {
  // Card 1 carries feature 0x40, so its type names the model and the first read goes to /dev/vlkd1
  // rather than card 0; the 24 characters cover the maker, the model and the comma after it.
  OpenCards(LocalCards({Card(kRx510Type), Card(kRy71bType, 1, 4, 0x40)}, true));
  std::u16string reply;
  ASSERT_EQ(Identity(reply), S_OK);
  EXPECT_EQ(reply.substr(0, 24), u"Volkarn,Ry7.1bxx Series,");
  EXPECT_EQ(LogLines().front(), "get32 /dev/vlkd1 400000");
}

TEST_F(CardSessionCommands, AFailedIdentityReadLeavesTheReplyAndStoresTheCardError) {
  OpenCards(LocalCards({Card()}));
  AddFault({.device = "/dev/vlkd0", .function = vlkd_sim::Function::kGetParam32, .parameter = 2030,
            .code = 0x321, .text = "Serial number unreadable"});

  std::u16string reply = u"untouched";
  // The failing read returns kInstrumentStatus at once; the session then fetches the card's error,
  // which becomes the last card error with its text and its code.
  EXPECT_EQ(Identity(reply), kInstrumentStatus);
  EXPECT_EQ(reply, u"untouched");
  EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 400000", "get32 /dev/vlkd0 2000", "get32 /dev/vlkd0 2030 fails",
                               "error /dev/vlkd0"}));
  EXPECT_EQ(LastError().text, "Serial number unreadable");
  EXPECT_EQ(LastError().value, 0x321);
}

// There is no Open here, so the session has no cards and must fail the query.
TEST_F(CardSessionCommands, IdentityWithoutCardsFailsInsteadOfReadingPastTheList) {
  std::u16string reply = u"untouched";
  EXPECT_EQ(Identity(reply), kInstrumentStatus);
  EXPECT_EQ(reply, u"untouched");
}

TEST_F(CardSessionCommands, OnlyTheExactCommandsAreAnswered) {
  OpenCards(LocalCards({Card(), Card()}));
  std::u16string reply = u"untouched";
  // Matching is exact and case-sensitive: lower case or a trailing space is not the identity
  // command, so neither reaches a card and the reply stays as it was.
  EXPECT_EQ(session.QueryStringCstrChecked(u"*idn?", reply, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(session.QueryStringCstrChecked(u"*IDN? ", reply, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(reply, u"untouched");

  // Other commands take the formatted path, which has no device behind it.
  LONG value = 7;
  session.QueryNumberI4Checked(u"*rst;*opc?", value, true, kKeepSessionTimeout);
  session.WriteStringPszChecked(u"*cls", true, kKeepSessionTimeout);
  // None of these three results is checked; only that no card call is made, a null string
  // included.
  session.WriteStringPszChecked(nullptr, true, kKeepSessionTimeout);
  EXPECT_TRUE(LogLines().empty());
}

// ---- "*RST;*OPC?" ---------------------------------------------------------------

TEST_F(CardSessionCommands, ResetResetsEveryCardInOrder) {
  OpenCards(LocalCards({Card(), Card()}));
  LONG reply = 7;
  // The reset writes 100=1 to each card in card order and then answers 0.
  EXPECT_EQ(session.QueryNumberI4Checked(u"*RST;*OPC?", reply, true, 5000), S_OK);
  EXPECT_EQ(reply, 0);
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 100=1", "set32 /dev/vlkd1 100=1"}));
}

TEST_F(CardSessionCommands, ResetStopsAtTheFirstCardThatFails) {
  struct Case {
    std::string failing;
    LONG reply;
    Lines log;
  };
  // When card 1 fails, card 0 has already been reset and the reply already holds 0; when card 0
  // fails, card 1 is never written and the reply keeps 7.
  const Case cases[] = {
      {"/dev/vlkd1", 0, {"set32 /dev/vlkd0 100=1", "set32 /dev/vlkd1 100=1 fails", "error /dev/vlkd1"}},
      {"/dev/vlkd0", 7, {"set32 /dev/vlkd0 100=1 fails", "error /dev/vlkd0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // Clears the previous case's fault so that only this case's card fails.
    vlkd_sim::ClearFaults();
    OpenCards(LocalCards({Card(), Card()}));
    AddFault({.device = c.failing, .function = vlkd_sim::Function::kSetParam32, .parameter = 100, .code = 0x155,
              .text = "Reset refused by " + c.failing});

    LONG reply = 7;
    EXPECT_EQ(session.QueryNumberI4Checked(u"*RST;*OPC?", reply, true, kKeepSessionTimeout), kInstrumentStatus);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_EQ(LastError().text, "Reset refused by " + c.failing);
    EXPECT_EQ(LastError().value, 0x155);
    // Closes so that the next case's OpenCards starts from a closed session.
    session.Close();
  }
}

TEST_F(CardSessionCommands, ResetWithoutCardsLeavesTheReply) {
  LONG reply = 7;
  // Unlike the identity query, a reset with no cards succeeds, calls nothing and keeps the reply.
  EXPECT_EQ(session.QueryNumberI4Checked(u"*RST;*OPC?", reply, true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(reply, 7);
  EXPECT_TRUE(LogLines().empty());
}

// ---- "*CLS" ---------------------------------------------------------------------

TEST_F(CardSessionCommands, ClearDiscardsEveryCardsPendingErrorAndKeepsTheLastCardError) {
  OpenCards(LocalCards({Card(), Card()}));
  // A fault with no device fires on both cards, so each read below fails and leaves a pending
  // error on its card.
  AddFault({.function = vlkd_sim::Function::kGetParam32, .parameter = 2030, .code = 0x42, .text = "Pending"});
  LONG serial = 0;
  for (ULONG card = 0; card < 2; ++card) {
    ASSERT_NE(vlkd_dwGetParam_i32(session.GetCardHandle(card), 2030, &serial), 0u);
  }
  // Sets a last error that *CLS must not replace.
  session.Errors().SetText("kept");
  vlkd_sim::ClearCallLog();

  EXPECT_EQ(session.WriteStringPszChecked(u"*CLS", true, kKeepSessionTimeout), S_OK);
  // *CLS fetches each card's error once, in card order, and that empties it: afterwards each card
  // reports 0 from the error query.
  EXPECT_EQ(LogLines(), (Lines{"error /dev/vlkd0", "error /dev/vlkd1"}));
  for (ULONG card = 0; card < 2; ++card) {
    EXPECT_EQ(vlkd_dwGetErrorInfo_i32(session.GetCardHandle(card), nullptr, nullptr, nullptr), 0u);
  }
  EXPECT_EQ(LastError().text, "kept");
  // SetText carries the driver's own value, and *CLS leaves the poller unused.
  EXPECT_EQ(LastError().value, kd::kDriverCardErrorValue);
  EXPECT_EQ(poller.polls, 0);
}

// ---- The last card error ---------------------------------------------------------

// A session keeps the errors of its own cards: another session's failures
// neither show in it nor replace its error.
TEST_F(CardSessionCommands, EachSessionKeepsTheLastErrorOfItsOwnCards) {
  vlkd_sim::Topology topology = LocalCards({Card()});
  // One local card goes to session and box7 with one card goes to other; each fault names one of
  // the two devices.
  topology.boxes.push_back({"box7", {kHv211BoxType, 1, 1}, {Card()}});
  UseTopology(topology);
  kd::CMyIoSession other;
  ASSERT_EQ(Open(u""), S_OK);
  ASSERT_EQ(Open(other, u"TCPIP::box7::inst0::INSTR"), S_OK);
  AddFault({.device = "/dev/vlkd0", .function = vlkd_sim::Function::kSetParam32, .code = 0x11, .text = "Local"});
  AddFault({.device = "TCPIP::box7::inst0::INSTR", .function = vlkd_sim::Function::kGetParam32, .code = 0x22,
            .text = "Remote"});

  LONG reply = 0;
  // The reset fails on the local card; the error lands only in session's log, and other's log
  // stays empty.
  EXPECT_EQ(session.QueryNumberI4Checked(u"*RST;*OPC?", reply, true, kKeepSessionTimeout), kInstrumentStatus);
  EXPECT_EQ(LastError().text, "Local");
  EXPECT_EQ(LastError().value, 0x11);
  EXPECT_FALSE(other.Errors().Peek());

  std::u16string identity;
  // Other's identity query fails on the box descriptor; its own log gets "Remote" while session's
  // log still holds "Local".
  EXPECT_EQ(other.QueryStringCstrChecked(u"*IDN?", identity, kKeepSessionTimeout), kInstrumentStatus);
  ASSERT_TRUE(other.Errors().Peek());
  EXPECT_EQ(other.Errors().Peek()->text, "Remote");
  EXPECT_EQ(other.Errors().Peek()->value, 0x22);
  EXPECT_EQ(LastError().text, "Local");

  // Close keeps the error; the next Open starts without one.
  other.Close();
  session.Close();
  EXPECT_EQ(LastError().text, "Local");
  ASSERT_EQ(Open(u""), S_OK);
  EXPECT_FALSE(session.Errors().Peek());
}

// A closed card's failures land nowhere: its handle is no card of the
// session any more.
TEST_F(CardSessionCommands, AClosedSessionTakesNoMoreErrors) {
  OpenCards(LocalCards({Card()}));
  // The handle is kept past Close so that the store and the set below can be aimed at a card the
  // session no longer has.
  const LONG handle = session.GetCardHandle(0);
  session.Close();
  session.Errors().Clear();
  kd::StoreCardErrorFrom(handle);
  kd::SetCardErrorText(handle, "late");
  EXPECT_FALSE(session.Errors().Peek());
}

// A text of the driver's own carries the driver's value, not the library's
// of an older error.
TEST(LastCardError, TheDriversTextIsCutTo255CharactersAndCarriesTheDriversValue) {
  // Runs without the fixture: the test opens the card and attaches its own log.
  vlkd_sim::Reset();
  vlkd_sim::Topology topology;
  topology.local_cards.push_back({});
  ASSERT_TRUE(vlkd_sim::SetTopology(topology).ok());
  // A fault with no device or parameter makes the read of 2000 on /dev/vlkd0 fail with a
  // 300-character text.
  ASSERT_TRUE(vlkd_sim::AddFault({.function = vlkd_sim::Function::kGetParam32, .code = 0x99,
                                  .text = std::string(300, 'e')})
                  .ok());
  const LONG handle = vlkd_hOpen("/dev/vlkd0");
  {
    kd::CardErrorLog log;
    log.Attach(handle);
    LONG value = 0;
    ASSERT_NE(vlkd_dwGetParam_i32(handle, 2000, &value), 0u);
    // Copying the card's error keeps its code 0x99 and cuts the text to 255 characters.
    kd::StoreCardErrorFrom(handle);
    ASSERT_TRUE(log.Peek());
    EXPECT_EQ(log.Peek()->text, std::string(255, 'e'));
    EXPECT_EQ(log.Peek()->value, 0x99);

    // A driver text set on the handle replaces the stored error, is cut the same way and takes
    // kDriverCardErrorValue.
    kd::SetCardErrorText(handle, std::string(400, 't'));
    EXPECT_EQ(log.Peek()->text, std::string(255, 't'));
    EXPECT_EQ(log.Peek()->value, kd::kDriverCardErrorValue);
    log.SetText(std::string(300, 's'));
    EXPECT_EQ(log.Peek()->text, std::string(255, 's'));
  }
  // The log is gone, and with it the handle's place to land.
  kd::StoreCardErrorFrom(handle);
  vlkd_vClose(handle);
  vlkd_sim::Reset();
}

// ---- No device behind the formatted path -----------------------------------------

TEST_F(CardSessionCommands, TheRawTransportMovesNothing) {
  OpenCards(LocalCards({Card()}));
  BYTE bytes[4] = {1, 2, 3, 4};
  LONG count = -5;
  // Read, Write, ReadStatusByte, Clear and SetTimeout all report S_OK, yet they leave count, bytes
  // and status as given and call no card.
  EXPECT_EQ(session.Read(bytes, 4, &count, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(session.Write(bytes, 4, &count, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(count, -5);
  EXPECT_EQ(bytes[0], 1);
  SHORT status = 9;
  EXPECT_EQ(session.ReadStatusByte(&status), S_OK);
  EXPECT_EQ(status, 9);
  EXPECT_EQ(session.Clear(), S_OK);
  EXPECT_EQ(session.SetTimeout(100), S_OK);
  EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace digitizer_test
