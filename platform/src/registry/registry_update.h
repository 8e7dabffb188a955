// One thread's update: changes that reach the registry file as one
// replacement, on a tree read under the writers' lock.
#pragma once

#include <memory>
#include <string>

#include "platform/wintypes.h"
#include "registry_file.h"
#include "registry_store.h"
#include "registry_tree.h"

namespace kd::registry {

// From its first access, a read included, an update holds the writers'
// lock and reads and changes the tree read under it; its outermost end
// writes that tree once, when it differs from what was read. So other
// processes see the file before or after the whole update, their writers
// wait for it, and what the update read stays true until it ends.
//
// A file the update may not replace (another user's) is read without the
// lock, so that no lock file is made; so is one whose lock cannot be taken
// (a folder the user may not write). Such an update reads and changes its
// tree as usual, and fails at its end only when its changes add up to a
// change of the file.
//
// Used by its own thread only.
class Update {
 public:
  Update() = default;
  Update(const Update&) = delete;
  Update& operator=(const Update&) = delete;

  // The update's tree, read at the first access. A failure to read the
  // file (ERROR_BADDB, ERROR_CANTREAD) leaves the update unstarted and the
  // lock free; the next access tries again.
  LONG Read(const Tree*& tree);
  LONG Modify(const Change& change);

  // Levels: a Begin inside the update adds one, an end takes one away.
  void Nest() { ++depth_; }
  // Ends one level; true when it was the outermost.
  bool Unnest() { return --depth_ == 0; }
  // Nothing of the update is to reach the file, whatever follows in it.
  void Discard() { discarded_ = true; }
  bool discarded() const { return discarded_; }

  // Writes the update's tree when it differs from the file it was read
  // from and the update was not discarded; the lock is given back when the
  // update is destroyed.
  LONG Commit();

 private:
  LONG Start();

  int depth_ = 1;
  bool discarded_ = false;
  bool started_ = false;
  bool changed_ = false;
  std::string path_;
  WriterLock lock_;
  // Why the update may not write the file; ERROR_SUCCESS when it may.
  LONG cannotWrite_ = ERROR_SUCCESS;
  std::unique_ptr<Tree> tree_;
  // The tree as read, in the file's form, to tell whether changes that
  // undo each other (a key removed and written again) changed anything.
  std::string readText_;
};

}  // namespace kd::registry
