// Message tables and version information that a module publishes, and
// FormatMessageW over them.
#pragma once

#include "platform/wintypes.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x0400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x0800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x00FF;

inline constexpr LANGID LANG_ENGLISH_US = 1033;

// How a module publishes its message table: a data symbol of this type named
// kKdMessageTableSymbol, found through the module handle.
struct KdMessageEntry {
  DWORD id;
  const char16_t* text;  // as stored, with its trailing CR LF
};
struct KdMessageTable {
  LANGID language;
  const KdMessageEntry* entries;
  std::size_t count;
};
inline constexpr const char* kKdMessageTableSymbol = "kd_message_table";

// Version information: a data symbol named kKdVersionInfoSymbol.
struct KdVersionString {
  const char16_t* name;  // "CompanyName", "FileVersion", ...
  const char16_t* value;
};
struct KdVersionInfo {
  const KdVersionString* strings;
  std::size_t count;
};
inline constexpr const char* kKdVersionInfoSymbol = "kd_version_info";

// Inserts are wide strings only (the only kind the driver passes): with
// FORMAT_MESSAGE_ARGUMENT_ARRAY, `arguments` points to an array of
// `const WCHAR*` that ends at its first null entry (there is no va_list form,
// so the array is read the same way without the flag). %1..%99 are replaced
// in one pass; an insert's own text is never scanned again. An insert the
// array lacks fails with ERROR_INVALID_PARAMETER. With
// FORMAT_MESSAGE_FROM_SYSTEM the id is a Win32 error code or a failing
// HRESULT (facility WIN32 ones read as their Win32 code). With
// ALLOCATE_BUFFER, `buffer` receives a LocalFree-able pointer (freed with
// LocalFree). Returns the characters written without the terminator, or 0
// with the last error set. An empty result also returns 0, with the last
// error ERROR_NO_WORK_DONE: the caller's buffer holds "", and with
// ALLOCATE_BUFFER no buffer is handed out (the pointer is null).
KD_EXPORT DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                               LPWSTR buffer, DWORD size, const WCHAR* const* arguments);
KD_EXPORT HANDLE LocalFree(HANDLE mem);

KD_EXPORT DWORD GetFileVersionInfoSizeW(LPCWSTR filename, DWORD* handle);
KD_EXPORT BOOL GetFileVersionInfoW(LPCWSTR filename, DWORD handle, DWORD len, LPVOID data);
// Only "\\StringFileInfo\\<lang-codepage>\\<Name>" (a string, its length in
// characters with the terminator) and "\\VarFileInfo\\Translation" (the one
// language and code page, 0x0409 and 0x04B0) are answered.
KD_EXPORT BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len);
