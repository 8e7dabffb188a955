// kdregsvr run against a small test server.
#include "registry_fixture.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

class Regsvr : public RegistryTest {
 protected:
  static ProcessResult Run(std::vector<std::string> args, const std::string& workDir = {}) {
    args.insert(args.begin(), KD_REGSVR);
    return RunProgram(args, workDir);
  }
  static bool ServerRegistered() { return KeyExists(HKEY_CLASSES_ROOT, u"KdRegsvrTest.Server"); }
  static std::optional<std::u16string> InstallCommandLine() {
    return GetStringAt(HKEY_CLASSES_ROOT, u"KdRegsvrTest.Install", nullptr);
  }

  const std::string server_ = fs::path(KD_TEST_SERVER).lexically_normal().string();
};

TEST_F(Regsvr, RegistersAndUnregisters) {
  ProcessResult run = Run({server_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "DllRegisterServer in " + server_ + " succeeded.\n");
  EXPECT_EQ(GetStringAt(HKEY_CLASSES_ROOT, u"KdRegsvrTest.Server", nullptr), u"registered");

  run = Run({"/u", server_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "DllUnregisterServer in " + server_ + " succeeded.\n");
  EXPECT_FALSE(ServerRegistered());

  run = Run({"-U", server_});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.output,
            "DllUnregisterServer in " + server_ + " failed: 0x80040201 (SELFREG_E_CLASS).\n");
}

TEST_F(Regsvr, InstallPassesTheCommandLine) {
  ProcessResult run = Run({"/i:first run", server_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "DllRegisterServer in " + server_ + " succeeded.\nDllInstall(TRUE) in " +
                            server_ + " succeeded.\n");
  EXPECT_TRUE(ServerRegistered());
  EXPECT_EQ(InstallCommandLine(), u"first run");

  run = Run({"/u", "/i", server_});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "DllInstall(FALSE) in " + server_ +
                            " succeeded.\nDllUnregisterServer in " + server_ + " succeeded.\n");
  EXPECT_FALSE(ServerRegistered());
  EXPECT_FALSE(InstallCommandLine());
}

TEST_F(Regsvr, InstallWithoutRegistration) {
  ProcessResult run = Run({"/n", "/i", server_});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "DllInstall(TRUE) in " + server_ + " succeeded.\n");
  EXPECT_FALSE(ServerRegistered());
  EXPECT_EQ(InstallCommandLine(), u"");

  run = Run({"/i:fail", "/n", server_});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.output,
            "DllInstall(TRUE) in " + server_ + " failed: 0x80040154 (REGDB_E_CLASSNOTREG).\n");
}

TEST_F(Regsvr, RegistersARelativePathAsAbsolute) {
  const fs::path server(server_);
  const ProcessResult run = Run({server.filename().string()}, server.parent_path().string());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "DllRegisterServer in " + server_ + " succeeded.\n");
}

TEST_F(Regsvr, RefusesBadUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {server_, server_},
      {"/n", server_},
      {"-x", server_},
      {"/u"},
      {""},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("usage: kdregsvr"), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Regsvr, ReportsModulesThatDoNotLoadOrLackEntryPoints) {
  ProcessResult run = Run({(dir() / "missing.so").string()});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output.rfind("Could not load " + (dir() / "missing.so").string(), 0), 0u)
      << run.output;

  const std::string bare = fs::path(KD_BARE_MODULE).lexically_normal().string();
  run = Run({bare});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.output, bare + " was loaded, but its DllRegisterServer entry point was not found.\n");
  // Every entry point is checked before any is called.
  run = Run({"/i", bare});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace kd::test
