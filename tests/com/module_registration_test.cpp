// The driver module as kdregsvr and the COM runtime use it: registration
// into a registry file of the test's own, unregistration, the install entry
// point, and creation by a client in a process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "module_fixture.h"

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
// after the application's entries were written; the install's clean-up
// removes them although the type library was never registered.
TEST_F(DriverModule, AFailedInstallLeavesNothingBehind) {
  std::filesystem::path folder = dir();
  for (int level = 0; level < 3; ++level) folder /= std::string(90, static_cast<char>('a' + level));
  const std::filesystem::path copy = CopyModule(folder / "Keldarion.so");
  ASSERT_GT(copy.string().size(), 260u);
  ModuleHandle module(copy);
  ASSERT_TRUE(module);

  EXPECT_EQ(module.Call("DllRegisterServer"), KD_HR(0x8007007A));
  EXPECT_EQ(GetStringAt(HKEY_CLASSES_ROOT, u"AppID\\Keldarion.dll", u"AppID"),
            u"{B61A29C7-D972-464A-BC4A-26B60CE836C1}");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));

  EXPECT_EQ(module.Install(TRUE, u""), KD_HR(0x8007007A));
  EXPECT_EQ(RegistryText(), "[HKEY_CLASSES_ROOT\\AppID]\n");
}

// What the issue's closing check does by hand: kdregsvr registers the built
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

}  // namespace
