// The composite members of the session: the formatted writes, reads and
// queries over the format engines, and every Checked, Cmd and Query form
// generated from the member table by the naming rule.
#include "fmtio/format_engine.h"
#include "fmtio/io_session.h"
#include "fmtio/timeout_scope.h"

namespace kd {

// ---- Formatted writes, reads and queries ------------------------------------------

HRESULT CIoSession::PrintfAndFlush(const char* format, IoArgCursor& args) {
  // Passing kKeepSessionTimeout leaves the session's time-out as it is; the print, the flush with
  // END and the status check all happen in VPrintfAndFlush.
  return VPrintfAndFlush(format, &args, kKeepSessionTimeout);
}

HRESULT CIoSession::Printf(const char* format, IoArgCursor& args) {
  return VPrintf(format, &args, kKeepSessionTimeout);
}

// The time-out is applied twice, once by VPrintf's scope and once by FlushWrite's, and each scope
// restores the previous value when it ends. The status check in ThenCheck therefore runs under the
// session's own time-out, not this call's.
HRESULT CIoSession::VPrintfAndFlush(const char* format, IoArgCursor* args, LONG timeout) {
  HRESULT status = VPrintf(format, args, timeout);
  if (FAILED(status)) return status;
  // A failed print has already returned above, so nothing is flushed and no status check runs.
  status = FlushWrite(true, timeout);
  return ThenCheck(status, true);
}

// The scope sets `timeout` for the formatting only. PrintfCore formats the items into the
// session's buffer through the formatter, taking them from `args` in format order.
HRESULT CIoSession::VPrintf(const char* format, IoArgCursor* args, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return PrintfCore(buffer_.get(), formatter_, format, args);
}

HRESULT CIoSession::ScanfAndFlush(const char* format, IoArgCursor& args) {
  return VScanfAndFlush(format, &args, kKeepSessionTimeout);
}

HRESULT CIoSession::Scanf(const char* format, IoArgCursor& args) { return VScanf(format, &args, kKeepSessionTimeout); }

// This scope covers the whole call, the status check included. The inner calls get
// kKeepSessionTimeout so that their own scopes leave this time-out in place.
HRESULT CIoSession::ScanfTimeoutAndFlush(const char* format, LONG timeout, IoArgCursor& args) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return VScanfAndFlush(format, &args, kKeepSessionTimeout);
}

// Without a status check nothing follows the read, so the time-out can go straight to VScanf's own
// scope.
HRESULT CIoSession::ScanfTimeout(const char* format, LONG timeout, IoArgCursor& args) {
  return VScanf(format, &args, timeout);
}

// FlushRead drops what the items did not take of the response, so the next read starts on a fresh
// one. The check runs only when both steps succeeded.
HRESULT CIoSession::VScanfAndFlush(const char* format, IoArgCursor* args, LONG timeout) {
  HRESULT status = VScanf(format, args, timeout);
  if (FAILED(status)) return status;
  status = FlushRead(timeout);
  return ThenCheck(status, true);
}

HRESULT CIoSession::VScanf(const char* format, IoArgCursor* args, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return ScanfCore(buffer_.get(), formatter_, format, args);
}

HRESULT CIoSession::QueryChecked(const char* writeFormat, const char* readFormat, IoArgCursor& args) {
  return VQueryChecked(writeFormat, readFormat, &args, kKeepSessionTimeout);
}

HRESULT CIoSession::Query(const char* writeFormat, const char* readFormat, IoArgCursor& args) {
  return VQuery(writeFormat, readFormat, &args, kKeepSessionTimeout);
}

// As in ScanfTimeoutAndFlush, the outer scope keeps `timeout` in force through the query and its
// status check.
HRESULT CIoSession::QueryTimeoutChecked(const char* writeFormat, const char* readFormat, LONG timeout,
                                        IoArgCursor& args) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return VQueryChecked(writeFormat, readFormat, &args, kKeepSessionTimeout);
}

HRESULT CIoSession::QueryTimeout(const char* writeFormat, const char* readFormat, LONG timeout, IoArgCursor& args) {
  return VQuery(writeFormat, readFormat, &args, timeout);
}

// ThenCheck polls only after a successful query and then returns the poll's status. A successful
// S_IO_MORE_DATA from VQuery therefore comes back as the poll's result.
HRESULT CIoSession::VQueryChecked(const char* writeFormat, const char* readFormat, IoArgCursor* args, LONG timeout) {
  return ThenCheck(VQuery(writeFormat, readFormat, args, timeout), true);
}

HRESULT CIoSession::VQuery(const char* writeFormat, const char* readFormat, IoArgCursor* args, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  // No rest of an earlier response may pass for the answer. One that did
  // not end in time stays owed, and the answer's read drops it first: the
  // query goes out all the same, as every message does.
  HRESULT status = FlushRead(kKeepSessionTimeout);
  // Any other flush failure ends the query before anything is written.
  if (FAILED(status) && !buffer_->OwesResponses()) return status;
  // The write format takes the first arguments from the cursor, and the read format below goes on
  // from where it stopped. This is why both share one `args`.
  status = PrintfCore(buffer_.get(), formatter_, writeFormat, args);
  if (FAILED(status)) return status;
  // kKeepSessionTimeout is passed here and above because the scope already holds this call's
  // time-out. END marks the end of the command before the answer is read.
  status = FlushWrite(true, kKeepSessionTimeout);
  if (FAILED(status)) return status;
  // A failed flush or write has returned before this point, so no answer is awaited for a command
  // that did not go out.
  return ScanfCore(buffer_.get(), formatter_, readFormat, args);
}

