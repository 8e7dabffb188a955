// Stands in front of the kernel's FlushFileBuffers in the test programs that
// link flush_probe.cpp (and export the name, so the driver binds to it), so
// that a test sees which thread flushes a file, can hold a flush while it
// looks, and can make flushes fail. Every flush that does not fail is passed
// on to the kernel.
#pragma once

#include <chrono>
#include <thread>

namespace kd_test {

// While held, a flush waits before it is passed on.
void HoldFlushes(bool hold);

// While failing, a flush fails with ERROR_WRITE_FAULT, as a disk that cannot
// take the data does, and reaches no disk.
void FailFlushes(bool fail);

// The flushes begun since the last ResetFlushes, and the thread of the last.
int FlushesBegun();
std::thread::id LastFlushThread();
void ResetFlushes();

// False when fewer than `count` flushes have begun within `limit`.
bool WaitForFlushesBegun(int count, std::chrono::milliseconds limit);

}  // namespace kd_test
