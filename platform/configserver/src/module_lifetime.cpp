/*
 * One process-wide atomic count; the module is in use while it is nonzero.
 */
#include "module_lifetime.h"

#include <atomic>

namespace kd::iviconfig {
namespace {
std::atomic<long long> g_inUse{0};
}  // namespace

void ModuleAddRef() { ++g_inUse; }
void ModuleRelease() { --g_inUse; }
bool ModuleInUse() { return g_inUse.load() != 0; }

}  // namespace kd::iviconfig
