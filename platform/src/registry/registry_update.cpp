/*
 * The first Read or Modify calls Start, which takes the writers' lock when it may and loads the
 * tree. Modify runs each change on that one tree, and Commit formats it and writes only when the
 * text differs from what Start read.
 */
#include "registry_update.h"

#include "registry_format.h"

namespace kd::registry {

LONG Update::Start() {
  std::string path;
  if (const LONG rc = ResolveRegistryPath(path); rc != ERROR_SUCCESS) return rc;
  FileStamp stamp;
  bool exists = false;
  LONG cannotWrite = ERROR_SUCCESS;
  WriterLock lock;
  // A failed stat falls through to taking the lock; a lock failure is recorded, not returned, so
  // reading still goes ahead.
  if (StatRegistryFile(path, stamp, exists) && exists && !MayReplace(stamp)) {
    cannotWrite = ERROR_ACCESS_DENIED;
  } else if (const LONG rc = lock.Acquire(path); rc != ERROR_SUCCESS) {
    cannotWrite = rc;
  }
  LoadedTree loaded;
  // A load failure returns before any member is set, so started_ stays false and the next access
  // retries from the start.
  if (const LONG rc = LoadTree(path, loaded); rc != ERROR_SUCCESS) return rc;
  // Another user's file put in place before the lock was taken.
  if (cannotWrite == ERROR_SUCCESS && loaded.exists && !MayReplace(loaded.stamp)) cannotWrite = ERROR_ACCESS_DENIED;
  readText_ = FormatRegistryText(*loaded.tree);
  tree_ = std::move(loaded.tree);
  path_ = std::move(path);
  lock_ = std::move(lock);
  cannotWrite_ = cannotWrite;
  started_ = true;
  return ERROR_SUCCESS;
}

LONG Update::Read(const Tree*& tree) {
  if (!started_) {
    if (const LONG rc = Start(); rc != ERROR_SUCCESS) return rc;
  }
  tree = tree_.get();
  return ERROR_SUCCESS;
}

LONG Update::Modify(const Change& change) {
  if (!started_) {
    if (const LONG rc = Start(); rc != ERROR_SUCCESS) return rc;
  }
  bool changed = false;
  try {
    const LONG rc = change(*tree_, changed);
    changed_ = changed_ || changed;
    return rc;
  } catch (...) {
    // The tree may be half changed: the end compares it with the file.
    changed_ = true;
    throw;
  }
}

LONG Update::Commit() {
  if (discarded_ || !started_ || !changed_) return ERROR_SUCCESS;
  std::string text = FormatRegistryText(*tree_);
  // Catches changes that undo each other: changed_ is set but the text equals readText_, so
  // nothing is written and cannotWrite_ is not reported.
  if (text == readText_) return ERROR_SUCCESS;
  if (cannotWrite_ != ERROR_SUCCESS) return cannotWrite_;
  return WriteRegistryFile(path_, text);
}

}  // namespace kd::registry
