/*
 * Loads the registry file into a Tree, applies changes to it under the writers' lock, and keeps a
 * cache of the parsed tree in each Store. ChangeFile runs the change once without the lock so that
 * an unchanged registry never takes it, then again on a fresh load under the lock before writing.
 * Current reuses the cached tree only while the path and the file stamp still match.
 */
#include "registry_store.h"

#include "registry_format.h"

namespace kd::registry {
namespace {

// File times come from a coarse clock: a file replaced within the same tick
// can carry the same times, so only a file older than this is cached.
constexpr time_t kSettledSeconds = 2;

bool IsSettled(const FileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Both comparisons are strict: with now at 100 s, a file stamped 98 is not yet settled, while
  // one stamped 97 is.
  return stamp.modified.tv_sec + kSettledSeconds < now.tv_sec &&
         stamp.changed.tv_sec + kSettledSeconds < now.tv_sec;
}

}  // namespace

LONG LoadTree(const std::string& path, LoadedTree& loaded) {
  std::string text;
  if (const LONG rc = ReadRegistryFile(path, text, loaded.stamp, loaded.exists); rc != ERROR_SUCCESS)
    return rc;
  auto parsed = std::make_unique<Tree>();
  // On failure loaded.tree is left as it was, though stamp and exists are already filled.
  if (!ParseRegistryText(text, *parsed)) return ERROR_BADDB;
  loaded.tree = std::move(parsed);
  return ERROR_SUCCESS;
}

LONG ChangeFile(const Change& change, bool& written) {
  written = false;
  std::string path;
  if (const LONG rc = ResolveRegistryPath(path); rc != ERROR_SUCCESS) return rc;
  {
    LoadedTree trial;
    if (const LONG rc = LoadTree(path, trial); rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    const LONG rc = change(*trial.tree, changed);
    if (rc != ERROR_SUCCESS || !changed) return rc;
    // Refused before the lock, so that the lock file is not made either.
    if (trial.exists && !MayReplace(trial.stamp)) return ERROR_ACCESS_DENIED;
  }
  WriterLock lock;
  if (const LONG rc = lock.Acquire(path); rc != ERROR_SUCCESS) return rc;
  // Reloaded under the lock because another writer may have replaced the file since the trial run.
  LoadedTree current;
  if (const LONG rc = LoadTree(path, current); rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  const LONG rc = change(*current.tree, changed);
  if (rc != ERROR_SUCCESS || !changed) return rc;
  if (current.exists && !MayReplace(current.stamp)) return ERROR_ACCESS_DENIED;
  const LONG result = WriteRegistryFile(path, FormatRegistryText(*current.tree));
  written = result == ERROR_SUCCESS;
  return result;
}

LONG Store::Current(const Tree*& tree) {
  std::string path;
  if (const LONG rc = ResolveRegistryPath(path); rc != ERROR_SUCCESS) return rc;
  if (cached_ && cacheTrusted_ && cachedPath_ == path) {
    FileStamp stamp;
    bool exists = false;
    if (StatRegistryFile(path, stamp, exists) && exists == cachedExists_ &&
        (!exists || stamp == cachedStamp_)) {
      tree = cached_.get();
      return ERROR_SUCCESS;
    }
  }
  cached_.reset();
  LoadedTree loaded;
  if (const LONG rc = LoadTree(path, loaded); rc != ERROR_SUCCESS) return rc;
  cached_ = std::move(loaded.tree);
  cachedPath_ = std::move(path);
  cachedStamp_ = loaded.stamp;
  cachedExists_ = loaded.exists;
  // A missing file or a settled one is trusted; a fresh one is re-read on the next call even when
  // its stamp matches.
  cacheTrusted_ = !loaded.exists || IsSettled(loaded.stamp);
  tree = cached_.get();
  return ERROR_SUCCESS;
}

}  // namespace kd::registry
