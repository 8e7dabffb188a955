// GetFileVersionInfoSizeW / GetFileVersionInfoW / VerQueryValueW over the
// KdVersionInfo that a module publishes.
//
// The version block this platform hands out (offsets in bytes from the start
// of the block, host byte order, every text 2-byte aligned):
//    0  DWORD  signature "KDVI" (kSignature)
//    4  DWORD  size of the whole block
//    8  WORD   language  } the one translation, which
//   10  WORD   code page } "\VarFileInfo\Translation" points at
//   12  DWORD  number of strings, n
//   16  n x { DWORD name offset, DWORD value offset }
//       then the texts, each UTF-16 with its terminator.
// Callers treat the block as opaque and read it through VerQueryValueW, which
// checks every offset against the block's size before it follows it.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/kernel.h"
#include "platform/message.h"

namespace {

constexpr DWORD kSignature = 0x4956444B;  // "KDVI"
// A module's strings are English (United States), Unicode: "040904B0".
constexpr WORD kLanguage = 0x0409;
constexpr WORD kCodePage = 0x04B0;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kTranslationOffset = 8;

template <class R>
R FailWith(R result, DWORD error) {
  SetLastError(error);
  return result;
}

std::u16string_view TextOf(const char16_t* text) { return text ? text : u""; }

std::size_t BlockSize(const KdVersionInfo& info) {
  std::size_t size = kHeaderSize + info.count * kEntrySize;
  for (std::size_t i = 0; i < info.count; ++i) {
    size += (TextOf(info.strings[i].name).size() + 1) * sizeof(char16_t);
    size += (TextOf(info.strings[i].value).size() + 1) * sizeof(char16_t);
  }
  return size;
}

template <class T>
void Put(BYTE* block, std::size_t offset, T value) {
  std::memcpy(block + offset, &value, sizeof value);
}

template <class T>
T Get(const BYTE* block, std::size_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof value);
  return value;
}

std::size_t PutText(BYTE* block, std::size_t offset, std::u16string_view text) {
  std::memcpy(block + offset, text.data(), text.size() * sizeof(char16_t));
  Put<char16_t>(block, offset + text.size() * sizeof(char16_t), u'\0');
  return offset + (text.size() + 1) * sizeof(char16_t);
}

void WriteBlock(const KdVersionInfo& info, BYTE* block) {
  Put<DWORD>(block, 0, kSignature);
  Put<DWORD>(block, 4, static_cast<DWORD>(BlockSize(info)));
  Put<WORD>(block, kTranslationOffset, kLanguage);
  Put<WORD>(block, kTranslationOffset + 2, kCodePage);
  Put<DWORD>(block, 12, static_cast<DWORD>(info.count));
  std::size_t text = kHeaderSize + info.count * kEntrySize;
  for (std::size_t i = 0; i < info.count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    Put<DWORD>(block, entry, static_cast<DWORD>(text));
    text = PutText(block, text, TextOf(info.strings[i].name));
    Put<DWORD>(block, entry + 4, static_cast<DWORD>(text));
    text = PutText(block, text, TextOf(info.strings[i].value));
  }
}

// Loads the module by file name, hands its version information (or null,
// with the last error set) to `use`, and lets the module go again.
template <class Use>
auto WithVersionInfo(LPCWSTR filename, Use&& use) {
  HMODULE module = filename ? LoadLibraryW(filename) : nullptr;
  if (!module) {
    if (!filename) SetLastError(ERROR_INVALID_PARAMETER);
    return use(nullptr);
  }
  const auto* info =
      static_cast<const KdVersionInfo*>(KdGetModuleSymbol(module, kKdVersionInfoSymbol));
  if (!info) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  auto result = use(info);
  FreeLibrary(module);
  return result;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Splits a query path at its backslashes, skipping empty parts.
std::size_t SplitPath(std::u16string_view path, std::u16string_view* parts, std::size_t max) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t end = std::min(path.find(u'\\', pos), path.size());
    if (end > pos) {
      if (count == max) return max + 1;
      parts[count++] = path.substr(pos, end - pos);
    }
    pos = end + 1;
  }
  return count;
}

// A validated view of a caller's block.
class BlockReader {
 public:
  explicit BlockReader(const BYTE* block) : block_(block) {
    if (!block_ || Get<DWORD>(block_, 0) != kSignature) return;
    size_ = Get<DWORD>(block_, 4);
    count_ = Get<DWORD>(block_, 12);
    valid_ = size_ >= kHeaderSize && count_ <= (size_ - kHeaderSize) / kEntrySize;
  }

