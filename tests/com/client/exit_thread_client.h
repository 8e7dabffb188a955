// What the exit-thread clients share: what the program's other thread does
// inside the driver, how the program ends while it does, and the moment
// main goes on to that end. A shared library of the clients, loaded before
// their programs start, so that it can also hold the process's end back
// after the libraries' unload steps (exit_thread_client.cpp).
#pragma once

#include <optional>

namespace exit_thread {

// "get": reads the first channel's vertical range over and over, simulated.
// "read": reads a waveform without a time limit from a card that never
// completes, again whenever a read ends. "poll": asks that card's
// acquisition status over and over. "open": opens and closes a simulated
// instrument over and over, each Initialize reading the configuration store.
enum class Work { kGet, kRead, kPoll, kOpen };

// "return": main returns with the instrument open and the thread inside.
// "static": the destructor of the program's static object that keeps the
// instrument closes it while the thread goes on calling.
enum class End { kReturn, kStaticClose };

struct Shape {
  Work work;
  End end;
};

std::optional<Shape> ShapeFrom(int argc, char** argv);

// The thread says when it makes its first call; main goes on a little
// later, so that the thread is inside the driver (in a wait, or in one of
// its many calls) when the program ends.
void AnnounceFirstCall();
void AwaitFirstCallAndLetItRun();

}  // namespace exit_thread
