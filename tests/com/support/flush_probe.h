// Stands in front of the kernel's FlushFileBuffers in the test programs of
// this folder (which export the name, so the driver binds to it), so that a
// test sees which thread flushes a file and can hold a flush while it looks.
// Every flush is passed on to the kernel.
#pragma once

#include <chrono>
#include <thread>

namespace com_test {

// While held, a flush waits before it is passed on.
void HoldFlushes(bool hold);

// The flushes begun since the last ResetFlushes, and the thread of the last.
int FlushesBegun();
std::thread::id LastFlushThread();
void ResetFlushes();

// False when fewer than `count` flushes have begun within `limit`.
bool WaitForFlushesBegun(int count, std::chrono::milliseconds limit);

}  // namespace com_test
