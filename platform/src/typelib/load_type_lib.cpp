// LoadTypeLib, LoadTypeLibEx and LoadRegTypeLib.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "builtin_libraries.h"
#include "description_text.h"
#include "kernel/file_descriptor.h"
#include "kernel/native_text.h"
#include "owned_description.h"
#include "platform/com_boundary.h"
#include "platform/kernel.h"
#include "platform/text.h"
#include "type_library.h"
#include "typelib_keys.h"

namespace kd::typelib {
namespace {

// A description file is a few kilobytes; anything far larger is not one,
// and is refused before it is read.
constexpr std::size_t kMaxDescriptionFileBytes = 16u << 20;

struct Opened {
  std::unique_ptr<DescriptionSource> source;
  std::u16string fullPath;  // for registration
};

// The module's description is copied, and the module freed again: like a
// type library read from a module's resources on Windows, the library is
// data of its own and keeps nothing of the module loaded.
HRESULT OpenModule(LPCOLESTR path, Opened& out) {
  const HMODULE module = LoadLibraryW(path);
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> loaded(module, &FreeLibrary);
  const auto* desc =
      static_cast<const KdTypeLibDesc*>(KdGetModuleSymbol(module, kKdTypeLibrarySymbol));
  if (!desc) return TYPE_E_CANTLOADLIBRARY;
  out.source = OwnedDescription(CopyDescription(*desc));
  char16_t name[4096];
  const DWORD length = GetModuleFileNameW(module, name, 4096);
  out.fullPath = length > 0 && length < 4096 ? std::u16string(name, length) : std::u16string(path);
  return S_OK;
}

bool StartsLikeModule(std::string_view head) {
  return head.size() == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

// Appends what `fd` holds to `text` until its end or until `text` holds
// `limit` bytes; false on a read error.
bool ReadInto(int fd, std::size_t limit, std::string& text) {
  char chunk[65536];
  while (text.size() < limit) {
    const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, limit - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// A path that names no file here is left to the module search. An existing
// file is a module when it looks like one and a description file otherwise;
// anything else (a folder, a FIFO, which is opened without blocking) holds
// no library.
HRESULT Open(LPCOLESTR path, Opened& out) {
  // A path with an unpaired surrogate would name another file.
  const auto native = kernel::NativeName(path);
  if (!native) return TYPE_E_CANTLOADLIBRARY;
  const kernel::FileDescriptor file = kernel::OpenForReading(native->c_str());
  if (!file.valid()) return errno == ENOENT ? OpenModule(path, out) : TYPE_E_CANTLOADLIBRARY;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return TYPE_E_CANTLOADLIBRARY;
  std::string text;
  if (!ReadInto(file.get(), 4, text)) return TYPE_E_CANTLOADLIBRARY;
  if (StartsLikeModule(text)) return OpenModule(path, out);
  if (!ReadInto(file.get(), kMaxDescriptionFileBytes + 1, text) || text.size() > kMaxDescriptionFileBytes)
    return TYPE_E_CANTLOADLIBRARY;
  out.source = ParseDescriptionText(text);
  if (!out.source) return TYPE_E_UNSUPFORMAT;
  std::error_code ec;
  out.fullPath = kd::AnsiToWide(std::filesystem::absolute(*native, ec).lexically_normal().string());
  return S_OK;
}

HRESULT Load(LPCOLESTR path, REGKIND regkind, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  if (!path || regkind < REGKIND_DEFAULT || regkind > REGKIND_NONE) return E_INVALIDARG;
  Opened opened;
  if (const HRESULT hr = Open(path, opened); FAILED(hr)) return hr;
  ComPtr<ITypeLib> library;
  if (const HRESULT hr = TypeLibrary::Create(std::move(opened.source), library); FAILED(hr))
    return hr;
  if (regkind == REGKIND_REGISTER) {
    if (const HRESULT hr = RegisterTypeLib(library.Get(), opened.fullPath.c_str(), nullptr);
        FAILED(hr))
      return hr;
  }
  *pptlib = library.Detach();
  return S_OK;
}

// The version key to use: the exact version, else the highest minor of the
// same major that is not below the one asked for.
std::optional<std::u16string> FindVersionKey(std::u16string_view libKey, WORD major, WORD minor) {
  std::optional<std::pair<WORD, WORD>> best;
  for (const std::u16string& name : SubkeyNames(libKey)) {
    const auto version = ParseVersionText(name);
    if (!version || version->first != major || version->second < minor) continue;
    if (version->second == minor) return std::u16string(libKey) + u"\\" + name;
    if (!best || version->second > best->second) best = version;
  }
  if (!best) return std::nullopt;
  return std::u16string(libKey) + u"\\" + VersionText(best->first, best->second);
}

std::optional<std::u16string> FindRegisteredPath(REFGUID libid, WORD major, WORD minor, LCID lcid) {
  const auto versionKey = FindVersionKey(TypeLibKeyPath(libid), major, minor);
  if (!versionKey) return std::nullopt;
  for (const std::u16string& locale : {HexText(lcid), std::u16string(u"0"), std::u16string(u"409")}) {
    auto path = ReadString(*versionKey + u"\\" + locale + u"\\win32");
    if (path && !path->empty()) return path;
  }
  return std::nullopt;
}

}  // namespace
}  // namespace kd::typelib

using kd::Guarded;

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** pptlib) {
  return Guarded([&] { return kd::typelib::Load(path, REGKIND_DEFAULT, pptlib); });
}

HRESULT LoadTypeLibEx(LPCOLESTR path, REGKIND regkind, ITypeLib** pptlib) {
  return Guarded([&] { return kd::typelib::Load(path, regkind, pptlib); });
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** pptlib) {
  if (!pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  return Guarded([&] {
    const auto path = kd::typelib::FindRegisteredPath(libid, major, minor, lcid);
    if (path) return kd::typelib::Load(path->c_str(), REGKIND_NONE, pptlib);
    // What every system has registered is there without a registration.
    auto builtin = kd::typelib::BuiltinLibrary(libid, major, minor);
    if (!builtin) return TYPE_E_LIBNOTREGISTERED;
    ComPtr<ITypeLib> library;
    if (const HRESULT hr = kd::typelib::TypeLibrary::Create(std::move(builtin), library); FAILED(hr)) return hr;
    *pptlib = library.Detach();
    return S_OK;
  });
}
