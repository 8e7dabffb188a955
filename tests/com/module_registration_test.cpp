// The driver module as kdregsvr and the COM runtime use it: registration
// into a registry file of the test's own, unregistration, the install entry
// point, and creation by a client in a process of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "support/registry_faults.h"

namespace {

using module_test::DriverModule;
using module_test::kEmptyRoots;
using module_test::ModuleHandle;

// Everything registration writes: the three scripts, then the type library
// with the driver's own interfaces. MODULE stands for the module's path.
constexpr std::string_view kRegistered = R"([HKEY_CLASSES_ROOT\AppID]
[HKEY_CLASSES_ROOT\AppID\Keldarion.dll]
"AppID"="{B61A29C7-D972-464A-BC4A-26B60CE836C1}"
[HKEY_CLASSES_ROOT\AppID\{B61A29C7-D972-464A-BC4A-26B60CE836C1}]
@="KeldarionLib"
[HKEY_CLASSES_ROOT\CLSID]
[HKEY_CLASSES_ROOT\CLSID\{5A888552-B66B-4790-8C7F-39E49954A8F2}]
@="KeldarionChannel Class"
"AppID"="{B61A29C7-D972-464A-BC4A-26B60CE836C1}"
[HKEY_CLASSES_ROOT\CLSID\{5A888552-B66B-4790-8C7F-39E49954A8F2}\InprocServer32]
@="MODULE"
"ThreadingModel"="Both"
[HKEY_CLASSES_ROOT\CLSID\{5A888552-B66B-4790-8C7F-39E49954A8F2}\ProgID]
@="Keldarion.Channel.1"
[HKEY_CLASSES_ROOT\CLSID\{5A888552-B66B-4790-8C7F-39E49954A8F2}\TypeLib]
@="{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}"
[HKEY_CLASSES_ROOT\CLSID\{5A888552-B66B-4790-8C7F-39E49954A8F2}\VersionIndependentProgID]
@="Keldarion.Channel"
[HKEY_CLASSES_ROOT\CLSID\{6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD}]
@="Keldarion Class"
"AppID"="{B61A29C7-D972-464A-BC4A-26B60CE836C1}"
[HKEY_CLASSES_ROOT\CLSID\{6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD}\InprocServer32]
@="MODULE"
"ThreadingModel"="Both"
[HKEY_CLASSES_ROOT\CLSID\{6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD}\ProgID]
@="Keldarion.Keldarion.1"
[HKEY_CLASSES_ROOT\CLSID\{6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD}\TypeLib]
@="{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}"
[HKEY_CLASSES_ROOT\CLSID\{6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD}\VersionIndependentProgID]
@="Keldarion.Keldarion"
[HKEY_CLASSES_ROOT\Interface]
[HKEY_CLASSES_ROOT\Interface\{69664861-111B-4A7F-8F08-025B99D4CCDC}]
@="IKeldarionChannel"
[HKEY_CLASSES_ROOT\Interface\{69664861-111B-4A7F-8F08-025B99D4CCDC}\ProxyStubClsid]
@="{00020424-0000-0000-C000-000000000046}"
[HKEY_CLASSES_ROOT\Interface\{69664861-111B-4A7F-8F08-025B99D4CCDC}\ProxyStubClsid32]
@="{00020424-0000-0000-C000-000000000046}"
[HKEY_CLASSES_ROOT\Interface\{69664861-111B-4A7F-8F08-025B99D4CCDC}\TypeLib]
@="{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}"
"Version"="1.2"
[HKEY_CLASSES_ROOT\Interface\{7A07AA2C-62C4-4A4F-A6AA-D72E1D8E68A5}]
@="IKeldarion"
[HKEY_CLASSES_ROOT\Interface\{7A07AA2C-62C4-4A4F-A6AA-D72E1D8E68A5}\ProxyStubClsid]
@="{00020424-0000-0000-C000-000000000046}"
[HKEY_CLASSES_ROOT\Interface\{7A07AA2C-62C4-4A4F-A6AA-D72E1D8E68A5}\ProxyStubClsid32]
@="{00020424-0000-0000-C000-000000000046}"
[HKEY_CLASSES_ROOT\Interface\{7A07AA2C-62C4-4A4F-A6AA-D72E1D8E68A5}\TypeLib]
@="{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}"
"Version"="1.2"
[HKEY_CLASSES_ROOT\Interface\{81586DDB-F6A9-410D-AB0D-4B225CFE2288}]
@="IKeldarionChannels"
[HKEY_CLASSES_ROOT\Interface\{81586DDB-F6A9-410D-AB0D-4B225CFE2288}\ProxyStubClsid]
@="{00020424-0000-0000-C000-000000000046}"
[HKEY_CLASSES_ROOT\Interface\{81586DDB-F6A9-410D-AB0D-4B225CFE2288}\ProxyStubClsid32]
@="{00020424-0000-0000-C000-000000000046}"
[HKEY_CLASSES_ROOT\Interface\{81586DDB-F6A9-410D-AB0D-4B225CFE2288}\TypeLib]
@="{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}"
"Version"="1.2"
[HKEY_CLASSES_ROOT\Keldarion.Channel]
@="KeldarionChannel Class"
[HKEY_CLASSES_ROOT\Keldarion.Channel\CLSID]
@="{5A888552-B66B-4790-8C7F-39E49954A8F2}"
[HKEY_CLASSES_ROOT\Keldarion.Channel\CurVer]
@="Keldarion.Channel.1"
[HKEY_CLASSES_ROOT\Keldarion.Channel.1]
@="KeldarionChannel Class"
[HKEY_CLASSES_ROOT\Keldarion.Channel.1\CLSID]
@="{5A888552-B66B-4790-8C7F-39E49954A8F2}"
[HKEY_CLASSES_ROOT\Keldarion.Keldarion]
@="Keldarion Class"
[HKEY_CLASSES_ROOT\Keldarion.Keldarion\CLSID]
@="{6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD}"
[HKEY_CLASSES_ROOT\Keldarion.Keldarion\CurVer]
@="Keldarion.Keldarion.1"
[HKEY_CLASSES_ROOT\Keldarion.Keldarion.1]
@="Keldarion Class"
[HKEY_CLASSES_ROOT\Keldarion.Keldarion.1\CLSID]
@="{6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD}"
[HKEY_CLASSES_ROOT\TypeLib]
[HKEY_CLASSES_ROOT\TypeLib\{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}]
[HKEY_CLASSES_ROOT\TypeLib\{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}\1.2]
@="IVI Keldarion 1.2 Type Library"
[HKEY_CLASSES_ROOT\TypeLib\{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}\1.2\409]
[HKEY_CLASSES_ROOT\TypeLib\{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}\1.2\409\win32]
@="MODULE"
[HKEY_CLASSES_ROOT\TypeLib\{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}\1.2\FLAGS]
@="0"
[HKEY_CLASSES_ROOT\TypeLib\{935F8855-3A76-42FA-BBD4-0D24CE9FE1BA}\1.2\HELPDIR]
@=""
)";

