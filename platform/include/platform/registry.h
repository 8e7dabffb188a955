// The registry: a key tree persisted in one file. The file's path comes from
// the environment variable KELDARION_REGISTRY, else
// $XDG_DATA_HOME/keldarion/registry (or ~/.local/share/keldarion/registry).
#pragma once

#include "platform/wintypes.h"

#define KD_HKEY(x) reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(x))
#define HKEY_CLASSES_ROOT KD_HKEY(0x80000000u)
#define HKEY_CURRENT_USER KD_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE KD_HKEY(0x80000002u)

using REGSAM = DWORD;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All return a Win32 error code (ERROR_SUCCESS on success). Key and value
// names compare without regard to case. Only REG_SZ values are stored.
// Case folding covers ASCII letters only. A handle whose key was deleted gives
// ERROR_KEY_DELETED; a corrupt file ERROR_BADDB, an unreadable one
// ERROR_CANTREAD. The rules and the file format: platform/src/registry/README.md.
KD_EXPORT LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options,
                               REGSAM sam, void* security, HKEY* result, DWORD* disposition);
KD_EXPORT LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, HKEY* result);
KD_EXPORT LONG RegCloseKey(HKEY key);
// cbData is in bytes and includes the terminator.
KD_EXPORT LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD cbData);
// The Windows size contract: *cbData in bytes with the terminator; a too-small
// buffer gives ERROR_MORE_DATA with the size needed; a null data pointer asks
// for the size.
KD_EXPORT LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type,
                                BYTE* data, DWORD* cbData);
KD_EXPORT LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Fails with ERROR_ACCESS_DENIED when the key has subkeys.
KD_EXPORT LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
KD_EXPORT LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// Subkeys in a stable order (case-insensitive by name). *cchName is the
// buffer size in characters; on success the name's length without the
// terminator. A too-small buffer gives ERROR_MORE_DATA and is left untouched.
KD_EXPORT LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* cchName, DWORD* reserved,
                             LPWSTR cls, DWORD* cchClass, void* lastWriteTime);

// An extension of this stand-in: the calling thread's reads and changes
// between KdRegBeginUpdate and KdRegEndUpdate are one change of the file,
// so another process sees the registry before or after all of them (a
// self-registration is one step: a class is never seen half written). The
// update's first access, a read included, takes the writers' lock and
// reads the file under it; the lock is held to the end, so what the update
// read stays true while it runs. Other processes' and threads' writes wait
// for it; their reads see the file as it was. The thread's own reads see
// its changes. Calls nest; the outermost KdRegEndUpdate writes the file
// when the update changed it and returns the result of writing it
// (ERROR_INVALID_FUNCTION without a matching Begin). KdRegCancelUpdate
// ends a level as KdRegEndUpdate does but discards the whole update:
// nothing of it reaches the file, and the outermost KdRegEndUpdate of an
// update cancelled inside returns ERROR_CANCELLED. A thread that ends with
// its update open drops it the same way. A file this user may not write
// still serves an update whose changes leave it as it was; one that would
// change it fails at the end with ERROR_ACCESS_DENIED (another user's file)
// or ERROR_CANTWRITE.
KD_EXPORT LONG KdRegBeginUpdate();
KD_EXPORT LONG KdRegEndUpdate();
KD_EXPORT LONG KdRegCancelUpdate();

// An extension of this stand-in: the registry file that the calls above use
// now (as the environment names it, a symbolic link followed to its file).
// *cch is the buffer's size in characters; on success it becomes the
// length without the terminator. A buffer too small (or none) gives
// ERROR_MORE_DATA with *cch the size needed, terminator included.
KD_EXPORT LONG KdRegGetFilePath(LPWSTR buffer, DWORD* cch);
