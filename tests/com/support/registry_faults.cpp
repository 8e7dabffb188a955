/*
 * Wraps the registry's change functions so that a test can make one chosen change fail. Each
 * wrapper first counts the call through CountChange. It then either returns the planned error or
 * hands the call on to the registry's own function. FailRegistryChange sets the plan and restarts
 * the count, and RegistryChangesCounted reads the count back.
 */
#include "registry_faults.h"

#include <dlfcn.h>

#include <atomic>

#include "platform/registry.h"

namespace com_test {
namespace {

// Changes seen since the last FailRegistryChange; the first change counted is number 1.
std::atomic<int> g_counted{0};
std::atomic<int> g_failing{0};
std::atomic<LONG> g_error{ERROR_SUCCESS};

// Counts one change; the error it must fail with, or ERROR_SUCCESS.
LONG CountChange() {
  // With nth 0 nothing ever matches, so nothing fails. For example, FailRegistryChange(3, e) lets
  // two changes through, fails the third with e, and passes every later one. A failed change is
  // still counted.
  const int nth = ++g_counted;
  return nth == g_failing ? g_error.load() : ERROR_SUCCESS;
}

// The registry's own definition of `Function`, behind the one here.
template <class Function>
Function Next(const char* name) {
  // RTLD_NEXT returns the next definition of the name after this object in lookup order, which is
  // the registry's own one that these wrappers forward to.
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void FailRegistryChange(int nth, LONG error) {
  g_error = error;
  g_failing = nth;
  g_counted = 0;
}

int RegistryChangesCounted() { return g_counted; }

}  // namespace com_test

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                     void* security, HKEY* result, DWORD* disposition) {
  // The real function is looked up once, on the first call, and kept in a function-local static.
  static const auto next = com_test::Next<decltype(&RegCreateKeyExW)>("RegCreateKeyExW");
  // A planned failure returns before the real function runs, so the registry is left unchanged by
  // that call.
  if (const LONG rc = com_test::CountChange(); rc != ERROR_SUCCESS) return rc;
  return next(key, subKey, reserved, cls, options, sam, security, result, disposition);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) {
  static const auto next = com_test::Next<decltype(&RegSetValueExW)>("RegSetValueExW");
  if (const LONG rc = com_test::CountChange(); rc != ERROR_SUCCESS) return rc;
  return next(key, valueName, reserved, type, data, cbData);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  static const auto next = com_test::Next<decltype(&RegDeleteValueW)>("RegDeleteValueW");
  if (const LONG rc = com_test::CountChange(); rc != ERROR_SUCCESS) return rc;
  return next(key, valueName);
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  static const auto next = com_test::Next<decltype(&RegDeleteKeyW)>("RegDeleteKeyW");
  if (const LONG rc = com_test::CountChange(); rc != ERROR_SUCCESS) return rc;
  return next(key, subKey);
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  static const auto next = com_test::Next<decltype(&RegDeleteTreeW)>("RegDeleteTreeW");
  if (const LONG rc = com_test::CountChange(); rc != ERROR_SUCCESS) return rc;
  return next(key, subKey);
}