  bool valid() const { return valid_; }
  std::size_t count() const { return count_; }
  const BYTE* translation() const { return block_ + kTranslationOffset; }
  DWORD translationKey() const {
    return (DWORD{Get<WORD>(block_, kTranslationOffset)} << 16) |
           Get<WORD>(block_, kTranslationOffset + 2);
  }

  // The terminated text at the offset stored at `field`; null when it does
  // not lie wholly inside the block.
  const char16_t* TextAt(std::size_t field, std::size_t* length) const {
    const std::size_t offset = Get<DWORD>(block_, field);
    if (offset < kHeaderSize || offset % 2 != 0 || offset >= size_) return nullptr;
    for (std::size_t end = offset; end + 2 <= size_; end += 2) {
      if (Get<char16_t>(block_, end) == u'\0') {
        *length = (end - offset) / 2;
        return reinterpret_cast<const char16_t*>(block_ + offset);
      }
    }
    return nullptr;
  }

  const char16_t* Find(std::u16string_view name, std::size_t* length) const {
    for (std::size_t i = 0; i < count_; ++i) {
      const std::size_t entry = kHeaderSize + i * kEntrySize;
      std::size_t nameLength = 0;
      const char16_t* entryName = TextAt(entry, &nameLength);
      if (entryName && EqualsIgnoringCase(std::u16string_view(entryName, nameLength), name))
        return TextAt(entry + 4, length);
    }
    return nullptr;
  }

 private:
  const BYTE* block_;
  std::size_t size_ = 0;
  std::size_t count_ = 0;
  bool valid_ = false;
};

bool ParseHex(std::u16string_view text, DWORD& value) {
  if (text.size() != 8) return false;
  value = 0;
  for (const char16_t c : text) {
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) return false;
    value = (value << 4) | static_cast<DWORD>(digit);
  }
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR filename, DWORD* handle) {
  if (handle) *handle = 0;
  try {
    return WithVersionInfo(filename, [](const KdVersionInfo* info) -> DWORD {
      if (!info) return 0;
      const std::size_t size = BlockSize(*info);
      return size <= 0xFFFFFFFFu ? static_cast<DWORD>(size)
                                 : FailWith<DWORD>(0, ERROR_INVALID_DATA);
    });
  } catch (const std::bad_alloc&) {
    return FailWith<DWORD>(0, ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL GetFileVersionInfoW(LPCWSTR filename, DWORD /*handle*/, DWORD len, LPVOID data) {
  if (!data) return FailWith(FALSE, ERROR_INVALID_PARAMETER);
  try {
    return WithVersionInfo(filename, [&](const KdVersionInfo* info) -> BOOL {
      if (!info) return FALSE;
      // A cut-off block would be unreadable; say so instead.
      if (BlockSize(*info) > len) return FailWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
      WriteBlock(*info, static_cast<BYTE*>(data));
      return TRUE;
    });
  } catch (const std::bad_alloc&) {
    return FailWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len) {
  if (len) *len = 0;
  if (!block || !subBlock || !buffer) return FailWith(FALSE, ERROR_INVALID_PARAMETER);
  const BlockReader reader(static_cast<const BYTE*>(block));
  if (!reader.valid()) return FailWith(FALSE, ERROR_INVALID_DATA);

  std::u16string_view parts[3];
  const std::size_t count = SplitPath(subBlock, parts, 3);
  if (count == 2 && EqualsIgnoringCase(parts[0], u"VarFileInfo") &&
      EqualsIgnoringCase(parts[1], u"Translation")) {
    *buffer = const_cast<BYTE*>(reader.translation());
    if (len) *len = 4;
    return TRUE;
  }
  DWORD key = 0;
  if (count == 3 && EqualsIgnoringCase(parts[0], u"StringFileInfo") && ParseHex(parts[1], key) &&
      key == reader.translationKey()) {
    std::size_t length = 0;
    if (const char16_t* value = reader.Find(parts[2], &length)) {
      *buffer = const_cast<char16_t*>(value);
      if (len) *len = static_cast<UINT>(length + 1);  // characters, terminator included
      return TRUE;
    }
  }
  return FailWith(FALSE, ERROR_RESOURCE_TYPE_NOT_FOUND);
}
