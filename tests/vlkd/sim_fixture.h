// A fresh simulator for each test, whatever the environment names as a
// topology, and short helpers for the calls the tests make most.
#ifndef KELDARION_TESTS_VLKD_SIM_FIXTURE_H
#define KELDARION_TESTS_VLKD_SIM_FIXTURE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vlkd_sim.h"
#include "vlkd_win32.h"

namespace vlkd_test {

// A transfer buffer with guard bytes, so that a write past the defined
// length shows.
struct Buffer {
  static constexpr uint8_t kUntouched = 0xAB;

  explicit Buffer(size_t defined, size_t guard = 64) : bytes(defined + guard, kUntouched), defined(defined) {}
  uint32_t Define(int32_t handle) { return vlkd_dwDefTransfer_i64(handle, 1000, 1, 0, bytes.data(), 0, defined); }
  int16_t Sample(size_t index) const {
    int16_t sample = 0;
    std::memcpy(&sample, bytes.data() + 2 * index, sizeof sample);
    return sample;
  }
  bool Untouched(size_t from = 0) const {
    for (size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] != kUntouched) return false;
    }
    return true;
  }
  std::vector<uint8_t> bytes;
  size_t defined;
};

inline uint32_t Start(int32_t handle) {
  return vlkd_dwSetParam_i32(handle, vlkd_sim::param::kCommand, vlkd_sim::command::kStart);
}
inline uint32_t Stop(int32_t handle) {
  return vlkd_dwSetParam_i32(handle, vlkd_sim::param::kCommand, vlkd_sim::command::kStop);
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VLKD_SIM_TOPOLOGY");
    vlkd_sim::Reset();
  }
  void TearDown() override {
    unsetenv("VLKD_SIM_TOPOLOGY");
    vlkd_sim::Reset();
  }

  static void Use(const vlkd_sim::Topology& topology) {
    const vlkd_sim::Status status = vlkd_sim::SetTopology(topology);
    ASSERT_TRUE(status.ok()) << status.error;
  }

  static void UseLocalCards(std::vector<vlkd_sim::CardSpec> cards, bool sync0 = false) {
    Use(vlkd_sim::Topology{.local_cards = std::move(cards), .has_sync0 = sync0});
  }

  static int32_t Open(const std::string& device) {
    const int32_t handle = vlkd_hOpen(device.c_str());
    EXPECT_NE(handle, 0) << device;
    return handle;
  }

  // The value, or -999999 when the read failed.
  static int64_t Get32(int32_t handle, int32_t param) {
    int32_t value = -999999;
    return vlkd_dwGetParam_i32(handle, param, &value) == 0 ? value : -999999;
  }
  static int64_t Get64(int32_t handle, int32_t param) {
    int64_t value = -999999;
    return vlkd_dwGetParam_i64(handle, param, &value) == 0 ? value : -999999;
  }

  static std::string ErrorText(int32_t handle) {
    char text[256] = {};
    int32_t value = 0;
    vlkd_dwGetErrorInfo_i32(handle, nullptr, &value, text);
    return text;
  }
};

}  // namespace vlkd_test

#endif  // KELDARION_TESTS_VLKD_SIM_FIXTURE_H
