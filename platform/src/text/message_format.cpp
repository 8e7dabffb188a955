// FormatMessageW over a module's published message table, the system's
// error texts, or a caller's string.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "message_expand.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "system_messages.h"

namespace {

struct Lookup {
  DWORD error = ERROR_SUCCESS;
  std::u16string_view text;
};

Lookup Failed(DWORD error) { return Lookup{error, {}}; }

// 0 asks for any language; so do the neutral forms that mean "the user's or
// the system's default", since each table holds a single language.
bool LanguageMatches(DWORD wanted, LANGID available) {
  return wanted == 0 || (wanted <= 0xFFFF && ((wanted & 0x3FF) == 0 || wanted == available));
}

Lookup FromModule(HMODULE module, DWORD id, DWORD language) {
  const auto* table =
      static_cast<const KdMessageTable*>(KdGetModuleSymbol(module, kKdMessageTableSymbol));
  if (!table) {
    return Failed(GetLastError() == static_cast<DWORD>(ERROR_INVALID_HANDLE)
                      ? ERROR_INVALID_HANDLE
                      : ERROR_RESOURCE_TYPE_NOT_FOUND);
  }
  if (!LanguageMatches(language, table->language)) return Failed(ERROR_RESOURCE_LANG_NOT_FOUND);
  for (std::size_t i = 0; i < table->count; ++i) {
    const KdMessageEntry& entry = table->entries[i];
    if (entry.id == id && entry.text) return Lookup{ERROR_SUCCESS, entry.text};
  }
  return Failed(ERROR_MR_MID_NOT_FOUND);
}

Lookup FromSystem(DWORD id, DWORD language) {
  if (!LanguageMatches(language, kd::text::kSystemMessageLanguage))
    return Failed(ERROR_RESOURCE_LANG_NOT_FOUND);
  const char16_t* text = kd::text::SystemMessageText(id);
  return text ? Lookup{ERROR_SUCCESS, text} : Failed(ERROR_MR_MID_NOT_FOUND);
}

// The module's table comes first; the system's texts answer what it lacks
// when both sources are asked for.
Lookup FindMessage(DWORD flags, LPCVOID source, DWORD id, DWORD language) {
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) return Failed(ERROR_INVALID_PARAMETER);
    return Lookup{ERROR_SUCCESS, static_cast<LPCWSTR>(source)};
  }
  const bool fromModule = flags & FORMAT_MESSAGE_FROM_HMODULE;
  const bool fromSystem = flags & FORMAT_MESSAGE_FROM_SYSTEM;
  if (!fromModule && !fromSystem) return Failed(ERROR_INVALID_PARAMETER);
  if (fromModule) {
    // HMODULE is the platform's record type; the caller passes it as LPCVOID.
    const Lookup found = FromModule(static_cast<HMODULE>(const_cast<void*>(source)), id, language);
    if (found.error == ERROR_SUCCESS || !fromSystem) return found;
  }
  return FromSystem(id, language);
}

DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

DWORD Format(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPWSTR buffer, DWORD size,
             const WCHAR* const* arguments) {
  const bool allocate = flags & FORMAT_MESSAGE_ALLOCATE_BUFFER;
  if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
  // With ALLOCATE_BUFFER the buffer argument is really where the pointer goes.
  LPWSTR* allocated = allocate ? reinterpret_cast<LPWSTR*>(buffer) : nullptr;
  if (allocated) *allocated = nullptr;

  const Lookup found = FindMessage(flags, source, id, language);
  if (found.error != ERROR_SUCCESS) return Fail(found.error);
  kd::text::ExpandOptions options;
  options.ignoreInserts = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
  options.maxWidth = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  std::u16string text;
  if (const DWORD error = kd::text::ExpandMessage(found.text, options, arguments, text))
    return Fail(error);
  if (text.empty()) {
    // 0 is both the length and the failure mark: as on Windows, the last
    // error ERROR_NO_WORK_DONE tells an empty text from a failure; nothing
    // is handed out for it.
    if (!allocated) {
      if (size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER);
      buffer[0] = u'\0';
    }
    return Fail(ERROR_NO_WORK_DONE);
  }
  const std::size_t needed = text.size() + 1;
  if (needed > 0xFFFFFFFFu) return Fail(ERROR_INSUFFICIENT_BUFFER);

  LPWSTR out = buffer;
  if (allocated) {
    const std::size_t units = std::max<std::size_t>(needed, size);
    out = static_cast<LPWSTR>(std::malloc(units * sizeof(WCHAR)));
    if (!out) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *allocated = out;
  } else if (needed > size) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  text.copy(out, text.size());
  out[text.size()] = u'\0';
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, const WCHAR* const* arguments) {
  try {
    return Format(flags, source, messageId, languageId, buffer, size, arguments);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

// Frees what FormatMessageW allocated.
HANDLE LocalFree(HANDLE mem) {
  std::free(mem);
  return nullptr;
}
