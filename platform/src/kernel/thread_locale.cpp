// The thread locale. Every thread starts with, and the system and user
// defaults are, English (United States): the driver's texts exist in that
// language only.
#include "platform/kernel.h"

namespace {

constexpr LCID kEnglishUnitedStates = 0x0409;
// An LCID is a 16-bit language identifier and a 4-bit sort identifier; the
// bits above are reserved.
constexpr LCID kReservedBits = 0xFFF00000u;

thread_local LCID t_locale = kEnglishUnitedStates;

}  // namespace

LCID GetThreadLocale() { return t_locale; }

// The default pseudo-locales stand for the default they name, as
// ConvertDefaultLocale resolves them on Windows.
BOOL SetThreadLocale(LCID locale) {
  if (locale & kReservedBits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_USER_DEFAULT || locale == LOCALE_NEUTRAL)
    locale = kEnglishUnitedStates;
  t_locale = locale;
  return TRUE;
}

LCID GetSystemDefaultLCID() { return kEnglishUnitedStates; }

LCID GetUserDefaultLCID() { return kEnglishUnitedStates; }
