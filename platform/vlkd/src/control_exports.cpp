// The control interface of vlkd_sim.h, over the one simulator.
#include "simulator.h"
#include "vlkd_sim.h"

namespace vlkd_sim {
namespace {

// Every control call goes to the single process-wide simulator that Instance returns.
detail::Simulator& Sim() { return detail::Simulator::Instance(); }

}  // namespace

Status SetTopology(const Topology& topology) { return Sim().SetTopology(topology); }

// The file is read into a local topology. It is applied only if reading succeeded; otherwise the
// read error is returned and the current topology stays.
Status LoadTopologyFile(const std::string& path) {
  Topology topology;
  Status status = detail::ReadTopologyFile(path, topology);
  return status.ok() ? SetTopology(topology) : status;
}

void Reset() { Sim().Reset(); }

std::optional<int64_t> Peek(std::string_view device, int32_t param) { return Sim().Peek(device, param); }
Status Poke(std::string_view device, int32_t param, int64_t value) { return Sim().Poke(device, param, value); }

Status SetEnabledChannels(std::string_view device, uint32_t mask) { return Sim().SetEnabledChannels(device, mask); }
Status SetPollsToComplete(std::string_view device, int32_t polls) { return Sim().SetPollsToComplete(device, polls); }
// The sample arrays are moved through to the simulator rather than copied again.
Status SetPattern(std::string_view device, Pattern pattern, std::vector<std::vector<int16_t>> samples) {
  return Sim().SetPattern(device, pattern, std::move(samples));
}

std::optional<int64_t> SampleCode(std::string_view device, int32_t channel, int64_t index) {
  return Sim().SampleCode(device, channel, index);
}
Status CompleteAcquisition(std::string_view device) { return Sim().CompleteAcquisition(device); }
Status StopAcquisition(std::string_view device) { return Sim().StopAcquisition(device); }
Status OverrideStatus(std::string_view device, std::optional<int32_t> status) {
  return Sim().OverrideStatus(device, status);
}

Status AddFault(const Fault& fault) { return Sim().AddFault(fault); }
void ClearFaults() { Sim().ClearFaults(); }

// The log is returned as a vector, so callers do not hold a reference into the simulator.
std::vector<CallRecord> CallLog() { return Sim().CallLog(); }
void ClearCallLog() { Sim().ClearCallLog(); }

int32_t OpenHandleCount() { return Sim().OpenHandleCount(); }
std::optional<std::string> DeviceOf(int32_t handle) { return Sim().DeviceOf(handle); }

}  // namespace vlkd_sim
