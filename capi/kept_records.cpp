#include "capi/kept_records.h"

#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "IviCShared.h"
#include "platform/library_static.h"

namespace kd::capi {
namespace {

// One slot per queue; handles are never reused, so a dropped session's
// records cannot reach a later one.
using Kept = std::array<BStr, 2>;

struct KeptRecords {
  std::mutex mutex;
  std::unordered_map<ViSession, Kept> bySession;
};

KeptRecords& Records() {
  static LibraryStatic<KeptRecords> records;
  return records.get();
}

std::size_t Slot(RecordQueue queue) { return static_cast<std::size_t>(queue); }

}  // namespace

void KeepRecord(ViSession vi, RecordQueue queue, BStr record) {
  KeptRecords& records = Records();
  const std::lock_guard lock(records.mutex);
  // Checked under the lock: a session disposed of before this point is
  // refused here, one disposed of after it has its records dropped after
  // its disposal.
  ViAddr unused = nullptr;
  if (IviSession_GetDataPtr(vi, &unused) != VI_SUCCESS) return;
  records.bySession[vi][Slot(queue)] = std::move(record);
}

BStr TakeKeptRecord(ViSession vi, RecordQueue queue) {
  KeptRecords& records = Records();
  const std::lock_guard lock(records.mutex);
  const auto found = records.bySession.find(vi);
  if (found == records.bySession.end()) return BStr();
  BStr record = std::move(found->second[Slot(queue)]);
  if (found->second[0].IsNull() && found->second[1].IsNull()) records.bySession.erase(found);
  return record;
}

void DropKeptRecord(ViSession vi, RecordQueue queue) { TakeKeptRecord(vi, queue); }

void DropKeptRecords(ViSession vi) {
  KeptRecords& records = Records();
  const std::lock_guard lock(records.mutex);
  records.bySession.erase(vi);
}

}  // namespace kd::capi
