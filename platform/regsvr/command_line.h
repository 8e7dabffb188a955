// The command line of kdregsvr: [/u] [/i[:cmdline]] [/n] <module>.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kd::regsvr {

struct Options {
  bool help = false;        // --help, -h, /?: print the usage and nothing else
  bool unregister = false;  // /u
  bool install = false;     // /i: call DllInstall
  bool skipRegister = false;  // /n: with /i, do not call Dll(Un)RegisterServer
  std::string installCommandLine;  // /i:text
  std::string module;
};

inline constexpr const char* kUsage =
    "usage: kdregsvr [/u] [/i[:cmdline]] [/n] <module.so>\n"
    "  /u  unregister: call DllUnregisterServer\n"
    "  /i  call DllInstall with the optional command line (with /u: uninstall)\n"
    "  /n  with /i: do not call DllRegisterServer or DllUnregisterServer\n"
    "  /?  print this help (also -h, --help)\n"
    "Options may also start with '-'; '--' ends the options.\n"
    "The registry file is $KELDARION_REGISTRY, else\n"
    "$XDG_DATA_HOME/keldarion/registry (or ~/.local/share/keldarion/registry).\n";

// Nullopt with `error` set for a bad command line. A request for help
// anywhere among the options wins over everything else.
std::optional<Options> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

}  // namespace kd::regsvr
