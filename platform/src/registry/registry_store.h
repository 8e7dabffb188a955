// The registry's current tree, read from the file with a small cache, and
// the read-modify-write cycle every change goes through.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/wintypes.h"
#include "registry_file.h"
#include "registry_tree.h"

namespace kd::registry {

// Not thread-safe: the caller serializes (the registry's process lock).
class Store {
 public:
  // The tree as the file holds it now; valid until the next call.
  // ERROR_BADDB for a corrupt file, ERROR_CANTREAD when it cannot be read.
  LONG Current(const Tree*& tree);

  // Runs `change(tree, changed)` on the file's tree. When it succeeds and
  // sets `changed`, the change is written back. Every write holds the writer
  // lock and re-reads the file under it, so concurrent writers in other
  // processes never lose each other's keys. `change` may run twice (first
  // to see whether anything changes, so that a no-op neither locks nor
  // writes): what it does must depend only on the tree it is given.
  using Change = std::function<LONG(Tree& tree, bool& changed)>;
  LONG Modify(const Change& change);

 private:
  LONG Load(const std::string& path, std::unique_ptr<Tree>& tree, FileStamp& stamp,
            bool& exists, bool& trusted);

  // The last tree read, with the stamp of the file it came from. It is
  // trusted only when the file was already older than the clock's
  // granularity when read: a later replacement then differs in its stamp.
  std::string cachedPath_;
  std::unique_ptr<Tree> cached_;
  FileStamp cachedStamp_;
  bool cachedExists_ = false;
  bool cacheTrusted_ = false;
};

}  // namespace kd::registry
