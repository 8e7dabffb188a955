// Shell path functions over POSIX paths: '/' separates components and a path
// is relative unless it starts with '/'.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "native_text.h"
#include "platform/shlwapi.h"
#include "win32_error.h"

namespace {

constexpr char16_t kSeparator = u'/';

// A path of at most MAX_PATH - 1 characters built without allocating; runs
// of separators collapse into one, so "dir/" + "/" + "file" stays tidy.
class BoundedPath {
 public:
  void Append(std::u16string_view part) {
    for (const char16_t c : part) Append(c);
  }
  void Append(char16_t c) {
    if (c == kSeparator && length_ > 0 && text_[length_ - 1] == kSeparator) return;
    if (length_ == text_.size()) {
      overflowed_ = true;
      return;
    }
    text_[length_++] = c;
  }
  bool overflowed() const { return overflowed_; }
  std::u16string_view view() const { return {text_.data(), length_}; }

 private:
  std::array<char16_t, MAX_PATH - 1> text_{};
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

std::u16string_view ViewOf(LPCWSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

bool IsAbsolute(std::u16string_view path) { return !path.empty() && path.front() == kSeparator; }

}  // namespace

// As on Windows, a space after the last '.' means there is no extension
// ("notes.v2 final"), and a leading '.' starts one (".profile").
LPWSTR PathFindExtensionW(LPCWSTR path) {
  if (!path) return nullptr;
  LPCWSTR dot = nullptr;
  LPCWSTR p = path;
  for (; *p; ++p) {
    if (*p == kSeparator || *p == u' ')
      dot = nullptr;
    else if (*p == u'.')
      dot = p;
  }
  return const_cast<LPWSTR>(dot ? dot : p);
}

BOOL PathAddExtensionW(LPWSTR path, LPCWSTR ext) {
  if (!path || !ext) return FALSE;
  LPWSTR end = PathFindExtensionW(path);
  if (*end) return FALSE;
  const std::u16string_view extension(ext);
  if (static_cast<std::size_t>(end - path) + extension.size() >= MAX_PATH) return FALSE;
  end[extension.copy(end, extension.size())] = u'\0';
  return TRUE;
}

// `dest` may be the same buffer as `dir`. Dot segments are left for the
// system to resolve.
LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file) {
  if (!dest) return nullptr;
  if (!dir && !file) {
    dest[0] = u'\0';
    return nullptr;
  }
  const std::u16string_view directory = ViewOf(dir);
  const std::u16string_view name = ViewOf(file);

  BoundedPath combined;
  if (name.empty()) {
    combined.Append(directory);
  } else if (directory.empty() || IsAbsolute(name)) {
    combined.Append(name);
  } else {
    combined.Append(directory);
    combined.Append(kSeparator);
    combined.Append(name);
  }
  if (combined.overflowed()) {
    dest[0] = u'\0';
    return nullptr;
  }
  const std::u16string_view result = combined.view();
  dest[result.copy(dest, result.size())] = u'\0';
  return dest;
}

BOOL PathIsRelativeW(LPCWSTR path) { return IsAbsolute(ViewOf(path)) ? FALSE : TRUE; }

BOOL PathIsFileSpecW(LPCWSTR path) {
  if (!path) return FALSE;
  return ViewOf(path).find(kSeparator) == std::u16string_view::npos ? TRUE : FALSE;
}

// Directories exist too, as on Windows.
BOOL PathFileExistsW(LPCWSTR path) {
  return kd::kernel::GuardAllocation(FALSE, [&]() -> BOOL {
    const auto native = kd::kernel::NativeName(path);
    if (!native) return FALSE;
    struct stat st {};
    if (::stat(native->c_str(), &st) != 0)
      return kd::kernel::FailWithErrno(FALSE, errno, ERROR_FILE_NOT_FOUND);
    return TRUE;
  });
}