std::string Registered(const std::string& module) {
  std::string text(kRegistered);
  for (std::size_t at = text.find("MODULE"); at != std::string::npos; at = text.find("MODULE", at + module.size()))
    text.replace(at, 6, module);
  return text;
}

TEST_F(DriverModule, RegistrationWritesEveryEntryOfTheScriptsAndTheTypeLibrary) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(RegistryText(), Registered(KD_DRIVER_MODULE_PATH));
  // The version-independent ProgID reaches the class through CurVer.
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Keldarion.Keldarion", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Keldarion);
}

TEST_F(DriverModule, ReRegistrationRemovesWhatWasLeftUnderTheClassKey) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  const std::string first = RegistryText();
  const std::u16string classKey = u"CLSID\\{6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD}";
  ASSERT_EQ(SetStringAt(HKEY_CLASSES_ROOT, (classKey + u"\\LocalServer32").c_str(), nullptr, u"stale.exe"),
            ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CLASSES_ROOT, classKey.c_str(), u"Stale", u"value"), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CLASSES_ROOT, (classKey + u"\\InprocServer32").c_str(), nullptr, u"/old/path.so"),
            ERROR_SUCCESS);
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(RegistryText(), first);
}

TEST_F(DriverModule, UnregistrationLeavesOnlyTheRootKeys) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
  EXPECT_EQ(RegistryText(), std::string(kEmptyRoots));
  CLSID clsid{};
  EXPECT_NE(CLSIDFromProgID(u"Keldarion.Keldarion", &clsid), S_OK);
}

