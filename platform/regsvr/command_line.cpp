/*
 * Parses the registration tool's arguments into Options: one module path plus the letters /u, /n
 * and /i, the last optionally followed by ':' and a command line. A first pass looks only for a
 * help flag before any "--", so help wins over every error. The second pass reads options until
 * "--", after which each argument is taken as the module path. It returns nullopt with a message
 * in error on an unknown dash option, a second or empty module, no module, or /n without /i.
 */
#include "command_line.h"

#include <string_view>

namespace kd::regsvr {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An option is a letter after '/' or '-'. Anything else that starts with '/'
// is an absolute module path, so "/usr/lib/x.so" is never read as options.
bool IsOption(std::string_view arg) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  const char letter = Lower(arg[1]);
  if (letter == 'i') return arg.size() == 2 || arg[2] == ':';
  return arg.size() == 2 && (letter == 'u' || letter == 'n');
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?"; }

}  // namespace

std::optional<Options> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (IsHelp(arg)) {
      options.help = true;
      return options;
    }
  }
  bool haveModule = false;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && IsOption(arg)) {
      switch (Lower(arg[1])) {
        case 'u': options.unregister = true; break;
        case 'n': options.skipRegister = true; break;
        case 'i':
          options.install = true;
          // IsOption guarantees a ':' at index 2 here, so "/i:abc" gives "abc" and "/i:" gives an
          // empty command line.
          if (arg.size() > 2) options.installCommandLine = arg.substr(3);
          break;
      }
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return std::nullopt;
    } else if (haveModule) {
      error = "more than one module given";
      return std::nullopt;
    } else if (arg.empty()) {
      error = "empty module path";
      return std::nullopt;
    } else {
      options.module = arg;
      haveModule = true;
    }
  }
  if (!haveModule) {
    error = "no module given";
    return std::nullopt;
  }
  if (options.skipRegister && !options.install) {
    error = "/n needs /i";
    return std::nullopt;
  }
  return options;
}

}  // namespace kd::regsvr
