// The registry's tree as the file holds it: read through a small cache, and
// changed by one read-modify-write cycle of the file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/wintypes.h"
#include "registry_file.h"
#include "registry_tree.h"

namespace kd::registry {

// A change of the tree; it sets `changed` when it changed something. What
// it does must depend only on the tree it is given: it may run twice.
using Change = std::function<LONG(Tree& tree, bool& changed)>;

// The file's tree as read now, with the version of the file it came from.
struct LoadedTree {
  std::unique_ptr<Tree> tree;
  FileStamp stamp;
  bool exists = false;
};

// ERROR_BADDB for a corrupt file, ERROR_CANTREAD when it cannot be read.
LONG LoadTree(const std::string& path, LoadedTree& loaded);

// Runs `change` on the file's tree and, when it changes something, writes
// the result back: under the writers' lock, on the file re-read under it,
// so that writers in other processes and threads never lose each other's
// keys. A trial on the file as it is comes first, so that a change that
// changes nothing (opening an existing key, deleting a missing value)
// neither locks nor writes, and a read-only registry stays usable.
// `written` tells whether the file was replaced.
LONG ChangeFile(const Change& change, bool& written);

// The tree as the file holds it now, cached while the file is unchanged.
// Not thread-safe: the caller serializes (the registry's process lock).
class Store {
 public:
  // Valid until the next call.
  LONG Current(const Tree*& tree);
  // Drops the cached tree (the file was just written).
  void Forget() { cached_.reset(); }

 private:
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
