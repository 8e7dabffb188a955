// A description that a loaded module publishes.
#include "description_source.h"
#include "platform/kernel.h"

namespace kd::typelib {
namespace {

// Holds one module reference and a description that lives in that module's memory. Destroying the
// source frees the module, so desc_ is valid only as long as the source is.
class ModuleSource final : public DescriptionSource {
 public:
  ModuleSource(HMODULE module, const KdTypeLibDesc& desc) : module_(module), desc_(desc) {}
  ~ModuleSource() override { FreeLibrary(module_); }

  const KdTypeLibDesc& Description() const override { return desc_; }

 private:
  HMODULE module_;
  const KdTypeLibDesc& desc_;
};

}  // namespace

std::unique_ptr<DescriptionSource> ModuleDescription(HMODULE module, const KdTypeLibDesc& desc) {
  return std::make_unique<ModuleSource>(module, desc);
}

}  // namespace kd::typelib
