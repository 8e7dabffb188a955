// Records of the driver's coercion and interchange-warning queues that a
// size query took and could not hand out. The driver hands each record out
// once, so the C functions keep such a record for the same session's next
// call: asking for the size first, then reading, loses nothing.
#pragma once

#include "Keldarion.h"
#include "platform/bstr.h"

namespace kd::capi {

enum class RecordQueue { Coercion, InterchangeWarning };

// Holds `record` for the next call of `vi` on `queue`, unless the session
// is gone (closed by another thread meanwhile): then the record is dropped.
void KeepRecord(ViSession vi, RecordQueue queue, BStr record);

// The record kept for `vi` and `queue`, handed over; a null BSTR when none
// is kept.
BStr TakeKeptRecord(ViSession vi, RecordQueue queue);

// Drops the record kept for `vi` and `queue` (the queue was cleared), or
// every record of `vi`: its session has been disposed of, so that nothing
// is kept for it afterwards.
void DropKeptRecord(ViSession vi, RecordQueue queue);
void DropKeptRecords(ViSession vi);

}  // namespace kd::capi
