/*
 * Maps a Win32 error code or a failing HRESULT to the English text the system gives for it, using
 * one constant table and a binary search. The table is kept in strictly ascending code order, and
 * a compile-time check enforces this, so std::lower_bound can find an entry. An HRESULT of
 * facility WIN32 is reduced to its low 16 bits before the search, so it shares a single entry with
 * its Win32 code. Texts are returned as stored, with their trailing CR LF and any inserts such as
 * %1, for the caller to expand.
 */
#include "system_messages.h"

#include <algorithm>
#include <iterator>

#include "platform/oaidl.h"

namespace kd::text {
namespace {

// One table entry. Codes are held as DWORDs so that the search compares HRESULTs unsigned too.
struct SystemMessage {
  DWORD code;
  // Null-terminated UTF-16 string literal with a trailing CR LF. It has static storage, so a
  // pointer handed out stays valid for the whole program.
  const char16_t* text;
};

// Sorted by code: the Win32 codes, then COM's own failure codes, which as
// DWORDs come after every Win32 code. Failures of facility WIN32 have the
// texts of their Win32 codes.
constexpr SystemMessage kSystemMessages[] = {
    {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY,
     u"Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_DATA, u"The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY,
     u"Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_WRITE_FAULT, u"The system cannot write to the specified device.\r\n"},
    {ERROR_READ_FAULT, u"The system cannot read from the specified device.\r\n"},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_HANDLE_DISK_FULL, u"The disk is full.\r\n"},
    {ERROR_FILE_EXISTS, u"The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found.\r\n"},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
    {ERROR_ENVVAR_NOT_FOUND,
     u"The system could not find the environment option that was entered.\r\n"},
    {ERROR_MORE_DATA, u"More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, u"No more data is available.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     u"The system cannot find message text for message number 0x%1 in the message file for "
     u"%2.\r\n"},
    {ERROR_INVALID_ADDRESS, u"Attempt to access invalid address.\r\n"},
    {ERROR_BADDB, u"The configuration registry database is corrupt.\r\n"},
    {ERROR_BADKEY, u"The configuration registry key is invalid.\r\n"},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened.\r\n"},
    {ERROR_CANTREAD, u"The configuration registry key could not be read.\r\n"},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written.\r\n"},
    {ERROR_KEY_DELETED,
     u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION,
     u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {ERROR_DLL_INIT_FAILED, u"A dynamic link library (DLL) initialization routine failed.\r\n"},
    {ERROR_CANCELLED, u"The operation was canceled by the user.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND,
     u"The specified image file did not contain a resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND,
     u"The specified resource type cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND,
     u"The specified resource language ID cannot be found in the image file.\r\n"},
    {static_cast<DWORD>(E_NOTIMPL), u"Not implemented\r\n"},
    {static_cast<DWORD>(E_NOINTERFACE), u"No such interface supported\r\n"},
    {static_cast<DWORD>(E_POINTER), u"Invalid pointer\r\n"},
    {static_cast<DWORD>(E_ABORT), u"Operation aborted\r\n"},
    {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
    {static_cast<DWORD>(E_UNEXPECTED), u"Catastrophic failure\r\n"},
    {static_cast<DWORD>(RPC_E_CHANGED_MODE), u"Cannot change thread mode after it is set.\r\n"},
    {static_cast<DWORD>(DISP_E_TYPEMISMATCH), u"Type mismatch.\r\n"},
    {static_cast<DWORD>(DISP_E_OVERFLOW), u"Out of present range.\r\n"},
    {static_cast<DWORD>(TYPE_E_UNSUPFORMAT), u"Old format or invalid type library.\r\n"},
    {static_cast<DWORD>(TYPE_E_LIBNOTREGISTERED), u"Library not registered.\r\n"},
    {static_cast<DWORD>(TYPE_E_ELEMENTNOTFOUND), u"Element not found.\r\n"},
    {static_cast<DWORD>(TYPE_E_CANTLOADLIBRARY), u"Error loading type library/DLL.\r\n"},
    {static_cast<DWORD>(CLASS_E_NOAGGREGATION), u"Class does not support aggregation (or class object is remote)\r\n"},
    {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), u"ClassFactory cannot supply requested class\r\n"},
    {static_cast<DWORD>(REGDB_E_READREGDB), u"Could not read key from registry\r\n"},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), u"Class not registered\r\n"},
    {static_cast<DWORD>(CO_E_NOTINITIALIZED), u"CoInitialize has not been called.\r\n"},
    {static_cast<DWORD>(CO_E_CLASSSTRING), u"Invalid class string\r\n"},
    {static_cast<DWORD>(CO_E_DLLNOTFOUND), u"DLL for class not found\r\n"},
    {static_cast<DWORD>(CO_E_ERRORINDLL), u"Error in the DLL\r\n"},
};

// Runs at compile time and requires each code to be strictly greater than the one before it. A
// duplicate code fails as well as an out-of-order one. With fewer than two entries the loop never
// runs and the table counts as sorted.
constexpr bool IsSortedByCode() {
  for (std::size_t i = 1; i < std::size(kSystemMessages); ++i)
    if (kSystemMessages[i - 1].code >= kSystemMessages[i].code) return false;
  return true;
}
// An entry added out of order stops the build here instead of letting the binary search miss
// entries at run time.
static_assert(IsSortedByCode(), "kSystemMessages must be sorted by code for the binary search");

// The high 16 bits of a failing HRESULT of facility WIN32; its low 16 bits carry the Win32 code.
constexpr DWORD kFacilityWin32Failure = 0x80070000u;

}  // namespace

const char16_t* SystemMessageText(DWORD code) {
  // The recursion is at most one level deep, because the masked code is below 0x10000 and cannot
  // match the mask again. For example, 0x80070002 is looked up as 0x0002. Every other HRESULT is
  // searched as it is.
  if ((code & 0xFFFF0000u) == kFacilityWin32Failure) return SystemMessageText(code & 0xFFFFu);
  // lower_bound yields the first entry whose code is not less than `code`. The lambda compares an
  // entry with the bare key, so no SystemMessage has to be built for the search.
  const auto* it = std::lower_bound(std::begin(kSystemMessages), std::end(kSystemMessages), code,
                                    [](const SystemMessage& m, DWORD c) { return m.code < c; });
  // An absent code can land on an entry with a larger code, or on the end when it exceeds every
  // entry. Both cases are checked, and either gives null.
  return it != std::end(kSystemMessages) && it->code == code ? it->text : nullptr;
}

}  // namespace kd::text
