// The system's message texts for the Win32 error codes and COM failures
// this platform uses.
#pragma once

#include "platform/wintypes.h"

namespace kd::text {

// The language of the system texts.
inline constexpr LANGID kSystemMessageLanguage = 1033;

// The English text for a Win32 error code or a failing HRESULT, with its
// trailing CR LF as the system stores it; null for a code without a text.
const char16_t* SystemMessageText(DWORD code);

}  // namespace kd::text
