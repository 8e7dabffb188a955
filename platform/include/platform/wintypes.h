// Base types of the Windows API as this project's code uses them.
//
// Binary rules: HRESULT, LONG, ULONG and DWORD are 32 bits (never `long`,
// which is 64 bits here); OLECHAR is UTF-16; VARIANT_BOOL is 16 bits.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
// Gives the exported functions unmangled C names and default visibility, so they are exported from
// the shared object even when symbols are hidden by default.
#define KD_EXPORT extern "C" __attribute__((visibility("default")))

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = DWORD;
using LANGID = WORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using DATE = double;
using CHAR = char;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARIANT_BOOL = std::int16_t;
using VARTYPE = std::uint16_t;
using HANDLE = void*;
using HKEY = HANDLE;
using LPVOID = void*;
using LPCVOID = const void*;
using SIZE_T = std::size_t;

// A module handle is the stand-in's own record of a loaded module.
struct KdModule;
using HMODULE = KdModule*;
using HINSTANCE = HMODULE;

// BOOL is a 32-bit int, so a test against TRUE misses other nonzero values; comparing with FALSE
// catches them all.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// All 16 bits set, so it compares unequal to TRUE (1); a VARIANT_BOOL is best tested against
// VARIANT_FALSE.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
// All bits set, which keeps it distinct from a null handle. It is const rather than constexpr
// because reinterpret_cast cannot appear in a constant expression.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// QuadPart and the u halves share storage. LowPart overlays the first four bytes, which hold the
// low half only on a little-endian target.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Fields of 4, 2, 2 and 8 bytes leave no padding, so the 16 bytes of two GUIDs can be compared as
// raw words.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  // As two 64-bit words, always inline: every QueryInterface compares
  // several.
  [[gnu::always_inline]] friend constexpr bool operator==(const GUID& a, const GUID& b) {
    using Words = std::array<std::uint64_t, 2>;
    // bit_cast needs equal sizes, which the static_assert below keeps. The two halves are compared
    // in turn, so the result is plain byte equality.
    const Words x = std::bit_cast<Words>(a);
    const Words y = std::bit_cast<Words>(b);
    return x[0] == y[0] && x[1] == y[1];
  }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Value-initialized, so every field is zero; IID_NULL and CLSID_NULL refer to this same object.
inline constexpr GUID GUID_NULL{};
inline constexpr const GUID& IID_NULL = GUID_NULL;
inline constexpr const GUID& CLSID_NULL = GUID_NULL;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// HRESULT helpers.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// Only the top (severity) bit decides, so S_FALSE (1) is a success although it is not S_OK.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Severity goes to bit 31 and the facility to bit 16, both unmasked, so a code above 0xFFFF runs
// into the facility. Example: 1, 7, 5 gives 0x80070005, which is E_ACCESSDENIED.
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
  return static_cast<HRESULT>((static_cast<std::uint32_t>(sev) << 31) |
                              (static_cast<std::uint32_t>(fac) << 16) |
                              static_cast<std::uint32_t>(code));
}
// Zero, and any value that is already negative as a signed HRESULT, passes unchanged, so
// ERROR_SUCCESS becomes S_OK. Any other value keeps its low 16 bits under facility 7 with the
// severity bit: ERROR_INVALID_PARAMETER, 87 or 0x57, gives 0x80070057, which is E_INVALIDARG.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
  return static_cast<HRESULT>(err) <= 0
             ? static_cast<HRESULT>(err)
             : static_cast<HRESULT>((err & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}
// The inverse split: for E_INVALIDARG, HRESULT_CODE gives 0x57 (87) and HRESULT_FACILITY gives 7.
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
// Thirteen facility bits, 16 to 28, so the severity bit and the two bits below it are left out.
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFFu; }

// Hex literals above INT32_MAX are unsigned. Converting through uint32_t to the 32-bit HRESULT
// gives the negative value with the same bits, which C++20 defines as modular.
#define KD_HR(x) static_cast<HRESULT>(static_cast<std::uint32_t>(x))

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = KD_HR(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = KD_HR(0x80004001);
// Facility 7 wraps a Win32 error. This is HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), just as
// E_INVALIDARG, E_HANDLE and E_ACCESSDENIED wrap codes 87, 6 and 5.
inline constexpr HRESULT E_OUTOFMEMORY = KD_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = KD_HR(0x80070057);
inline constexpr HRESULT E_NOINTERFACE = KD_HR(0x80004002);
inline constexpr HRESULT E_POINTER = KD_HR(0x80004003);
inline constexpr HRESULT E_HANDLE = KD_HR(0x80070006);
inline constexpr HRESULT E_ABORT = KD_HR(0x80004004);
inline constexpr HRESULT E_FAIL = KD_HR(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = KD_HR(0x80070005);

// Facility 2 (0x8002....), as are the TYPE_E_ codes below; HRESULT_FACILITY returns 2 for each.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = KD_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = KD_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = KD_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = KD_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = KD_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = KD_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = KD_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = KD_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = KD_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = KD_HR(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = KD_HR(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = KD_HR(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = KD_HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = KD_HR(0x8002000F);

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = KD_HR(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = KD_HR(0x80029C4A);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = KD_HR(0x8002801D);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = KD_HR(0x8002801C);
inline constexpr HRESULT TYPE_E_INVALIDSTATE = KD_HR(0x80028029);
inline constexpr HRESULT TYPE_E_IOERROR = KD_HR(0x800288E6);

// Facility 4 codes, except RPC_E_CHANGED_MODE, which has facility 1.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = KD_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = KD_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = KD_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = KD_HR(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = KD_HR(0x80040152);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = KD_HR(0x80040154);
inline constexpr HRESULT REGDB_E_IIDNOTREG = KD_HR(0x80040155);
inline constexpr HRESULT CO_E_NOTINITIALIZED = KD_HR(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = KD_HR(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = KD_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = KD_HR(0x800401F9);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = KD_HR(0x800401FD);
inline constexpr HRESULT RPC_E_CHANGED_MODE = KD_HR(0x80010106);
inline constexpr HRESULT SELFREG_E_TYPELIB = KD_HR(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = KD_HR(0x80040201);

// Win32 error codes (GetLastError, registry results).
inline constexpr LONG ERROR_SUCCESS = 0;
// Plain Win32 codes, not HRESULTs. Each fits in 16 bits, so HRESULT_FROM_WIN32 keeps it whole in
// the low word; for example, ERROR_FILE_NOT_FOUND becomes 0x80070002.
inline constexpr LONG ERROR_INVALID_FUNCTION = 1;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_SHARING_VIOLATION = 32;
inline constexpr LONG ERROR_HANDLE_DISK_FULL = 39;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_INVALID_NAME = 123;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_WORK_DONE = 235;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_INVALID_ADDRESS = 487;
inline constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr LONG ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr LONG ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr LONG ERROR_DLL_INIT_FAILED = 1114;
inline constexpr LONG ERROR_CANCELLED = 1223;
