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
  return stamp.modified.tv_sec + kSettledSeconds < now.tv_sec &&
         stamp.changed.tv_sec + kSettledSeconds < now.tv_sec;
}

}  // namespace

LONG Store::Load(const std::string& path, std::unique_ptr<Tree>& tree, FileStamp& stamp,
                 bool& exists, bool& trusted) {
  std::string text;
  if (const LONG rc = ReadRegistryFile(path, text, stamp, exists); rc != ERROR_SUCCESS) return rc;
  auto parsed = std::make_unique<Tree>();
  if (!ParseRegistryText(text, *parsed)) return ERROR_BADDB;
  tree = std::move(parsed);
  trusted = !exists || IsSettled(stamp);
  return ERROR_SUCCESS;
}

LONG Store::Current(const Tree*& tree, bool inBatch) {
  if (inBatch && batch_ && batch_->tree) {
    tree = batch_->tree.get();
    return ERROR_SUCCESS;
  }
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
  std::unique_ptr<Tree> loaded;
  FileStamp stamp;
  bool exists = false;
  bool trusted = false;
  if (const LONG rc = Load(path, loaded, stamp, exists, trusted); rc != ERROR_SUCCESS) return rc;
  cached_ = std::move(loaded);
  cachedPath_ = std::move(path);
  cachedStamp_ = stamp;
  cachedExists_ = exists;
  cacheTrusted_ = trusted;
  tree = cached_.get();
  return ERROR_SUCCESS;
}

LONG Store::Modify(const Change& change, bool inBatch) {
  if (inBatch && batch_ && batch_->tree) {
    bool changed = false;
    const LONG rc = change(*batch_->tree, changed);
    batch_->changed = batch_->changed || (rc == ERROR_SUCCESS && changed);
    return rc;
  }
  std::string path;
  if (const LONG rc = ResolveRegistryPath(path); rc != ERROR_SUCCESS) return rc;
  FileStamp stamp;
  bool exists = false;
  bool trusted = false;
  bool changed = false;
  {
    // A trial without the lock: a change that changes nothing (opening an
    // existing key, deleting a missing value) neither locks nor writes, so
    // a read-only registry stays usable.
    std::unique_ptr<Tree> trial;
    if (const LONG rc = Load(path, trial, stamp, exists, trusted); rc != ERROR_SUCCESS) return rc;
    const LONG rc = change(*trial, changed);
    if (rc != ERROR_SUCCESS || !changed) return rc;
    // Refused before the lock, so that the lock file is not made either.
    if (exists && !MayReplace(stamp)) return ERROR_ACCESS_DENIED;
  }
  if (inBatch && batch_) {
    if (const LONG rc = StartBatchTree(path); rc != ERROR_SUCCESS) return rc;
    return Modify(change, true);
  }
  WriterLock lock;
  if (const LONG rc = lock.Acquire(path); rc != ERROR_SUCCESS) return rc;
  std::unique_ptr<Tree> tree;
  if (const LONG rc = Load(path, tree, stamp, exists, trusted); rc != ERROR_SUCCESS) return rc;
  changed = false;
  const LONG rc = change(*tree, changed);
  if (rc != ERROR_SUCCESS || !changed) return rc;
  if (exists && !MayReplace(stamp)) return ERROR_ACCESS_DENIED;
  cached_.reset();
  return WriteRegistryFile(path, FormatRegistryText(*tree));
}

void Store::BeginBatch() { batch_ = std::make_unique<Batch>(); }

LONG Store::StartBatchTree(const std::string& path) {
  std::optional<WriterLock>& lock = batch_->lock;
  lock.emplace();
  std::unique_ptr<Tree> tree;
  FileStamp stamp;
  bool exists = false;
  bool trusted = false;
  LONG rc = lock->Acquire(path);
  if (rc == ERROR_SUCCESS) rc = Load(path, tree, stamp, exists, trusted);
  if (rc == ERROR_SUCCESS && exists && !MayReplace(stamp)) rc = ERROR_ACCESS_DENIED;
  if (rc != ERROR_SUCCESS) {
    lock.reset();
    return rc;
  }
  batch_->path = path;
  batch_->tree = std::move(tree);
  return ERROR_SUCCESS;
}

LONG Store::EndBatch() {
  const std::unique_ptr<Batch> batch = std::move(batch_);
  if (!batch || !batch->changed) return ERROR_SUCCESS;
  cached_.reset();
  return WriteRegistryFile(batch->path, FormatRegistryText(*batch->tree));
}

}  // namespace kd::registry
