// Device names and what a topology may hold.
#include <set>

#include "card.h"
#include "simulator.h"

namespace vlkd_sim {

// Named by position among the local cards; for example, index 3 gives /dev/vlkd3.
std::string LocalDeviceName(uint32_t index) { return "/dev/vlkd" + std::to_string(index); }

// Host "lab" with instrument 2 gives TCPIP::lab::inst2::INSTR.
std::string BoxDeviceName(std::string_view host, uint32_t instrument) {
  return "TCPIP::" + std::string(host) + "::inst" + std::to_string(instrument) + "::INSTR";
}

namespace detail {
namespace {

constexpr std::string_view kBoxNamePrefix = "TCPIP::";

// Only A-Z change; every other byte, including non-ASCII, is kept as it is.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The name with a box instrument's host in lower case.
std::string DeviceKey(std::string_view name) {
  // Local names are compared exactly, and only the host part of a box name is folded.
  // TCPIP::Lab::inst0::INSTR keys as TCPIP::lab::inst0::INSTR, and the tail keeps its case. With
  // no second "::", everything after the prefix is folded.
  if (!name.starts_with(kBoxNamePrefix)) return std::string(name);
  const size_t hostEnd = name.find("::", kBoxNamePrefix.size());
  const size_t end = hostEnd == std::string_view::npos ? name.size() : hostEnd;
  return std::string(name.substr(0, kBoxNamePrefix.size())) +
         LowerAscii(name.substr(kBoxNamePrefix.size(), end - kBoxNamePrefix.size())) + std::string(name.substr(end));
}

// The Corvex masks are 32-bit, and a device name has at most 99 characters.
constexpr size_t kMaxLocalCards = 32;
constexpr size_t kMaxBoxes = 16;
constexpr size_t kMaxInstruments = 32;
constexpr size_t kMaxDeviceNameLength = 99;

bool IsHostName(std::string_view host) {
  // An empty host is refused. The allowed set has no ':', so a host cannot split the "::" fields
  // of a box name.
  if (host.empty()) return false;
  for (const char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

bool SameDeviceName(std::string_view a, std::string_view b) {
  // Lower-casing keeps the length, so names of different sizes are refused before any keys are
  // built.
  return a.size() == b.size() && (a == b || DeviceKey(a) == DeviceKey(b));
}

// Returns the first problem found, as text, or nullopt if there is none. Checking stops at the
// first failure.
std::optional<std::string> ValidateTopology(const Topology& topology) {
  if (topology.local_cards.size() > kMaxLocalCards) return "more than 32 local cards";
  for (size_t i = 0; i < topology.local_cards.size(); ++i) {
    if (auto invalid = ValidateCardSpec(topology.local_cards[i])) {
      return "local card " + std::to_string(i) + ": " + *invalid;
    }
  }
  if (topology.boxes.size() > kMaxBoxes) return "more than 16 boxes";
  std::set<std::string> hosts;  // in lower case: one host in any spelling
  for (const Box& box : topology.boxes) {
    if (!IsHostName(box.host)) {
      return "box host \"" + box.host + "\" is not letters, digits, '.', '-' or '_'";
    }
    // The set holds lower-cased hosts, so "Lab" and "LAB" count as the same box.
    if (!hosts.insert(LowerAscii(box.host)).second) return "box host " + box.host + " appears twice";
    if (box.instruments.size() > kMaxInstruments) return "box " + box.host + ": more than 32 instruments";
    // The longest name is the last instrument's.
    const size_t last = box.instruments.empty() ? 0 : box.instruments.size() - 1;
    // Names grow only with the digits of the instrument number, so checking the last name bounds
    // them all. An empty box checks index 0.
    if (BoxDeviceName(box.host, static_cast<uint32_t>(last)).size() > kMaxDeviceNameLength) {
      return "box " + box.host + ": device names longer than 99 characters";
    }
    for (size_t i = 0; i < box.instruments.size(); ++i) {
      if (auto invalid = ValidateCardSpec(box.instruments[i])) {
        return "box " + box.host + " instrument " + std::to_string(i) + ": " + *invalid;
      }
    }
  }
  return std::nullopt;
}

}  // namespace detail
}  // namespace vlkd_sim
