// The one simulator of the process: its devices, handles, acquisitions,
// faults and call log, behind one lock. The vlkd_ functions and the control
// interface are thin doors into it.
#ifndef KELDARION_VLKD_SIMULATOR_H
#define KELDARION_VLKD_SIMULATOR_H

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card.h"
#include "platform/library_static.h"
#include "failure.h"
#include "parameter_store.h"
#include "vlkd_sim.h"

namespace vlkd_sim::detail {

class Simulator {
 public:
  static Simulator& Instance();

  // The library's calls.
  int32_t Open(const char* name);
  void Close(int32_t handle);
  uint32_t SetParam(int32_t handle, int32_t number, int64_t value, Width width);
  // `value` is set only on success; `has_output` false stands for a null pointer.
  uint32_t GetParam(int32_t handle, int32_t number, Width width, bool has_output, int64_t& value);
  uint32_t DefTransfer(int32_t handle, int32_t buffer_type, int32_t direction, uint32_t notify_size, void* buffer,
                       uint64_t board_offset, uint64_t length);
  uint32_t GetErrorInfo(int32_t handle, uint32_t* error_param, int32_t* error_value, char* text);

  // The control interface.
  Status SetTopology(const Topology& topology);
  void Reset();
  std::optional<int64_t> Peek(std::string_view device, int32_t number);
  Status Poke(std::string_view device, int32_t number, int64_t value);
  Status SetEnabledChannels(std::string_view device, uint32_t mask);
  Status SetPollsToComplete(std::string_view device, int32_t polls);
  Status SetPattern(std::string_view device, Pattern pattern, std::vector<std::vector<int16_t>> samples);
  std::optional<int64_t> SampleCode(std::string_view device, int32_t channel, int64_t index);
  Status CompleteAcquisition(std::string_view device);
  Status StopAcquisition(std::string_view device);
  Status OverrideStatus(std::string_view device, std::optional<int32_t> status);
  Status AddFault(const Fault& fault);
  void ClearFaults();
  std::vector<CallRecord> CallLog();
  void ClearCallLog();
  int32_t OpenHandleCount();
  std::optional<std::string> DeviceOf(int32_t handle);

 private:
  struct PendingError {
    uint32_t code = 0;
    int32_t parameter = 0;
    std::string text;
  };
  static constexpr size_t kCorvex = static_cast<size_t>(-1);
  struct HandleEntry {
    size_t device;  // index into cards_, or kCorvex
    PendingError error;
  };
  struct Corvex {
    // Not a member initializer: clang cannot use one while the enclosing
    // class is incomplete, so std::optional<Corvex> would not build.
    Corvex() : store(CorvexParameters(), 0) {}
    ParameterStore store;
    bool cards_written = false;
    bool clock_written = false;
  };
  // One acquisition: a card started on its own, or the cards that the Corvex
  // module started together. Status polls on any of them count.
  struct Run {
    std::vector<size_t> cards;
    int32_t polls_left;
  };
  struct FaultEntry {
    Fault fault;
    uint32_t matches = 0;
  };

  friend class kd::LibraryStatic<Simulator>;
  Simulator() = default;

  void EnsureTopologyLocked();
  void ApplyTopologyLocked(const Topology& topology);
  void ClearDevicesLocked();
  const std::string& DeviceNameLocked(size_t device) const;
  std::optional<size_t> FindDeviceLocked(std::string_view name) const;
  Card* FindCardLocked(std::string_view name);
  // The card of a running acquisition, or why there is none.
  Status RunningCardLocked(std::string_view name, size_t& card);

  // `value` only for set calls.
  Outcome InjectedFaultLocked(Function function, std::string_view device, int32_t handle,
                              std::optional<int32_t> parameter, std::optional<int64_t> value = std::nullopt);
  void FailLocked(HandleEntry& entry, int32_t parameter, Failure failure);
  void LogLocked(CallRecord record);

  Outcome SetCardParamLocked(size_t card, int32_t number, int64_t value, Width width);
  Outcome SetCorvexParamLocked(int32_t number, int64_t value, Width width);
  Outcome GetCardParamLocked(size_t card, int32_t number, Width width, int64_t& value);
  Outcome GetCorvexParamLocked(int32_t number, Width width, int64_t& value);
  Outcome CardCommandLocked(size_t card, int64_t command);
  Outcome CorvexCommandLocked(int64_t command);
  Outcome CheckCorvexMaskLocked(int32_t number, int64_t value) const;
  std::vector<size_t> CorvexCardsLocked() const;

  void StartRunLocked(const std::vector<size_t>& cards, int32_t polls);
  void PollLocked(size_t card);
  void CompleteRunLocked(uint64_t run);
  void StopRunOfLocked(size_t card);
  void DetachFromRunLocked(size_t card);

  std::mutex mutex_;
  bool topology_loaded_ = false;
  std::vector<Card> cards_;
  size_t local_cards_ = 0;
  std::optional<Corvex> corvex_;
  std::map<int32_t, HandleEntry> handles_;
  std::map<size_t, int32_t> open_devices_;
  int32_t next_handle_ = 1;
  std::map<uint64_t, Run> runs_;
  uint64_t next_run_ = 1;
  std::vector<FaultEntry> faults_;
  std::deque<CallRecord> log_;
};

// Whether two device names name one device: a box instrument's host is the
// same in any letter case, as a host name is on the network; every other
// part of a name compares exactly.
bool SameDeviceName(std::string_view a, std::string_view b);

// Why the simulator cannot model the topology; empty when it can.
std::optional<std::string> ValidateTopology(const Topology& topology);
// Reads and parses a topology file, with a cap on its size.
Status ReadTopologyFile(const std::string& path, Topology& topology);

}  // namespace vlkd_sim::detail

#endif  // KELDARION_VLKD_SIMULATOR_H
