// A program that keeps its driver open on two cards tied by the Corvex
// module until it exits, and closes it from a static object's destructor or
// from an atexit handler, through either face: the driver and the libraries
// it stands on are still there, the cards are closed and the program ends
// cleanly (also under the sanitizers, whose findings fail the exit code).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "module_fixture.h"

namespace {

using module_test::DriverModule;

struct ExitCloseCase {
  const char* client;
  const char* when;
  std::string output;
};

const std::string kComOutput =
    "after Initialize: 3 card handles open\nClose: 0x00000000\nafter Close: 0 card handles open\n";
const std::string kCOutput =
    "after open: 3 card handles open\nKeldarion_close: 0x00000000\nafter close: 0 card handles open\n";

TEST_F(DriverModule, ADriverClosedAtProcessExitClosesItsCardsAndTheProcessEndsCleanly) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  ASSERT_EQ(::setenv("VLKD_SIM_TOPOLOGY", KD_TWO_CARDS_TOPOLOGY, 1), 0);
  const ExitCloseCase cases[] = {
      {KD_COM_EXIT_CLOSE_CLIENT, "static", kComOutput},
      {KD_COM_EXIT_CLOSE_CLIENT, "atexit", kComOutput},
      {KD_CAPI_EXIT_CLOSE_CLIENT, "static", kCOutput},
      {KD_CAPI_EXIT_CLOSE_CLIENT, "atexit", kCOutput},
  };
  for (const ExitCloseCase& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " " + c.when);
    const kd::test::ProcessResult run = kd::test::RunProgram({c.client, c.when});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, c.output);
  }
  ::unsetenv("VLKD_SIM_TOPOLOGY");
}

}  // namespace
