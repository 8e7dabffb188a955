// Card topologies with the record lengths each takes and refuses, for the
// tests of NumberOfPointsMin on both faces. A card holds as many samples per
// channel as its installed memory gives each channel at its sample size, on
// its grid (32 plus a multiple of 16); past that the card refuses with its
// own error. Only a length that the grid raises past 32 bits is refused by
// the driver, as no memory size of 32 bits holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vlkd_sim.h"

namespace kd_test {

inline constexpr int64_t kDefaultMemorySize = 16384;
inline constexpr uint64_t kGiB = uint64_t{1} << 30;

enum class RecordOutcome {
  kTaken,           // every card holds the length
  kRefusedByCard,   // message 3; the last card error is the card's text
  kNoMemorySize,    // 0x80047010; no card is written
};

struct RecordLength {
  int32_t asked;
  RecordOutcome outcome;
  // Parameter 10000 of each card afterwards, every card holding
  // kDefaultMemorySize before.
  std::vector<int64_t> held;
  // kRefusedByCard: the card's text, through ErrorQuery; kNoMemorySize: the
  // driver's reason, the line after its text.
  std::string reason;
};

struct RecordTopology {
  const char* name;
  std::vector<vlkd_sim::CardSpec> cards;
  std::vector<RecordLength> lengths;
};

inline vlkd_sim::CardSpec MemoryCard(int32_t channels, uint64_t installedMemory, int64_t bytesPerSample) {
  vlkd_sim::CardSpec card;
  card.channel_factor_a = 1;
  card.channel_factor_b = channels;
  card.installed_memory = installedMemory;
  card.defaults[vlkd_sim::param::kBytesPerSample] = bytesPerSample;
  return card;
}

// The simulator's text for a memory size above what the card holds.
inline std::string AboveTheMemory(int64_t asked, int64_t ceiling) {
  return "Parameter 10000 (memory size): " + std::to_string(asked) + " is above " + std::to_string(ceiling) +
         ", what the installed memory holds";
}

// The driver's reason for a length that its card's grid raises past what a
// memory size holds.
inline std::string PastTheLargestMemorySize(uint32_t card, int64_t raised) {
  return "The memory grid of card " + std::to_string(card) + " raises it to " + std::to_string(raised) +
         ", beyond the largest memory size a card parameter holds (2147483647)";
}

inline std::vector<RecordTopology> RecordTopologies() {
  using enum RecordOutcome;
  constexpr int64_t k = kDefaultMemorySize;
  constexpr int32_t kHalfGiB = int32_t{1} << 29;  // 536870912
  constexpr int32_t kOneGiB = int32_t{1} << 30;   // 1073741824
  return {
      {"one channel, 1 GiB, 16-bit",
       {MemoryCard(1, kGiB, 2)},
       {{kHalfGiB, kTaken, {kHalfGiB}, ""},
        {kHalfGiB + 16, kRefusedByCard, {k}, AboveTheMemory(kHalfGiB + 16, kHalfGiB)},
        {kOneGiB, kRefusedByCard, {k}, AboveTheMemory(kOneGiB, kHalfGiB)}}},
      {"one channel, 2 GiB, 16-bit",
       {MemoryCard(1, 2 * kGiB, 2)},
       {{kHalfGiB + 16, kTaken, {kHalfGiB + 16}, ""},
        {kOneGiB, kTaken, {kOneGiB}, ""},
        {kOneGiB + 16, kRefusedByCard, {k}, AboveTheMemory(kOneGiB + 16, kOneGiB)}}},
      {"two channels, 4 GiB, 16-bit",
       {MemoryCard(2, 4 * kGiB, 2)},
       {{kHalfGiB + 16, kTaken, {kHalfGiB + 16}, ""},
        {kOneGiB, kTaken, {kOneGiB}, ""},
        {kOneGiB + 16, kRefusedByCard, {k}, AboveTheMemory(kOneGiB + 16, kOneGiB)}}},
      {"one channel, 1 GiB, 8-bit",
       {MemoryCard(1, kGiB, 1)},
       {{kHalfGiB + 16, kTaken, {kHalfGiB + 16}, ""},
        {kOneGiB, kTaken, {kOneGiB}, ""},
        {kOneGiB + 16, kRefusedByCard, {k}, AboveTheMemory(kOneGiB + 16, kOneGiB)}}},
      {"four channels, 1 GiB, 16-bit",
       {MemoryCard(4, kGiB, 2)},
       {{kHalfGiB / 4, kTaken, {kHalfGiB / 4}, ""},
        {kHalfGiB / 4 + 16, kRefusedByCard, {k}, AboveTheMemory(kHalfGiB / 4 + 16, kHalfGiB / 4)},
        {kHalfGiB, kRefusedByCard, {k}, AboveTheMemory(kHalfGiB, kHalfGiB / 4)}}},
      // Room for more than 32 bits of samples: the largest 32-bit size on
      // the grid is taken; the largest count would need the next one.
      {"one channel, 4 GiB, 8-bit",
       {MemoryCard(1, 4 * kGiB, 1)},
       {{2147483632, kTaken, {2147483632}, ""},
        {2147483647, kNoMemorySize, {k}, PastTheLargestMemorySize(0, 2147483648)}}},
      // The first card keeps what it took when the second refuses.
      {"two cards of one channel, 2 GiB and 1 GiB, 16-bit",
       {MemoryCard(1, 2 * kGiB, 2), MemoryCard(1, kGiB, 2)},
       {{kHalfGiB, kTaken, {kHalfGiB, kHalfGiB}, ""},
        {kOneGiB, kRefusedByCard, {kOneGiB, k}, AboveTheMemory(kOneGiB, kHalfGiB)}}},
  };
}

}  // namespace kd_test
