// A class unregistered while it is being looked up: the lookup opened a key
// that the unregistration deleted before the lookup read it. That means the
// class is not registered, and each lookup says so as it does for a class
// that was never registered; a registry that cannot be read still says so.
//
// The program exports its own RegQueryValueExW (below), so the runtime's
// reads come here first: once armed, the next read unregisters the test
// server before it goes on to the registry's own.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "comrt_test_support.h"

namespace {

std::mutex g_hookMutex;
bool g_unregisterAtNextRead = false;
bool g_unregistered = false;

void UnregisterAtNextRead() {
  const std::lock_guard lock(g_hookMutex);
  g_unregisterAtNextRead = true;
  g_unregistered = false;
}

bool TakeUnregisterAtNextRead() {
  const std::lock_guard lock(g_hookMutex);
  return std::exchange(g_unregisterAtNextRead, false);
}

bool UnregisteredByTheHook() {
  const std::lock_guard lock(g_hookMutex);
  return g_unregistered;
}

}  // namespace

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData) {
  static const auto next = reinterpret_cast<decltype(&RegQueryValueExW)>(::dlsym(RTLD_NEXT, "RegQueryValueExW"));
  if (TakeUnregisterAtNextRead()) {
    const HRESULT hr = comrt_test::CallTestServer("DllUnregisterServer");
    const std::lock_guard lock(g_hookMutex);
    g_unregistered = hr == S_OK;
  }
  return next(key, valueName, reserved, type, data, cbData);
}

namespace {

using namespace comrt_test;

enum class Situation { kRegistered, kNeverRegistered, kUnregisteredUnderTheLookup, kUnreadable };

struct SituationCase {
  const char* name;
  Situation situation;
};

class ComDeletedKey : public testing::Test {
 protected:
  TempRegistry registry_;
  ApartmentScope apartment_{COINIT_MULTITHREADED};
};

TEST_F(ComDeletedKey, AClassUnregisteredUnderTheLookupIsNotRegistered) {
  ASSERT_EQ(apartment_.result(), S_OK);
  const SituationCase situations[] = {
      {"registered", Situation::kRegistered},
      {"never registered", Situation::kNeverRegistered},
      {"unregistered under the lookup", Situation::kUnregisteredUnderTheLookup},
      {"unreadable registry", Situation::kUnreadable},
  };
  for (const ClassLookup& lookup : ClassLookups()) {
    for (const SituationCase& c : situations) {
      SCOPED_TRACE(std::string(lookup.name) + ", " + c.name);
      std::filesystem::remove(registry_.file());
      HRESULT expected = lookup.notRegistered;
      switch (c.situation) {
        case Situation::kRegistered:
          ASSERT_EQ(CallTestServer("DllRegisterServer"), S_OK);
          expected = S_OK;
          break;
        case Situation::kNeverRegistered:
          break;
        case Situation::kUnregisteredUnderTheLookup:
          ASSERT_EQ(CallTestServer("DllRegisterServer"), S_OK);
          UnregisterAtNextRead();
          break;
        case Situation::kUnreadable:
          std::ofstream(registry_.file(), std::ios::trunc) << "KeldarionRegistry 2\n[HKEY_NOWHERE]\n";
          expected = HRESULT_FROM_WIN32(static_cast<DWORD>(ERROR_BADDB));
          break;
      }
      EXPECT_EQ(lookup.call(), expected);
      if (c.situation == Situation::kUnregisteredUnderTheLookup) {
        EXPECT_TRUE(UnregisteredByTheHook());
      }
    }
  }
}

}  // namespace
