// The last card error of an instrument: the text and value of the last
// card-library call that failed on one of its cards, or of a failure that
// the driver found itself. Each instrument keeps its own, so that one never
// reports another's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ivi/ivi_errors.h"
#include "platform/wintypes.h"

namespace kd {

// At most this many 8-bit characters, as the card library hands them out.
inline constexpr std::size_t kCardErrorTextCapacity = 255;

// The value of every text that the driver stores itself (SetText,
// SetCardErrorText): the status of the instrument error that the member
// reports with it. So the error query never pairs the driver's reason with
// the code of an older, unrelated card error, and never gives 0, "no
// error", with a reason.
inline constexpr LONG kDriverCardErrorValue = E_IVI_INSTRUMENT_STATUS;

struct CardError {
  std::string text;  // CardErrorText
  LONG value = 0;    // CardErrorValue
};

// One instrument's last card error. The failures of a card-library handle
// land in the log that the handle is attached to; a handle attached to none
// leaves no error anywhere. One process-wide lock guards every log and the
// library call that fills one.
class CardErrorLog {
 public:
  CardErrorLog() = default;
  // Detaches every handle that is still attached.
  ~CardErrorLog();
  CardErrorLog(const CardErrorLog&) = delete;
  CardErrorLog& operator=(const CardErrorLog&) = delete;

  // From now on the failures of `handle` land here. May throw
  // std::bad_alloc, leaving the handle as it was.
  void Attach(LONG handle);
  void Detach(LONG handle);

  // None when nothing failed since the last Clear.
  std::optional<CardError> Peek() const;
  void Clear();
  // Replaces the error with `text` (cut to the capacity) and
  // kDriverCardErrorValue, for a failure that the driver found itself.
  void SetText(std::string_view text);

 private:
  friend void StoreCardErrorFrom(LONG handle);
  friend void SetCardErrorText(LONG handle, std::string_view text);

  // Drops `handle` from the attached ones, under the lock.
  void Forget(LONG handle);

  std::optional<CardError> error_;
  std::vector<LONG> handles_;
};

// Asks the card library for the error pending on `handle` and keeps its text
// and value in the log of the handle. The library call itself runs under
// the lock, so two failing cards cannot interleave their texts.
void StoreCardErrorFrom(LONG handle);

// CardErrorLog::SetText on the log of `handle`: a failure that the driver
// found on that card.
void SetCardErrorText(LONG handle, std::string_view text);

}  // namespace kd