TEST_F(DriverModule, InstallRegistersAndUninstallUnregistersWhateverTheCommandLine) {
  for (const char16_t* commandLine : {static_cast<const char16_t*>(nullptr), u"", u"/anything at all"}) {
    ASSERT_EQ(Install(TRUE, commandLine), S_OK);
    EXPECT_EQ(RegistryText(), Registered(KD_DRIVER_MODULE_PATH));
    ASSERT_EQ(Install(FALSE, commandLine), S_OK);
    EXPECT_EQ(RegistryText(), std::string(kEmptyRoots));
  }
  // Nothing left to remove: the type library's unregistration says so.
  EXPECT_EQ(Install(FALSE, u""), TYPE_E_REGISTRYACCESS);
}

TEST_F(DriverModule, RegistrationGivesTheThreadItsLocaleBack) {
  ASSERT_TRUE(SetThreadLocale(0x0407));
  EXPECT_EQ(Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  EXPECT_EQ(Call("DllUnregisterServer"), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  EXPECT_EQ(Call("DllUnregisterServer"), TYPE_E_REGISTRYACCESS);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  SetThreadLocale(LOCALE_USER_DEFAULT);
}

// The path goes into the registry as the module was loaded from it; a
// quote in it needs no escaping there.
TEST_F(DriverModule, ACopyRegistersItsOwnPath) {
  const std::filesystem::path copy = CopyModule(dir() / "it's here" / "Keldarion.so");
  ModuleHandle module(copy);
  ASSERT_TRUE(module);
  ASSERT_EQ(module.Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(RegistryText(), Registered(copy.string()));
  ASSERT_EQ(module.Call("DllUnregisterServer"), S_OK);
  EXPECT_EQ(RegistryText(), std::string(kEmptyRoots));
}

// A path that does not fit the registration entries fails registration
// after the application's entries were written. The failure leaves the
// registry as it was, registered or not, also through DllInstall, and
// kdregsvr says why.
TEST_F(DriverModule, ARegistrationThatFailsHalfWayLeavesTheRegistryAsItWas) {
  std::filesystem::path folder = dir();
  for (int level = 0; level < 3; ++level) folder /= std::string(90, static_cast<char>('a' + level));
  const std::filesystem::path copy = CopyModule(folder / "Keldarion.so");
  ASSERT_GT(copy.string().size(), 260u);
  ModuleHandle module(copy);
  ASSERT_TRUE(module);

  for (const bool registered : {false, true}) {
    SCOPED_TRACE(registered);
    std::filesystem::remove(file());
    if (registered) {
      ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    }
    const std::string before = FileText();
    EXPECT_EQ(module.Call("DllRegisterServer"), KD_HR(0x8007007A));
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(module.Install(TRUE, u""), KD_HR(0x8007007A));
    EXPECT_EQ(FileText(), before);
    const kd::test::ProcessResult run = kd::test::RunProgram({KD_REGSVR, copy.string()});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.output.find("DllRegisterServer in " + copy.string() +
                              " failed: 0x8007007A: The data area passed to a system call is too small.\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(FileText(), before);
  }
}

// Whichever registry change fails, a registration or an unregistration
// that the failure stops reports it and leaves the registry file exactly
// as it was; one that goes on despite it ends whole.
TEST_F(DriverModule, AFailureAtAnyChangeLeavesTheRegistryAsItWas) {
  const ModuleHandle elsewhere(CopyModule(dir() / "elsewhere" / "Keldarion.so"));
  ASSERT_TRUE(elsewhere);
  const std::string registered = Registered(KD_DRIVER_MODULE_PATH);
  const struct {
    const char* name;
    std::function<HRESULT()> prepare;  // from no registry file
    std::function<HRESULT()> run;
    std::string whole;
  } cases[] = {
      {"registration over another path's", [&] { return elsewhere.Call("DllRegisterServer"); },
       [&] { return Call("DllRegisterServer"); }, registered},
      {"unregistration", [&] { return Call("DllRegisterServer"); }, [&] { return Call("DllUnregisterServer"); },
       std::string(kEmptyRoots)},
  };
  constexpr LONG kFault = ERROR_KEY_DELETED;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    ASSERT_EQ(c.prepare(), S_OK);
    const std::string before = FileText();
    com_test::FailRegistryChange(0, ERROR_SUCCESS);
    ASSERT_EQ(c.run(), S_OK);
    ASSERT_EQ(RegistryText(), c.whole);
    const int changes = com_test::RegistryChangesCounted();
    ASSERT_GT(changes, 10);
    for (int nth = 1; nth <= changes; ++nth) {
      SCOPED_TRACE(nth);
      WriteFileText(before);
      com_test::FailRegistryChange(nth, kFault);
      const HRESULT hr = c.run();
      com_test::FailRegistryChange(0, ERROR_SUCCESS);
      if (FAILED(hr)) {
        // The type library's steps report any registry failure as theirs.
        EXPECT_TRUE(hr == HRESULT_FROM_WIN32(kFault) || hr == TYPE_E_REGISTRYACCESS) << std::hex << hr;
        EXPECT_EQ(FileText(), before);
      } else {
        EXPECT_EQ(RegistryText(), c.whole);
      }
    }
  }
}

// What a user does by hand: kdregsvr registers the built
// module, a client in a process of its own creates the driver by its ProgID,
// and unregistration puts the registry back.
TEST_F(DriverModule, AnotherProcessCreatesTheRegisteredDriverByItsProgId) {
  kd::test::ProcessResult run = kd::test::RunProgram({KD_REGSVR, KD_DRIVER_MODULE_PATH});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  run = kd::test::RunProgram({KD_DRIVER_CLIENT});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "1 channel: Channel1\n");
  run = kd::test::RunProgram({KD_REGSVR, "/u", KD_DRIVER_MODULE_PATH});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(RegistryText(), std::string(kEmptyRoots));

  run = kd::test::RunProgram({KD_DRIVER_CLIENT});
  EXPECT_EQ(run.exitCode, 2) << run.output;
}

// Registrations in several processes at once each succeed, and the
// registry ends as one clean registration: a registration is one change of
// the file, so none of them meets a class key that another one deleted.
TEST_F(DriverModule, RegistrationsInThreeProcessesAtOnceEachSucceed) {
  const std::string module = KD_DRIVER_MODULE_PATH;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<int> pids;
    pids.push_back(kd::test::StartProgram({KD_REGSVR, module}));
    pids.push_back(kd::test::StartProgram({KD_REGSVR, "/n", "/i", module}));
    pids.push_back(kd::test::StartProgram({KD_REGSVR, module}));
    for (const int pid : pids) EXPECT_EQ(kd::test::WaitProgram(pid), 0);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<int> pids;
    pids.push_back(kd::test::StartProgram({KD_REGISTRATION_CLIENT, "register", module, "10"}));
    pids.push_back(kd::test::StartProgram({KD_REGISTRATION_CLIENT, "install", module, "10"}));
    pids.push_back(kd::test::StartProgram({KD_REGISTRATION_CLIENT, "register", module, "10"}));
    for (const int pid : pids) EXPECT_EQ(kd::test::WaitProgram(pid), 0);
    EXPECT_EQ(RegistryText(), Registered(module));
  }
}

// A process that creates the registered driver while others register it
// again always finds it: no reader ever sees the class key between its
// removal and its new entries.
TEST_F(DriverModule, TheDriverStaysCreatableWhileItIsRegisteredAgain) {
  const std::string module = KD_DRIVER_MODULE_PATH;
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<int> pids;
    pids.push_back(kd::test::StartProgram({KD_REGISTRATION_CLIENT, "create", "300"}));
    pids.push_back(kd::test::StartProgram({KD_REGISTRATION_CLIENT, "register", module, "10"}));
    pids.push_back(kd::test::StartProgram({KD_REGISTRATION_CLIENT, "install", module, "10"}));
    for (const int pid : pids) EXPECT_EQ(kd::test::WaitProgram(pid), 0);
  }
  EXPECT_EQ(RegistryText(), Registered(module));
}

