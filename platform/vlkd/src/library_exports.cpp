// The eight vlkd_ functions. No exception leaves them: a failure inside the
// simulator itself (out of memory) becomes an error code, or handle 0.
#include "simulator.h"
#include "vlkd_win32.h"

namespace {

using vlkd_sim::detail::Simulator;
using vlkd_sim::detail::Width;

// Turns any exception thrown by `call` into error::kInternal. Being noexcept, nothing can unwind
// across the C boundary.
template <typename Call>
uint32_t Guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return vlkd_sim::error::kInternal;
  }
}

}  // namespace

extern "C" {

// This function and Close have their own try blocks because they return no error code. A failed
// open gives handle 0, and a failed close is swallowed.
int32_t vlkd_hOpen(const char* deviceName) {
  try {
    return Simulator::Instance().Open(deviceName);
  } catch (...) {
    return 0;
  }
}

void vlkd_vClose(int32_t handle) {
  try {
    Simulator::Instance().Close(handle);
  } catch (...) {
  }
}

uint32_t vlkd_dwSetParam_i32(int32_t handle, int32_t param, int32_t value) {
  return Guarded([&] { return Simulator::Instance().SetParam(handle, param, value, Width::kWidth32); });
}

uint32_t vlkd_dwSetParam_i64(int32_t handle, int32_t param, int64_t value) {
  return Guarded([&] { return Simulator::Instance().SetParam(handle, param, value, Width::kWidth64); });
}

uint32_t vlkd_dwGetParam_i32(int32_t handle, int32_t param, int32_t* value) {
  return Guarded([&] {
    int64_t read = 0;
    // The simulator is told whether a destination exists. *value is written only when the result
    // is 0, so a failed read leaves it unchanged.
    const uint32_t result = Simulator::Instance().GetParam(handle, param, Width::kWidth32, value != nullptr, read);
    // The simulator has checked that the value fits.
    if (result == 0) *value = static_cast<int32_t>(read);
    return result;
  });
}

uint32_t vlkd_dwGetParam_i64(int32_t handle, int32_t param, int64_t* value) {
  return Guarded([&] {
    int64_t read = 0;
    const uint32_t result = Simulator::Instance().GetParam(handle, param, Width::kWidth64, value != nullptr, read);
    // As for the 32-bit read, a nonzero result leaves *value as it was.
    if (result == 0) *value = read;
    return result;
  });
}

uint32_t vlkd_dwDefTransfer_i64(int32_t handle, int32_t bufferType, int32_t direction, uint32_t notifySize,
                                void* buffer, uint64_t boardOffset, uint64_t length) {
  return Guarded([&] {
    return Simulator::Instance().DefTransfer(handle, bufferType, direction, notifySize, buffer, boardOffset, length);
  });
}

uint32_t vlkd_dwGetErrorInfo_i32(int32_t handle, uint32_t* errorParam, int32_t* errorValue, char text[256]) {
  // The three out-pointers go straight to the simulator, which decides what a null pointer means.
  return Guarded([&] { return Simulator::Instance().GetErrorInfo(handle, errorParam, errorValue, text); });
}

}  // extern "C"
