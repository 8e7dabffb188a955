// Kernel services: locks, thread-local storage, time, files, modules, the
// thread locale and page-aligned memory.
#pragma once

#include "platform/wintypes.h"

// ---- Last error ------------------------------------------------------------
KD_EXPORT DWORD GetLastError();
KD_EXPORT void SetLastError(DWORD err);

// ---- Critical sections (recursive) -----------------------------------------
struct CRITICAL_SECTION {
  void* impl;  // owned; null until set up
  // As on Windows: how often the owner has entered, and the owner's thread
  // id (null while free). Written by the owner only; OwningThread is read
  // by any thread, atomically.
  LONG RecursionCount;
  HANDLE OwningThread;
};
// Setup can fail (no memory): FALSE with the last error set.
KD_EXPORT BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spin);
KD_EXPORT void InitializeCriticalSection(CRITICAL_SECTION* cs);
KD_EXPORT void DeleteCriticalSection(CRITICAL_SECTION* cs);
KD_EXPORT void EnterCriticalSection(CRITICAL_SECTION* cs);
KD_EXPORT BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
KD_EXPORT void LeaveCriticalSection(CRITICAL_SECTION* cs);

// ---- Thread-local storage --------------------------------------------------
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
KD_EXPORT DWORD TlsAlloc();
KD_EXPORT BOOL TlsFree(DWORD index);
KD_EXPORT LPVOID TlsGetValue(DWORD index);
KD_EXPORT BOOL TlsSetValue(DWORD index, LPVOID value);

// ---- Time, process and thread ----------------------------------------------
KD_EXPORT BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
KD_EXPORT BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
KD_EXPORT void GetLocalTime(SYSTEMTIME* st);
KD_EXPORT void GetSystemTime(SYSTEMTIME* st);
KD_EXPORT DWORD GetTickCount();
KD_EXPORT DWORD GetCurrentProcessId();
KD_EXPORT DWORD GetCurrentThreadId();

// ---- Files -----------------------------------------------------------------
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// security and templateFile must be null. Paths are UTF-16 POSIX paths. Share
// modes hold as on Windows, between the handles of one process and across
// processes: an open whose access or share mode conflicts with a handle
// still open on the file fails with ERROR_SHARING_VIOLATION (and an existing
// file is then left as it was). Deleting an open file is not refused.
KD_EXPORT HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
KD_EXPORT BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, DWORD* written, void* overlapped);
KD_EXPORT BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD* read, void* overlapped);
KD_EXPORT BOOL FlushFileBuffers(HANDLE file);
KD_EXPORT DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
KD_EXPORT BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
KD_EXPORT BOOL CloseHandle(HANDLE h);
KD_EXPORT BOOL DeleteFileW(LPCWSTR path);
// Returns the length without the terminator; when the buffer is too small,
// the size needed including the terminator.
KD_EXPORT DWORD GetCurrentDirectoryW(DWORD cch, LPWSTR buffer);
KD_EXPORT DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD cch);

// ---- Modules ---------------------------------------------------------------
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
using FARPROC = void (*)();

// A module may export `DllMain` (DllMainFn): the first LoadLibraryW that
// loads it calls it with DLL_PROCESS_ATTACH, and FALSE refuses the load
// (ERROR_DLL_INIT_FAILED).
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
using DllMainFn = BOOL (*)(HINSTANCE module, DWORD reason, LPVOID reserved);
KD_EXPORT HMODULE LoadLibraryW(LPCWSTR path);
KD_EXPORT BOOL FreeLibrary(HMODULE module);
KD_EXPORT FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// name null: the main program.
KD_EXPORT HMODULE GetModuleHandleW(LPCWSTR name);
// With FROM_ADDRESS, `name` is an address inside the module wanted.
KD_EXPORT BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
KD_EXPORT DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD cch);
// Looks up a data symbol that a module publishes (its resources).
KD_EXPORT const void* KdGetModuleSymbol(HMODULE module, const char* name);
// Whether the calling thread is freeing a library while the process goes
// on (FreeLibrary, or a load that failed after the library came in): what
// the reserved argument of a Windows library's detach tells it. A library's
// unload step asks it: at the process's end, when the dynamic linker runs
// every library's unload step while other threads may still be inside, it
// is FALSE and the library frees nothing.
KD_EXPORT BOOL KdFreeingLibrary();

// ---- Locale ----------------------------------------------------------------
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
KD_EXPORT LCID GetThreadLocale();
KD_EXPORT BOOL SetThreadLocale(LCID locale);
KD_EXPORT LCID GetSystemDefaultLCID();
KD_EXPORT LCID GetUserDefaultLCID();

// ---- Page-aligned memory ---------------------------------------------------
inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD PAGE_READWRITE = 0x04;
// Zero-filled, aligned to the page size.
KD_EXPORT LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
KD_EXPORT BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);
