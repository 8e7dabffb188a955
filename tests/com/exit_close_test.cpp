// A program that keeps its driver open on two cards tied by the Corvex
// module until it exits, and closes it from a static object's destructor or
// from an atexit handler, through either face: the driver and the libraries
// it stands on are still there, the cards are closed and the program ends
// cleanly (also under the sanitizers, whose findings fail the exit code).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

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

// A program that ends while its other thread is inside the driver: the
// libraries leave what that thread reaches as it is, so the process ends
// with status 0 and without a sanitizer's report. Such a report is cut off
// by the exit and leaves the status 0: the whole output is checked. Each
// shape runs several times, as the thread meets the end at another point
// each time.
struct ThreadAtExitCase {
  const char* client;
  const char* work;
  const char* end;
};

TEST_F(DriverModule, AProgramThatEndsWithAThreadInsideTheDriverEndsCleanly) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  ASSERT_EQ(::setenv("VLKD_SIM_TOPOLOGY", KD_NEVER_COMPLETES_TOPOLOGY, 1), 0);
  const ThreadAtExitCase cases[] = {
      {KD_CAPI_EXIT_THREAD_CLIENT, "get", "return"},  {KD_CAPI_EXIT_THREAD_CLIENT, "read", "return"},
      {KD_CAPI_EXIT_THREAD_CLIENT, "poll", "return"}, {KD_CAPI_EXIT_THREAD_CLIENT, "get", "static"},
      {KD_CAPI_EXIT_THREAD_CLIENT, "read", "static"}, {KD_CAPI_EXIT_THREAD_CLIENT, "poll", "static"},
      {KD_COM_EXIT_THREAD_CLIENT, "get", "return"},   {KD_COM_EXIT_THREAD_CLIENT, "read", "return"},
      {KD_COM_EXIT_THREAD_CLIENT, "get", "static"},   {KD_COM_EXIT_THREAD_CLIENT, "read", "static"},
  };
  constexpr int kRuns = 4;
  for (const ThreadAtExitCase& c : cases) {
    const bool capi = std::string_view(c.client) == KD_CAPI_EXIT_THREAD_CLIENT;
    const std::string expected =
        std::string_view(c.end) == "static" ? (capi ? "Keldarion_close: 0x00000000\n" : "Close: 0x00000000\n") : "";
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(std::string(capi ? "C " : "COM ") + c.work + " " + c.end + ", run " + std::to_string(run));
      const kd::test::ProcessResult result = kd::test::RunProgram({c.client, c.work, c.end});
      EXPECT_EQ(result.exitCode, 0) << result.output;
      EXPECT_EQ(result.output, expected);
      if (result.exitCode != 0 || result.output != expected) break;
    }
  }
  ::unsetenv("VLKD_SIM_TOPOLOGY");
}

// The same while the thread opens instruments over and over, each
// Initialize reading the configuration store through libxml2, which cleans
// up its own process-wide state in its unload step. A store of some size
// keeps the thread inside the parser most of the time.
TEST_F(DriverModule, AProgramThatEndsWhileAThreadReadsTheConfigurationStoreEndsCleanly) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  const module_test::ModuleHandle server(KD_CONFIG_SERVER_PATH);
  ASSERT_TRUE(server);
  ASSERT_EQ(server.Call("DllRegisterServer"), S_OK);
  std::string assets;
  for (int i = 0; i < 3000; ++i)
    assets += "<HardwareAsset name=\"Spare " + std::to_string(i) + "\" ioResourceDescriptor=\"PXI9::" +
              std::to_string(i) + "::INSTR\"/>\n";
  const std::filesystem::path store = dir() / "store.xml";
  std::ofstream(store) << "<IviConfigurationStore version=\"1\">\n"
                          "<SoftwareModules><SoftwareModule name=\"Keldarion\"/></SoftwareModules>\n"
                          "<HardwareAssets>\n"
                       << assets << "</HardwareAssets>\n</IviConfigurationStore>\n";
  ASSERT_EQ(::setenv("IVI_CONFIG_STORE", store.c_str(), 1), 0);
  constexpr int kRuns = 4;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const kd::test::ProcessResult result = kd::test::RunProgram({KD_CAPI_EXIT_THREAD_CLIENT, "open", "return"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");
    if (result.exitCode != 0 || !result.output.empty()) break;
  }
  ::unsetenv("IVI_CONFIG_STORE");
}

// A static object with a destructor in a library (a global, or a local
// static once made) is handed to exit's handlers, which destroy it while
// the program's other threads may still use it: no library has one.
TEST(ProcessEnd, NoLibraryHandsAnObjectToTheExitHandlers) {
  std::istringstream libraries(KD_PROCESS_LIBRARIES);
  for (std::string library; std::getline(libraries, library, ':');) {
    SCOPED_TRACE(library);
    const kd::test::ProcessResult symbols = kd::test::RunProgram({KD_NM, "--dynamic", "--undefined-only", library});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.output;
    std::istringstream lines(symbols.output);
    for (std::string line; std::getline(lines, line);) {
      const std::string name = line.substr(line.find_last_of(' ') + 1);
      const std::string bare = name.substr(0, name.find('@'));
      EXPECT_TRUE(bare != "__cxa_atexit" && bare != "atexit" && bare != "on_exit" && bare != "at_quick_exit") << line;
    }
  }
}

}  // namespace
