// A process-wide object of a library that lives as long as the library, as
// Windows keeps a library's statics until it detaches the library: made in
// place (never on the heap, so making it never fails for lack of memory) and
// never destroyed by the exit handlers that run the program's statics and
// atexit handlers. So a program's static destructor or atexit handler still
// finds what the libraries keep, e.g. when it closes a driver.
//
// A library that can be unloaded (the driver module, which a client may
// free, and the libraries it brings in) runs UnloadLibraryStatics from a
// function run at its unload. Freed while the process goes on (FreeLibrary),
// it destroys its objects. At the process's end, when other threads may
// still be inside it, it destroys nothing: the objects stay reachable
// through their holders until the process is gone, as Windows frees nothing
// in a library told that the process ends. Elsewhere (the COM runtime, whose
// tables hold other modules' objects, and programs) the objects live until
// the process ends.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/kernel.h"

namespace kd {

namespace library_static {

struct Entry {
  void* object;
  void (*destroy)(void* object);
  Entry* next;
};

// The library's own list, newest first: hidden, so that each shared library
// and each program keeps one of its own.
[[gnu::visibility("hidden")]] inline constinit std::atomic<Entry*> g_entries{nullptr};

[[gnu::visibility("hidden")]] inline void Add(Entry& entry) {
  entry.next = g_entries.load(std::memory_order_relaxed);
  while (!g_entries.compare_exchange_weak(entry.next, &entry, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

}  // namespace library_static

// Destroys this library's objects, newest first. Only for the library's
// unload while the process goes on: nothing of the library may use them
// afterwards.
[[gnu::visibility("hidden")]] inline void DestroyLibraryStatics() {
  library_static::Entry* entry = library_static::g_entries.exchange(nullptr, std::memory_order_acquire);
  while (entry) {
    library_static::Entry* const next = entry->next;
    entry->destroy(entry->object);
    entry = next;
  }
}

// The unload step of a library that can be unloaded.
[[gnu::visibility("hidden")]] inline void UnloadLibraryStatics() {
  if (KdFreeingLibrary()) DestroyLibraryStatics();
}

template <class T>
class LibraryStatic {
 public:
  template <class... Args>
  explicit LibraryStatic(Args&&... args) {
    T* const object = ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    entry_.object = object;
    entry_.destroy = [](void* made) { static_cast<T*>(made)->~T(); };
    library_static::Add(entry_);
  }
  LibraryStatic(const LibraryStatic&) = delete;
  LibraryStatic& operator=(const LibraryStatic&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
  library_static::Entry entry_{};
};

}  // namespace kd
