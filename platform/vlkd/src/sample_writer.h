// What a completed acquisition leaves in the transfer buffer: for each sample
// time one group of k samples, one per enabled channel, placed by the card's
// sample order mode.
#ifndef KELDARION_VLKD_SAMPLE_WRITER_H
#define KELDARION_VLKD_SAMPLE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vlkd_sim.h"

namespace vlkd_sim::detail {

// The card's settings when the acquisition started.
struct Capture {
  int64_t samples_per_channel = 0;
  uint32_t enabled_mask = 0;
  int32_t order_mode = 0;
  int32_t bytes_per_sample = 2;
  int64_t largest_code = 0;
};

struct SampleSource {
  Pattern pattern = Pattern::kSignature;
  std::vector<std::vector<int16_t>> arrays;
  uint64_t device_tag = 0;  // what sets one card's signature apart from another's
};

// A device tag from the device's name.
uint64_t DeviceTag(std::string_view device_name);

// Slot within a group of the p-th of k enabled channels. Mode 0, or a mode
// equal to k, keeps channel order; any other mode alternates the two halves
// for k of 2, 4, 8 or 16, and keeps channel order for other k.
uint32_t SampleSlot(uint32_t position, uint32_t k, int32_t order_mode);

// The code of sample `index` of `channel`.
int64_t PatternCode(const SampleSource& source, uint32_t channel, int64_t index, int64_t largest_code);

// Writes the capture, little-endian in `bytes_per_sample` bytes per sample,
// and never past the end of `buffer`.
void WriteCapture(const Capture& capture, const SampleSource& source, std::span<std::byte> buffer);

}  // namespace vlkd_sim::detail

#endif  // KELDARION_VLKD_SAMPLE_WRITER_H
