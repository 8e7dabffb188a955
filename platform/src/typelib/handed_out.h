// Structures that ITypeLib and ITypeInfo hand out (TLIBATTR, TYPEATTR,
// FUNCDESC, VARDESC) and take back through their Release* members. The
// object keeps each block, with whatever the structure points into, until
// it comes back or the object goes away; a pointer it never handed out is
// ignored.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace kd::typelib {

// Block holds the handed-out structure as its member `head`.
template <class Head, class Block>
class HandedOut {
 public:
  Head* Keep(std::unique_ptr<Block> block) {
    Head* head = &block->head;
    const std::lock_guard lock(mutex_);
    blocks_.emplace(head, std::move(block));
    return head;
  }

  void Return(const Head* head) {
    std::unique_ptr<Block> block;  // freed outside the lock
    const std::lock_guard lock(mutex_);
    if (const auto it = blocks_.find(head); it != blocks_.end()) {
      block = std::move(it->second);
      blocks_.erase(it);
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const Head*, std::unique_ptr<Block>> blocks_;
};

}  // namespace kd::typelib
