// kdregsvr run against a small test server.
#include "registry_fixture.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

// Each test runs the kdregsvr program as a child process; Run puts KD_REGSVR in front of the
// arguments and can start it in another working directory.
class Regsvr : public RegistryTest {
 protected:
  static ProcessResult Run(std::vector<std::string> args, const std::string& workDir = {}) {
    args.insert(args.begin(), KD_REGSVR);
    return RunProgram(args, workDir);
  }
  // True once the test server's DllRegisterServer has created its key under HKEY_CLASSES_ROOT.
  static bool ServerRegistered() { return KeyExists(HKEY_CLASSES_ROOT, u"KdRegsvrTest.Server"); }
  static std::optional<std::u16string> InstallCommandLine() {
    // Default value of the key that the server's DllInstall(TRUE) fills with the command line it
    // was given.
    return GetStringAt(HKEY_CLASSES_ROOT, u"KdRegsvrTest.Install", nullptr);
  }

  // The line that names the registry file the entry points worked on.
  std::string RegistryLine() const { return "Registry file: " + file().string() + "\n"; }

  // Normalised so that it matches the path that the tool prints in its messages.
  const std::string server_ = fs::path(KD_TEST_SERVER).lexically_normal().string();
};

TEST_F(Regsvr, RegistersAndUnregisters) {
  ProcessResult run = Run({server_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "DllRegisterServer in " + server_ + " succeeded.\n" + RegistryLine());
  EXPECT_EQ(GetStringAt(HKEY_CLASSES_ROOT, u"KdRegsvrTest.Server", nullptr), u"registered");

  // "/u" and "-U" both unregister; the second run fails because the server returns SELFREG_E_CLASS
  // when its key is gone, giving exit 5 and the code followed by its name.
  run = Run({"/u", server_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "DllUnregisterServer in " + server_ + " succeeded.\n" + RegistryLine());
  EXPECT_FALSE(ServerRegistered());

  run = Run({"-U", server_});
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.output,
            "DllUnregisterServer in " + server_ + " failed: 0x80040201 (SELFREG_E_CLASS).\n" + RegistryLine());
}

TEST_F(Regsvr, InstallPassesTheCommandLine) {
  // The text after "/i:" is handed to DllInstall. Registration runs first and DllInstall(TRUE)
  // second; with /u the order is reversed, DllInstall(FALSE) and then DllUnregisterServer.
  ProcessResult run = Run({"/i:first run", server_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "DllRegisterServer in " + server_ + " succeeded.\nDllInstall(TRUE) in " +
                            server_ + " succeeded.\n" + RegistryLine());
  EXPECT_TRUE(ServerRegistered());
  EXPECT_EQ(InstallCommandLine(), u"first run");

  run = Run({"/u", "/i", server_});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "DllInstall(FALSE) in " + server_ +
                            " succeeded.\nDllUnregisterServer in " + server_ + " succeeded.\n" + RegistryLine());
  EXPECT_FALSE(ServerRegistered());
  EXPECT_FALSE(InstallCommandLine());
}

TEST_F(Regsvr, InstallWithoutRegistration) {
  // "/n" skips registration; a bare "/i" passes an empty command line, which the server stores as
  // "".
  ProcessResult run = Run({"/n", "/i", server_});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "DllInstall(TRUE) in " + server_ + " succeeded.\n" + RegistryLine());
  EXPECT_FALSE(ServerRegistered());
  EXPECT_EQ(InstallCommandLine(), u"");

  // A failure gives its name and the system's text where there are any.
  const struct {
    const char* commandLine;
    std::string described;
  } failures[] = {
      {"/i:fail", "0x80040154 (REGDB_E_CLASSNOTREG): Class not registered."},
      {"/i:hr:8007007A", "0x8007007A: The data area passed to a system call is too small."},
      {"/i:hr:800401F8", "0x800401F8 (CO_E_DLLNOTFOUND): DLL for class not found."},
      {"/i:hr:80040201", "0x80040201 (SELFREG_E_CLASS)."},
      {"/i:hr:80047777", "0x80047777."},
  };
  for (const auto& failure : failures) {
    // Each failure exits with 5; the message gives the hex code, then the symbolic name and the
    // system text where they are known.
    run = Run({failure.commandLine, "/n", server_});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.output, "DllInstall(TRUE) in " + server_ + " failed: " + failure.described + "\n" + RegistryLine());
  }
}

TEST_F(Regsvr, RegistersARelativePathAsAbsolute) {
  const fs::path server(server_);
  // Started in the server's directory with only its file name, the tool must still print the
  // absolute path, equal to server_.
  const ProcessResult run = Run({server.filename().string()}, server.parent_path().string());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "DllRegisterServer in " + server_ + " succeeded.\n" + RegistryLine());
}

// Help is asked for, not a mistake: the usage on standard output, and
// nothing loaded or registered.
TEST_F(Regsvr, HelpPrintsTheUsage) {
  // Help wins wherever it stands, even next to /u or a server path.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"/?"}, {"/u", "/?", server_}, {server_, "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProcessResult run = Run(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.rfind("usage: kdregsvr", 0), 0u) << run.output;
  }
  EXPECT_FALSE(ServerRegistered());
  // Asking for help does not even create the registry file.
  EXPECT_FALSE(fs::exists(file()));
}

// The file named is the one written: through a symbolic link, the file the
// link points to.
TEST_F(Regsvr, NamesTheRegistryFileItWrote) {
  const fs::path real = dir() / "real-registry";
  // file() becomes a link to a path that does not exist yet; afterwards real must be a regular
  // file, not a link, and the output names real.
  fs::create_symlink(real, file());
  const ProcessResult run = Run({server_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "DllRegisterServer in " + server_ + " succeeded.\nRegistry file: " + real.string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
}

TEST_F(Regsvr, RefusesBadUsage) {
  // Each of these exits with 2 and prints the usage: no arguments, two servers, /n without /i, an
  // unknown switch, /u with no server, an empty argument.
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
  // Exit 3 means the module could not be loaded; exit 4 means it loaded but lacks an entry point.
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
  // No registry file exists, so nothing was written before the missing entry point was found.
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace kd::test
