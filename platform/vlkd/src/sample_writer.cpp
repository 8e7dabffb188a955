/*
 * Fills a transfer buffer with synthetic samples from the settings a capture started with.
 * WriteCapture lists the enabled channels in order, gives each the slot SampleSlot assigns it
 * within a group, then for each sample time writes one group of k samples. Each sample's code
 * comes from PatternCode, which picks among the source's patterns. Signature codes hash the device
 * tag, channel and sample index, so one card's data repeats from run to run.
 */
#include "sample_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace vlkd_sim::detail {
namespace {

constexpr uint32_t kMaxChannels = 32;

// splitmix64's finaliser: a bijection that spreads every input bit.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// Maps the hash onto -largest..largest. With a largest code of 3 the span is 7, and hash % 7 in
// 0..6 becomes -3..3. A largest code of zero or below returns 0 early, which also keeps the
// modulus from being zero.
int64_t SignatureCode(uint64_t device_tag, uint32_t channel, int64_t index, int64_t largest_code) {
  // The largest code is a 32-bit parameter; a wider poked value must not overflow the span.
  const int64_t largest = std::min<int64_t>(largest_code, std::numeric_limits<int32_t>::max());
  if (largest <= 0) return 0;
  const uint64_t hash = Mix(Mix(device_tag ^ channel) ^ static_cast<uint64_t>(index));
  const auto span = 2 * static_cast<uint64_t>(largest) + 1;
  return static_cast<int64_t>(hash % span) - largest;
}

}  // namespace

uint64_t DeviceTag(std::string_view device_name) {
  uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (const char c : device_name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

// Example with k = 4 and mode 2: positions 0, 1, 2, 3 land in slots 0, 2, 1, 3. The group then
// reads p0, p2, p1, p3, taking one channel from each half in turn.
uint32_t SampleSlot(uint32_t position, uint32_t k, int32_t order_mode) {
  const bool split = order_mode != 0 && static_cast<uint32_t>(order_mode) != k &&
                     (k == 2 || k == 4 || k == 8 || k == 16);
  return split ? position / 2 + (position % 2) * (k / 2) : position;
}

int64_t PatternCode(const SampleSource& source, uint32_t channel, int64_t index, int64_t largest_code) {
  switch (source.pattern) {
    case Pattern::kSignature:
      return SignatureCode(source.device_tag, channel, index, largest_code);
    case Pattern::kChannelIndex:
      // The channel goes in the top 4 bits and the index in the low 12, read back as signed
      // 16-bit. Channel 9, index 5 gives 0x9005, which is -28667. Channels 16 and up lose their
      // high bits to the uint16 cast.
      return static_cast<int16_t>(static_cast<uint16_t>((channel << 12) | (static_cast<uint64_t>(index) & 0xFFF)));
    case Pattern::kSine:
      // One period spans 2π·1024 samples, about 6434, with the largest code as amplitude.
      return std::llround(static_cast<double>(largest_code) * std::sin(static_cast<double>(index) / 1024.0));
    case Pattern::kFullScale:
      return largest_code;
    case Pattern::kArrays:
      // Channels or indexes past the supplied arrays read as 0.
      if (channel < source.arrays.size() && index < static_cast<int64_t>(source.arrays[channel].size())) {
        return source.arrays[channel][static_cast<size_t>(index)];
      }
      return 0;
  }
  return 0;
}

void WriteCapture(const Capture& capture, const SampleSource& source, std::span<std::byte> buffer) {
  const auto k = static_cast<uint32_t>(std::popcount(capture.enabled_mask));
  const auto bytes = static_cast<uint64_t>(capture.bytes_per_sample);
  // With nothing to write the buffer is left untouched.
  if (k == 0 || bytes == 0 || capture.samples_per_channel <= 0) return;

  // Channel of each position and the slot it lands in within a group.
  std::array<uint32_t, kMaxChannels> channel_of{};
  std::array<uint32_t, kMaxChannels> slot_of{};
  // p counts only enabled channels, so after the loop p equals k.
  for (uint32_t c = 0, p = 0; c < kMaxChannels; ++c) {
    if ((capture.enabled_mask >> c & 1u) == 0) continue;
    channel_of[p] = c;
    slot_of[p] = SampleSlot(p, k, capture.order_mode);
    ++p;
  }

  // Example: a 10-byte buffer of 2-byte samples fits 5 samples. With k = 2, groups 0 and 1 fit
  // whole. Group 2 still enters, since 4 < 5, writes slot index 4, and skips index 5.
  const uint64_t fitting_samples = buffer.size() / bytes;
  const auto samples_per_channel = static_cast<uint64_t>(capture.samples_per_channel);
  for (uint64_t i = 0; i < samples_per_channel && i * k < fitting_samples; ++i) {
    for (uint32_t p = 0; p < k; ++p) {
      const uint64_t index = i * k + slot_of[p];
      if (index >= fitting_samples) continue;
      const auto code = static_cast<uint64_t>(PatternCode(source, channel_of[p], static_cast<int64_t>(i),
                                                         capture.largest_code));
      std::byte* out = buffer.data() + index * bytes;
      // Little-endian: byte b takes bits 8b..8b+7 of the code, and bytes past the eighth are zero.
      // A negative code keeps its two's-complement low bytes, so -1 in 2 bytes is FF FF.
      for (uint64_t b = 0; b < bytes; ++b) out[b] = static_cast<std::byte>(b < 8 ? code >> (8 * b) & 0xFF : 0);
    }
  }
}

}  // namespace vlkd_sim::detail
