// The text form of a topology (README.md): one device per line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <vector>

#include "simulator.h"

namespace vlkd_sim {
namespace {

// Cap on the size of the topology file. The read buffer is one byte larger, so a file over the cap
// can be told apart from one exactly at it.
constexpr std::streamsize kMaxFileSize = 1 << 20;

// Empty parts are kept: "a,,b" gives three parts, and empty text gives one empty part. A trailing
// newline therefore gives an empty last line, which Parse skips. An empty item in a "ch" list
// fails ParseNumber.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Spaces, tabs and carriage returns all separate words, so CRLF files leave no stray '\r', and
// runs of blanks give no empty words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Decimal or 0x hexadecimal, with an optional minus sign, within lo..hi.
std::optional<int64_t> ParseNumber(std::string_view text, int64_t lo, int64_t hi) {
  // The magnitude is parsed unsigned and the sign applied afterwards, so the full int64 range is
  // reachable. A '+' sign, a lone '-', a bare "0x" and trailing characters are all refused.
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
  // 2^63 is allowed only with the minus sign. Without it, the limit is 2^63-1.
  if (magnitude > (negative ? kMinMagnitude : kMinMagnitude - 1)) return std::nullopt;
  // Negating in unsigned arithmetic cannot overflow. For a magnitude of 2^63, the cast yields the
  // int64 minimum.
  const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Turns text into a Topology one line at a time. The first error stops parsing, and the partly
// filled topology is left for ParseTopology to discard.
class Parser {
 public:
  Status Parse(std::string_view text, Topology& topology) {
    size_t line_number = 0;
    for (std::string_view line : Split(text, '\n')) {
      ++line_number;
      // A '#' anywhere starts a comment, so no value can contain '#'.
      if (const size_t comment = line.find('#'); comment != std::string_view::npos) line = line.substr(0, comment);
      const std::vector<std::string_view> words = Words(line);
      if (words.empty()) continue;
      if (std::optional<std::string> error = ParseLine(words, topology)) {
        // Blank and comment lines are counted too, so the number matches the line in the file.
        return {"line " + std::to_string(line_number) + ": " + *error};
      }
    }
    return {};
  }

 private:
  std::optional<std::string> ParseLine(const std::vector<std::string_view>& words, Topology& topology) {
    const std::string_view kind = words[0];
    const std::span<const std::string_view> settings(words.begin() + 1, words.end());
    if (kind == "card") {
      // The entry is appended before its settings are parsed, so a bad setting leaves a partial
      // card behind. ParseTopology drops the whole result on error.
      CardSpec& card = topology.local_cards.emplace_back();
      return ParseCard(settings, card, true);
    }
    if (kind == "inst") {
      // An "inst" line belongs to the most recent "box" line.
      if (topology.boxes.empty()) return "\"inst\" before any \"box\"";
      CardSpec& card = topology.boxes.back().instruments.emplace_back();
      return ParseCard(settings, card, false);
    }
    if (kind == "box") {
      if (settings.empty()) return "\"box\" needs a host";
      Box& box = topology.boxes.emplace_back();
      // The host is taken as written. Its characters and uniqueness are checked later by
      // ValidateTopology.
      box.host = std::string(settings[0]);
      return ParseBox(settings.subspan(1), box.identity);
    }
    if (kind == "sync0") {
      if (!settings.empty()) return "\"sync0\" takes no settings";
      topology.has_sync0 = true;
      return std::nullopt;
    }
    return "unknown device kind \"" + std::string(kind) + "\"";
  }

  static std::optional<std::string> ParseBox(std::span<const std::string_view> settings, BoxIdentity& identity) {
    for (const std::string_view setting : settings) {
      const auto [key, value] = KeyValue(setting);
      // A "box" line sets only the three identity fields, each a 32-bit number. A repeated key
      // overwrites the earlier one.
      int32_t* field = key == "type" ? &identity.type
                       : key == "serial" ? &identity.serial
                       : key == "version" ? &identity.version
                                          : nullptr;
      if (field == nullptr) return "unknown box setting \"" + std::string(key) + "\"";
      const std::optional<int64_t> number = ParseNumber(value, kInt32Min, kInt32Max);
      if (!number) return BadValue(key, value);
      *field = static_cast<int32_t>(*number);
    }
    return std::nullopt;
  }

  // Settings apply left to right, and a repeated key overwrites the earlier one. An explicit
  // "pattern" wins whatever its position: "pattern=sine ch0=1" keeps sine, because pattern_given
  // stops the "ch" branch from switching to arrays.
  static std::optional<std::string> ParseCard(std::span<const std::string_view> settings, CardSpec& card, bool local) {
    bool pattern_given = false;
    for (const std::string_view setting : settings) {
      const auto [key, value] = KeyValue(setting);
      if (key == "channels") {
        const size_t x = value.find('x');
        // Takes the form AxB with both factors in 1..32, for example 4x2. A value without 'x'
        // fails because b stays nullopt.
        const auto a = ParseNumber(value.substr(0, x), 1, 32);
        const auto b = x == std::string_view::npos ? std::nullopt : ParseNumber(value.substr(x + 1), 1, 32);
        if (!a || !b) return BadValue(key, value);
        card.channel_factor_a = static_cast<int32_t>(*a);
        card.channel_factor_b = static_cast<int32_t>(*b);
      } else if (key == "enabled") {
        const auto mask = ParseNumber(value, 0, 0xFFFFFFFF);
        if (!mask) return BadValue(key, value);
        card.enabled_channels = static_cast<uint32_t>(*mask);
      } else if (key == "polls") {
        const auto polls =
            value == "never" ? std::optional<int64_t>(kNeverCompletes) : ParseNumber(value, 0, kInt32Max);
        if (!polls) return BadValue(key, value);
        card.polls_to_complete = static_cast<int32_t>(*polls);
      } else if (key == "post-trigger") {
        const auto percent = ParseNumber(value, 0, 100);
        if (!percent) return BadValue(key, value);
        card.post_trigger_percent = static_cast<int32_t>(*percent);
      } else if (key == "memory") {
        const auto bytes = ParseNumber(value, 1, std::numeric_limits<int64_t>::max());
        if (!bytes) return BadValue(key, value);
        card.installed_memory = static_cast<uint64_t>(*bytes);
      } else if (key == "pattern") {
        if (!ParsePattern(value, card.pattern)) return BadValue(key, value);
        pattern_given = true;
      } else if (key.starts_with("ch")) {
        const auto channel = ParseNumber(key.substr(2), 0, 31);
        if (!channel) return "unknown card setting \"" + std::string(key) + "\"";
        const auto index = static_cast<size_t>(*channel);
        // Channels may come in any order: ch5 first grows the list to six arrays and leaves the
        // others empty. Repeating a channel replaces its list.
        if (card.samples.size() <= index) card.samples.resize(index + 1);
        std::vector<int16_t>& samples = card.samples[index];
        samples.clear();
        for (const std::string_view item : Split(value, ',')) {
          const auto code = ParseNumber(item, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
          if (!code) return BadValue(key, item);
          samples.push_back(static_cast<int16_t>(*code));
        }
        if (!pattern_given) card.pattern = Pattern::kArrays;
      } else if (key.starts_with("p") && key.size() > 1) {
        const auto number = ParseNumber(key.substr(1), 0, kInt32Max);
        const auto number_value =
            ParseNumber(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
        // The key is checked before the value, so a bad key is reported as unknown even when its
        // value is also bad.
        if (!number) return "unknown card setting \"" + std::string(key) + "\"";
        if (!number_value) return BadValue(key, value);
        card.defaults[static_cast<int32_t>(*number)] = *number_value;
      } else if (int32_t* field = Int32Field(key, card, local)) {
        const auto number = ParseNumber(value, kInt32Min, kInt32Max);
        if (!number) return BadValue(key, value);
        *field = static_cast<int32_t>(*number);
      } else {
        return "unknown card setting \"" + std::string(key) + "\"";
      }
    }
    return std::nullopt;
  }

  // A box's instruments take the box's identity from the "box" line.
  static int32_t* Int32Field(std::string_view key, CardSpec& card, bool local) {
    if (key == "type") return &card.type;
    if (key == "serial") return &card.serial;
    if (key == "features") return &card.features;
    if (key == "input-features") return &card.input_features;
    if (key == "trigger-features") return &card.trigger_features;
    if (!local) return nullptr;
    if (key == "box-type") return &card.box.type;
    if (key == "box-serial") return &card.box.serial;
    if (key == "box-version") return &card.box.version;
    return nullptr;
  }

  static bool ParsePattern(std::string_view text, Pattern& pattern) {
    // Names match exactly and are case-sensitive.
    constexpr std::pair<std::string_view, Pattern> kNames[] = {
        {"signature", Pattern::kSignature},
        {"channel-index", Pattern::kChannelIndex},
        {"sine", Pattern::kSine},
        {"fullscale", Pattern::kFullScale},
        {"arrays", Pattern::kArrays},
    };
    for (const auto& [name, value] : kNames) {
      if (text == name) {
        pattern = value;
        return true;
      }
    }
    return false;
  }

  static std::pair<std::string_view, std::string_view> KeyValue(std::string_view setting) {
    const size_t equals = setting.find('=');
    // Without '=', the value is empty, and every key rejects an empty value. Only the first '='
    // splits, so any later ones stay in the value.
    if (equals == std::string_view::npos) return {setting, {}};
    return {setting.substr(0, equals), setting.substr(equals + 1)};
  }

  static std::string BadValue(std::string_view key, std::string_view value) {
    return "bad value \"" + std::string(value) + "\" for \"" + std::string(key) + "\"";
  }
};

}  // namespace

// Parses into a fresh Topology and moves it out only on success, so the caller's topology is
// unchanged on any error.
Status ParseTopology(std::string_view text, Topology& topology) {
  Topology parsed;
  Status status = Parser().Parse(text, parsed);
  if (status.ok()) topology = std::move(parsed);
  return status;
}

namespace detail {

Status ReadTopologyFile(const std::string& path, Topology& topology) {
  // O_NONBLOCK: a FIFO named as the topology must not hang the open; only a
  // regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {"cannot open " + path};
  std::string text;
  std::optional<std::string> error;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = "cannot read " + path;
  } else if (!S_ISREG(info.st_mode)) {
    error = path + " is not a regular file";
  } else {
    // Reads until end of file or until the buffer of cap plus one byte is full.
    text.resize(static_cast<size_t>(kMaxFileSize) + 1);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = "cannot read " + path;
      // Zero means end of file. A read error also ends the loop, with the error already recorded.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Filling the extra byte means the file is over the cap. A file of exactly 1 MiB is accepted.
    if (done > static_cast<size_t>(kMaxFileSize)) error = path + " is larger than 1 MiB";
    text.resize(done);
  }
  ::close(fd);
  // Reached only after the descriptor has been closed, so every path closes it exactly once.
  if (error) return {std::move(*error)};
  Status status = ParseTopology(text, topology);
  // Errors then read as "path: line N: ...".
  if (!status.ok()) status.error = path + ": " + status.error;
  return status;
}

}  // namespace detail
}  // namespace vlkd_sim