// A registration, an unregistration and another registration at once, by
// kdregsvr, from a full registration: each takes the registry whole in its
// turn, so no process fails and every round ends as one whole
// registration or none.
TEST_F(DriverModule, RegistrationsAndAnUnregistrationAtOnceEachEndWhole) {
  const std::string module = KD_DRIVER_MODULE_PATH;
  const std::string registered = Registered(module);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    if (RegistryText() != registered) {
      ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    }
    std::vector<int> pids;
    pids.push_back(kd::test::StartProgram({KD_REGSVR, module}));
    pids.push_back(kd::test::StartProgram({KD_REGSVR, "/u", module}));
    pids.push_back(kd::test::StartProgram({KD_REGSVR, module}));
    for (const int pid : pids) EXPECT_EQ(kd::test::WaitProgram(pid), 0);
    const std::string text = RegistryText();
    EXPECT_TRUE(text == registered || text == kEmptyRoots) << text;
  }
}

// A registration or unregistration that starts while another one holds the
// registry waits for its end, then works on what that one left: the
// registration started during an unregistration ends registered whole, the
// unregistration started during a registration finds it and removes it.
TEST_F(DriverModule, AProcessThatStartsDuringAnotherUpdateWorksOnWhatItLeft) {
  const std::string module = KD_DRIVER_MODULE_PATH;
  const struct {
    const char* name;
    bool registeredBefore;
    const char* held;  // run in this process inside an update held open
    std::vector<std::string> waiting;
    std::string after;
  } cases[] = {
      {"registration during an unregistration", true, "DllUnregisterServer", {KD_REGSVR, module},
       Registered(module)},
      {"unregistration during a registration", false, "DllRegisterServer", {KD_REGSVR, "/u", module},
       std::string(kEmptyRoots)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    if (c.registeredBefore) {
      ASSERT_EQ(Call("DllRegisterServer"), S_OK);
    }
    ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
    EXPECT_EQ(Call(c.held), S_OK);
    const int pid = kd::test::StartProgram(c.waiting);
    EXPECT_TRUE(kd::test::WaitUntilWaitingForLock(pid, file().string() + ".lock", std::chrono::seconds(10)));
    EXPECT_EQ(KdRegEndUpdate(), ERROR_SUCCESS);
    EXPECT_EQ(kd::test::WaitProgram(pid), 0);
    EXPECT_EQ(RegistryText(), c.after);
  }
}

// A registry file that this user may not replace still serves a
// registration that changes nothing in it: the file is read, and neither it
// nor a lock file is written. One that would change it fails and says so.
TEST_F(DriverModule, ARegistryThatCannotBeWrittenServesARegistrationThatChangesNothing) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  const std::filesystem::path lock = file().string() + ".lock";
  std::filesystem::remove(lock);
  // Root may write anywhere: the file goes to another user instead.
  const bool asRoot = ::geteuid() == 0;
  HRESULT refused = HRESULT_FROM_WIN32(ERROR_CANTWRITE);
  if (asRoot) {
    ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
    refused = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  } else {
    ASSERT_EQ(::chmod(dir().c_str(), 0500), 0);
  }
  const std::string before = FileText();
  EXPECT_EQ(Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(Install(TRUE, nullptr), S_OK);
  EXPECT_EQ(Call("DllUnregisterServer"), refused);
  EXPECT_EQ(FileText(), before);
  EXPECT_FALSE(std::filesystem::exists(lock));
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Keldarion.Keldarion", &clsid), S_OK);
  if (!asRoot) ::chmod(dir().c_str(), 0700);
}

}  // namespace
