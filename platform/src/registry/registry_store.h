// The registry's current tree, read from the file with a small cache, and
// the read-modify-write cycle every change goes through.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/wintypes.h"
#include "registry_file.h"
#include "registry_tree.h"

namespace kd::registry {

// Not thread-safe: the caller serializes (the registry's process lock).
class Store {
 public:
  // The tree as the file holds it now; valid until the next call. Inside a
  // batch that has changed something, `inBatch` asks for the batch's tree.
  // ERROR_BADDB for a corrupt file, ERROR_CANTREAD when it cannot be read.
  LONG Current(const Tree*& tree, bool inBatch);

  // Runs `change(tree, changed)` on the file's tree. When it succeeds and
  // sets `changed`, the change is written back. Every write holds the writer
  // lock and re-reads the file under it, so concurrent writers in other
  // processes never lose each other's keys. `change` may run twice (first
  // to see whether anything changes, so that a no-op neither locks nor
  // writes): what it does must depend only on the tree it is given.
  // With `inBatch`, the change goes to the batch's tree instead and is
  // written when the batch ends.
  using Change = std::function<LONG(Tree& tree, bool& changed)>;
  LONG Modify(const Change& change, bool inBatch);

  // A batch: changes that reach the file as one replacement. Its first
  // change that changes something takes the writer lock and reads the file
  // under it; the lock is held until EndBatch, which writes the file once.
  // So other processes see the file before or after the whole batch, and
  // their writes wait for it.
  void BeginBatch();
  // The result of writing the batch's changes (ERROR_SUCCESS when there
  // were none); the lock is given back whatever happens.
  LONG EndBatch();

 private:
  LONG Load(const std::string& path, std::unique_ptr<Tree>& tree, FileStamp& stamp,
            bool& exists, bool& trusted);
  // The first change of a batch: locks and reads the file into the batch.
  LONG StartBatchTree(const std::string& path);

  // The last tree read, with the stamp of the file it came from. It is
  // trusted only when the file was already older than the clock's
  // granularity when read: a later replacement then differs in its stamp.
  std::string cachedPath_;
  std::unique_ptr<Tree> cached_;
  FileStamp cachedStamp_;
  bool cachedExists_ = false;
  bool cacheTrusted_ = false;

  struct Batch {
    std::string path;  // the file it was read from and is written to
    std::optional<WriterLock> lock;
    std::unique_ptr<Tree> tree;  // null until the first change that changes something
    bool changed = false;
  };
  std::unique_ptr<Batch> batch_;
};

}  // namespace kd::registry
