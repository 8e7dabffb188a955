// The standard global interface table. Every thread of this process shares
// one address space and no proxies exist, so an entry is the registered
// pointer itself and GetInterfaceFromGlobal is a QueryInterface on it.
#include "global_interface_table.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/com_boundary.h"
#include "platform/com_object.h"
#include "platform/comptr.h"
#include "platform/library_static.h"

namespace {

// The table's lock: every IVI-C call reads the table, and only init and
// close change it. Readers share it with one atomic step each way and never
// wait for one another; a writer waits for the readers inside to leave,
// and readers that come meanwhile wait for the writer.
class ReadMostlyLock {
 public:
  void lock_shared() {
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    while (true) {
      if (state & kWriter) {
        state_.wait(state, std::memory_order_relaxed);
        state = state_.load(std::memory_order_relaxed);
      } else if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
        return;
      }
    }
  }
  void unlock_shared() {
    // The last reader out lets a waiting writer in.
    if (state_.fetch_sub(1, std::memory_order_release) == kWriter + 1) state_.notify_all();
  }
  void lock() {
    writers_.lock();
    // The state as it now is, so that the first wait waits.
    std::uint32_t state = state_.fetch_or(kWriter, std::memory_order_acquire) | kWriter;
    while (state != kWriter) {
      state_.wait(state, std::memory_order_acquire);
      state = state_.load(std::memory_order_acquire);
    }
  }
  void unlock() {
    state_.store(0, std::memory_order_release);
    state_.notify_all();
    writers_.unlock();
  }

 private:
  // The readers inside, and kWriter while a writer holds the lock or waits
  // for them to leave.
  static constexpr std::uint32_t kWriter = 0x80000000u;
  std::atomic<std::uint32_t> state_{0};
  // One writer at a time.
  std::mutex writers_;
};

class StdGlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return kd::QueryInterfaceOf<IGlobalInterfaceTable>(this, riid, ppv);
  }
  // The table lives as long as the process.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* unk, REFIID /*riid*/,
                                                      DWORD* cookie) override {
    return kd::Guarded([&] {
      if (!cookie) return E_POINTER;
      *cookie = 0;
      if (!unk) return E_INVALIDARG;
      const std::lock_guard lock(lock_);
      // Cookies are never handed out twice, so a stale cookie can never
      // reach another caller's object.
      if (lastCookie_ == kLastCookie) return E_OUTOFMEMORY;
      const DWORD next = lastCookie_ + 1;
      entries_.push_back(Entry{next, ComPtr<IUnknown>(unk)});
      lastCookie_ = next;
      *cookie = next;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD cookie) override {
    return kd::Guarded([&] {
      ComPtr<IUnknown> removed;
      {
        const std::lock_guard lock(lock_);
        const auto it = Locate(cookie);
        if (it == entries_.end()) return E_INVALIDARG;
        removed = std::move(it->object);
        entries_.erase(it);
      }
      // `removed` is released here, outside the lock: the object's
      // Release may use the table again.
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override {
    return kd::Guarded([&] {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      // Asked under the lock, which spares a reference of its own that
      // every IVI-C call would pay for: QueryInterface, unlike Release,
      // never has a reason to use the table.
      const std::shared_lock lock(lock_);
      const auto it = Locate(cookie);
      if (it == entries_.end()) return E_INVALIDARG;
      return it->object->QueryInterface(riid, ppv);
    });
  }

 private:
  static constexpr DWORD kLastCookie = 0xFFFFFFFFu;

  struct Entry {
    DWORD cookie;
    ComPtr<IUnknown> object;
  };

  // Cookies grow with every registration, so appending keeps the entries
  // sorted and a lookup is a binary search.
  std::vector<Entry>::iterator Locate(DWORD cookie) {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), cookie,
                                     [](const Entry& entry, DWORD wanted) { return entry.cookie < wanted; });
    return it != entries_.end() && it->cookie == cookie ? it : entries_.end();
  }

  ReadMostlyLock lock_;
  std::vector<Entry> entries_;
  DWORD lastCookie_ = 0;
};

}  // namespace

namespace kd::com {

namespace {

StdGlobalInterfaceTable& TheTable() {
  static LibraryStatic<StdGlobalInterfaceTable> table;
  return table.get();
}

}  // namespace

IGlobalInterfaceTable& GlobalInterfaceTable() { return TheTable(); }

HRESULT QueryGlobalInterfaceTable(REFIID riid, void** ppv) noexcept {
  // The interface every caller asks for, handed out as it is: the table's
  // AddRef counts nothing.
  if (riid == IID_IGlobalInterfaceTable) {
    *ppv = static_cast<IGlobalInterfaceTable*>(&TheTable());
    return S_OK;
  }
  return TheTable().QueryInterface(riid, ppv);
}

}  // namespace kd::com
