#include "core/trace_file_name.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/registry.h"

namespace kd {

namespace {

// Any object of this file: its address tells which module the trace code
// (and so the version resource to read) lives in.
constexpr char kModuleAnchor = 0;

constexpr std::u16string_view kIviKey = u"SOFTWARE\\IVI";
constexpr std::u16string_view kIviRootValue = u"IviStandardRootDir";
constexpr std::u16string_view kFallbackCompany = u"Ardenvale";

// PathCombineW's rule (one separator between the parts) without its fixed
// buffer becoming the caller's problem: a result that does not fit is an
// invalid name.
HRESULT CombinePath(std::u16string_view directory, std::u16string_view file, std::u16string& out) {
  const std::u16string dir(directory);
  const std::u16string name(file);
  std::array<WCHAR, MAX_PATH> buffer{};
  if (!PathCombineW(buffer.data(), dir.c_str(), name.c_str()))
    return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  out.assign(buffer.data());
  return S_OK;
}

HRESULT CurrentDirectory(std::u16string& directory) {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  while (size != 0) {
    std::u16string buffer(size, u'\0');
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0) break;
    if (length < size) {
      buffer.resize(length);
      directory = std::move(buffer);
      return S_OK;
    }
    size = length;  // the directory grew in between
  }
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT InCurrentDirectory(std::u16string_view name, std::u16string& path) {
  std::u16string directory;
  const HRESULT hr = CurrentDirectory(directory);
  return FAILED(hr) ? hr : CombinePath(directory, name, path);
}

// The IVI root folder from the registry; "" when the key or value is
// missing or the text is longer than a path can be.
std::u16string IviStandardRootDir() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::u16string(kIviKey).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return {};
  std::array<WCHAR, MAX_PATH + 1> text{};
  DWORD type = REG_NONE;
  DWORD bytes = sizeof(WCHAR) * MAX_PATH;
  const LONG status = RegQueryValueExW(key, std::u16string(kIviRootValue).c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(text.data()), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  return std::u16string(text.data());  // text[MAX_PATH] stays the terminator
}

std::u16string ModuleFileName() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&kModuleAnchor), &module))
    return {};
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The CompanyName of this module's version resource, in its first
// translation; "" when any part is missing.
std::u16string ModuleCompanyName() {
  const std::u16string file = ModuleFileName();
  if (file.empty()) return {};
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(file.c_str(), handle, size, block.data())) return {};
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4)
    return {};
  WORD translation[2];
  std::memcpy(translation, value, sizeof translation);
  const std::u16string query =
      FormatWide(u"\\StringFileInfo\\%04hX%04hX\\%s", translation[0], translation[1], u"CompanyName");
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return {};
  const auto* text = static_cast<const WCHAR*>(value);
  return std::u16string(text, length - 1);  // the length counts the terminator
}

}  // namespace

std::u16string WithDefaultExtension(std::u16string_view name, std::u16string_view extension) {
  std::u16string result(name);
  if (*PathFindExtensionW(result.c_str()) == u'\0') result.append(extension);
  return result;
}

HRESULT TraceFilePath(std::u16string_view traceName, std::u16string& path) {
  const std::u16string name = WithDefaultExtension(traceName, u".xml");
  if (!PathIsRelativeW(name.c_str())) {
    path = name;
    return S_OK;
  }
  return InCurrentDirectory(name, path);
}

HRESULT DefaultTraceFilePath(std::u16string_view identifier, const SYSTEMTIME& localTime,
                             unsigned attempt, std::u16string& path) {
  std::u16string name = FormatWide(u"%s_%04d-%02d-%02d_%02d-%02d-%02d", identifier,
                                   int{localTime.wYear}, int{localTime.wMonth}, int{localTime.wDay},
                                   int{localTime.wHour}, int{localTime.wMinute}, int{localTime.wSecond});
  if (attempt > 1) name += FormatWide(u"_%u", attempt);
  name += u".xml";
  return InCurrentDirectory(name, path);
}

std::u16string TraceStylesheetDirectory() {
  // Without the IVI root there is no folder to look in (not even the
  // current one).
  const std::u16string root = IviStandardRootDir();
  std::u16string components;
  if (root.empty() || FAILED(CombinePath(root, u"Components", components))) return {};
  std::u16string directory;
  if (SUCCEEDED(CombinePath(components, ModuleCompanyName(), directory)) &&
      PathFileExistsW(directory.c_str()))
    return directory;
  if (FAILED(CombinePath(components, kFallbackCompany, directory))) return {};
  return directory;
}

std::u16string ResolveTraceStylesheet(std::u16string_view traceTransform) {
  if (!traceTransform.empty() && !PathIsFileSpecW(std::u16string(traceTransform).c_str()))
    return std::u16string(traceTransform);
  const std::u16string name =
      WithDefaultExtension(traceTransform.empty() ? u"trace.xslt" : traceTransform, u".xslt");
  const std::u16string directory = TraceStylesheetDirectory();
  std::u16string path;
  if (directory.empty() || FAILED(CombinePath(directory, name, path))) return {};
  return path;
}

}  // namespace kd