// ---- The composites of the member table ---------------------------------------------

#define KD_IO_DEFINE_WRITE_CHECKED(Kind, Type, params, args, check) \
  HRESULT CIoSession::Write##Kind##Type##Checked params { return ThenCheck(Write##Kind##Type args, check); }

// The command text goes first without END (false), so it and the value leave as one message. The
// macro body names `timeout`, so every row it expands must have a parameter of that name.
#define KD_IO_DEFINE_WRITE_CMD(Kind, Type, params, args, check)                            \
  HRESULT CIoSession::WriteCmd##Kind##Type(std::u16string_view cmd, KD_IO_EXPAND params) { \
    const HRESULT status = WriteStringCstr(cmd, false, timeout);                           \
    return FAILED(status) ? status : Write##Kind##Type args;                               \
  }

// The status check comes only after the value's write; a failed command write returns before it,
// unchecked.
#define KD_IO_DEFINE_WRITE_CMD_CHECKED(Kind, Type, params, args, check)                             \
  HRESULT CIoSession::WriteCmd##Kind##Type##Checked(std::u16string_view cmd, KD_IO_EXPAND params) { \
    const HRESULT status = WriteStringCstr(cmd, false, timeout);                                    \
    return FAILED(status) ? status : Write##Kind##Type##Checked args;                               \
  }

#define KD_IO_DEFINE_READ_CHECKED(Kind, Type, params, args, check) \
  HRESULT CIoSession::Read##Kind##Type##Checked params { return ThenCheck(Read##Kind##Type args, check); }

// A query refuses what its read would refuse before the command goes out.
#define KD_IO_DEFINE_QUERY(Kind, Type, params, args, check)                             \
  HRESULT CIoSession::Query##Kind##Type(std::u16string_view cmd, KD_IO_EXPAND params) { \
    HRESULT status = RefuseReadArguments args;                                          \
    if (SUCCEEDED(status)) status = WriteStringCstr(cmd, true, timeout);                \
    return FAILED(status) ? status : Read##Kind##Type args;                             \
  }

// The command goes out with END (true), and then the checked read both reads the answer and polls
// the instrument.
#define KD_IO_DEFINE_QUERY_CHECKED(Kind, Type, params, args, check)                              \
  HRESULT CIoSession::Query##Kind##Type##Checked(std::u16string_view cmd, KD_IO_EXPAND params) { \
    HRESULT status = RefuseReadArguments args;                                                   \
    if (SUCCEEDED(status)) status = WriteStringCstr(cmd, true, timeout);                         \
    return FAILED(status) ? status : Read##Kind##Type##Checked args;                             \
  }

// The write bytes and string rows get only Checked forms, while the number, list and block rows
// also get Cmd forms. On the read side, the string, number and list rows get Query forms, and the
// bytes and block rows get only Checked forms.
KD_IO_WRITE_BYTES_ROWS(KD_IO_DEFINE_WRITE_CHECKED)
KD_IO_WRITE_STRING_ROWS(KD_IO_DEFINE_WRITE_CHECKED)
KD_IO_WRITE_NUMBER_ROWS(KD_IO_DEFINE_WRITE_CHECKED)
KD_IO_WRITE_NUMBER_ROWS(KD_IO_DEFINE_WRITE_CMD)
KD_IO_WRITE_NUMBER_ROWS(KD_IO_DEFINE_WRITE_CMD_CHECKED)
KD_IO_WRITE_LIST_ROWS(KD_IO_DEFINE_WRITE_CHECKED)
KD_IO_WRITE_LIST_ROWS(KD_IO_DEFINE_WRITE_CMD)
KD_IO_WRITE_LIST_ROWS(KD_IO_DEFINE_WRITE_CMD_CHECKED)
KD_IO_WRITE_BLOCK_ROWS(KD_IO_DEFINE_WRITE_CHECKED)
KD_IO_WRITE_BLOCK_ROWS(KD_IO_DEFINE_WRITE_CMD)
KD_IO_WRITE_BLOCK_ROWS(KD_IO_DEFINE_WRITE_CMD_CHECKED)

KD_IO_READ_BYTES_ROWS(KD_IO_DEFINE_READ_CHECKED)
KD_IO_READ_STRING_ROWS(KD_IO_DEFINE_READ_CHECKED)
KD_IO_READ_STRING_ROWS(KD_IO_DEFINE_QUERY)
KD_IO_READ_STRING_ROWS(KD_IO_DEFINE_QUERY_CHECKED)
KD_IO_READ_NUMBER_ROWS(KD_IO_DEFINE_READ_CHECKED)
KD_IO_READ_NUMBER_ROWS(KD_IO_DEFINE_QUERY)
KD_IO_READ_NUMBER_ROWS(KD_IO_DEFINE_QUERY_CHECKED)
KD_IO_READ_LIST_ROWS(KD_IO_DEFINE_READ_CHECKED)
KD_IO_READ_LIST_ROWS(KD_IO_DEFINE_QUERY)
KD_IO_READ_LIST_ROWS(KD_IO_DEFINE_QUERY_CHECKED)
KD_IO_READ_BLOCK_ROWS(KD_IO_DEFINE_READ_CHECKED)

}  // namespace kd
