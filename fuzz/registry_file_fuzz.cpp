// The registry file reader on arbitrary bytes: what it accepts must keep the
// limits the functions keep, and must come back the same through a write
// and a second read (parse, write, parse again: the same tree, the same
// text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry/registry_format.h"
#include "registry/registry_tree.h"

namespace {

using kd::registry::Key;
using kd::registry::Tree;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Same names (as spelt), same values, same subkeys, and every limit kept.
void CheckSame(const Key& a, const Key& b, std::size_t depth) {
  Check(depth <= kd::registry::kMaxKeyDepth);
  Check(a.name() == b.name());
  Check(a.values().size() == b.values().size());
  for (auto ia = a.values().begin(), ib = b.values().begin(); ia != a.values().end(); ++ia, ++ib) {
    Check(ia->first == ib->first && ia->second.name == ib->second.name && ia->second.data == ib->second.data);
    Check(ia->second.name.size() <= kd::registry::kMaxValueNameLength);
    Check(ia->second.data.size() <= kd::registry::kMaxValueDataLength);
  }
  Check(a.subkeys().size() == b.subkeys().size());
  for (auto ia = a.subkeys().begin(), ib = b.subkeys().begin(); ia != a.subkeys().end(); ++ia, ++ib) {
    Check(ia->first == ib->first);
    const std::u16string& name = ia->second->name();
    Check(!name.empty() && name.size() <= kd::registry::kMaxKeyNameLength);
    Check(name.find_first_of(std::u16string_view(u"\\\0", 2)) == std::u16string::npos);
    CheckSame(*ia->second, *ib->second, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Tree first;
  if (!kd::registry::ParseRegistryText(text, first)) return 0;
  const std::string written = kd::registry::FormatRegistryText(first);
  Tree second;
  Check(kd::registry::ParseRegistryText(written, second));
  for (std::size_t r = 0; r < kd::registry::kRootCount; ++r) {
    const auto root = static_cast<kd::registry::Root>(r);
    CheckSame(first.root(root), second.root(root), 0);
  }
  Check(kd::registry::FormatRegistryText(second) == written);
  return 0;
}
