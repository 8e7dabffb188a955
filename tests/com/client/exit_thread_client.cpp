#include "exit_thread_client.h"

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

namespace exit_thread {
namespace {

std::atomic<bool> g_firstCallMade{false};

// Holds the process's end back a little after every library's unload step,
// so that the other thread goes on calling into the driver for a while after
// the libraries were told that the process ends, as any later exit step (a
// leak check, a slow flush) lets it.
void Pause(void*) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Registered before the program starts and without a module handle, so that
// exit runs it after the libraries' unload steps, never as part of this
// library's own.
[[gnu::constructor]] void RegisterPause() { abi::__cxa_atexit(Pause, nullptr, nullptr); }

}  // namespace

std::optional<Shape> ShapeFrom(int argc, char** argv) {
  if (argc != 3) return std::nullopt;
  const std::string_view work = argv[1];
  const std::string_view end = argv[2];
  Shape shape{};
  if (work == "get") shape.work = Work::kGet;
  else if (work == "read") shape.work = Work::kRead;
  else if (work == "poll") shape.work = Work::kPoll;
  else if (work == "open") shape.work = Work::kOpen;
  else return std::nullopt;
  if (end == "return") shape.end = End::kReturn;
  else if (end == "static") shape.end = End::kStaticClose;
  else return std::nullopt;
  return shape;
}

void AnnounceFirstCall() { g_firstCallMade.store(true, std::memory_order_release); }

void AwaitFirstCallAndLetItRun() {
  while (!g_firstCallMade.load(std::memory_order_acquire)) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace exit_thread
