// Class activation: classes from the registry, classes the process
// registered itself, and the errors of each step.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "comrt_test_support.h"
#include "platform/message.h"
#include "tests/support/fifo_guard.h"

// Declared so the child in the second-process test gets this process's environment unchanged.
extern char** environ;

namespace {

using namespace comrt_test;

// No test gives kUnregistered a working registration; the broken-registration test writes only
// faulty keys under it.
const CLSID kUnregistered{0x0BADC0DE, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4}};
// kSelfServed is only ever registered through CoRegisterClassObject, never in the registry.
const CLSID kSelfServed{0x5E1F5E1F, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Each test gets a temporary registry and a multithreaded apartment. Because registry_ is declared
// first, it is built before the apartment and outlives it.
class ComActivation : public testing::Test {
 protected:
  void SetUp() override {
    // Stops before any COM call if the apartment could not be entered.
    ASSERT_EQ(apartment_.result(), S_OK);
    // Registers the test server in the temporary registry, so each test starts with the class
    // present.
    ASSERT_EQ(CallTestServer("DllRegisterServer"), S_OK);
  }

  // ReleaseAndGetVoidAddressOf drops whatever `out` held before the call writes into it.
  HRESULT Create(REFCLSID clsid, DWORD clsctx, ComPtr<IKdTestCounter>* out) {
    return CoCreateInstance(clsid, nullptr, clsctx, IID_IKdTestCounter,
                            out->ReleaseAndGetVoidAddressOf());
  }

  TempRegistry registry_;
  ApartmentScope apartment_{COINIT_MULTITHREADED};
};

TEST_F(ComActivation, CreatesRegisteredServerClassFromItsModule) {
  ComPtr<IKdTestCounter> first;
  ASSERT_EQ(Create(CLSID_KdTestServer, CLSCTX_INPROC_SERVER, &first), S_OK);
  // The count includes every live object in the module, so later checks compare against this
  // baseline.
  const LONG before = LiveObjects(first.Get());
  ComPtr<IKdTestCounter> second;
  ASSERT_EQ(Create(CLSID_KdTestServer, CLSCTX_ALL, &second), S_OK);
  // Both objects come from one copy of the module: they see each other.
  EXPECT_EQ(LiveObjects(first.Get()), before + 1);
  // Releasing the second object brings the count back to the baseline.
  second = nullptr;
  EXPECT_EQ(LiveObjects(first.Get()), before);
}

TEST_F(ComActivation, ClassObjectCreatesInstances) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_KdTestServer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ComPtr<IKdTestCounter> object;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKdTestCounter, object.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_TRUE(object);
}

struct ContextCase {
  DWORD clsctx;
  HRESULT expected;
};

// Going by these cases, any context that includes CLSCTX_INPROC_SERVER succeeds; every context
// without it fails with REGDB_E_CLASSNOTREG, although the class is registered.
TEST_F(ComActivation, OnlyInProcessServerContextsReachAClass) {
  const ContextCase cases[] = {
      {CLSCTX_INPROC_SERVER, S_OK},
      {CLSCTX_ALL, S_OK},
      {CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, S_OK},
      {CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
      {CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
      {CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const ContextCase& c : cases) {
    ComPtr<IKdTestCounter> object;
    EXPECT_EQ(Create(CLSID_KdTestServer, c.clsctx, &object), c.expected) << "clsctx " << c.clsctx;
    // An object is handed out exactly when the call succeeds.
    EXPECT_EQ(static_cast<bool>(object), SUCCEEDED(c.expected));
  }
}

// The system's text for a failure, without its line end.
std::u16string SystemText(HRESULT hr) {
  WCHAR text[256];
  // FormatMessageW returns 0 on failure, which gives an empty string. Otherwise trailing CR and LF
  // are cut, so "Class not registered\r\n" becomes "Class not registered".
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(hr), 0, text, 256, nullptr);
  while (length > 0 && (text[length - 1] == u'\n' || text[length - 1] == u'\r')) --length;
  return std::u16string(text, length);
}

struct BrokenRegistration {
  const char* name;
  std::u16string inprocServer;  // empty: no InprocServer32 key
  HRESULT expected;
  std::u16string_view text;  // the system's text for `expected`
};

TEST_F(ComActivation, BrokenRegistrationsFailByCauseWithTheSystemsText) {
  const std::filesystem::path notAModule = registry_.dir() / "not-a-module.so";
  std::ofstream(notAModule) << "not a shared object\n";
  const std::filesystem::path fifo = registry_.dir() / "fifo.so";
  ASSERT_TRUE(kd_test::MakeFifo(fifo));
  // A missing file, a text file and a FIFO all give CO_E_DLLNOTFOUND. A library that loads but has
  // no DllGetClassObject gives CO_E_ERRORINDLL. A class key with no InprocServer32 gives
  // REGDB_E_CLASSNOTREG.
  const BrokenRegistration cases[] = {
      {"no InprocServer32", u"", REGDB_E_CLASSNOTREG, u"Class not registered"},
      {"missing module", u"/nonexistent/keldarion/libnothing.so", CO_E_DLLNOTFOUND, u"DLL for class not found"},
      {"not a shared object", Widen(notAModule.string()), CO_E_DLLNOTFOUND, u"DLL for class not found"},
      {"a FIFO", Widen(fifo.string()), CO_E_DLLNOTFOUND, u"DLL for class not found"},
      {"module without DllGetClassObject", Widen(KD_COMRT_PLAIN_LIBRARY_PATH), CO_E_ERRORINDLL, u"Error in the DLL"},
  };
  for (const BrokenRegistration& c : cases) {
    const std::u16string classKey = u"CLSID\\" + GuidText(kUnregistered);
    // The class key is deleted first, so no key from the previous case is left behind.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey.c_str());
    if (c.inprocServer.empty())
      CreateClassesRootKey(classKey);
    else
      SetClassesRootDefault(classKey + u"\\InprocServer32", c.inprocServer);
    // The output starts non-null, so the check afterwards proves that the failing call wrote null.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), c.expected)
        << c.name;
    EXPECT_EQ(object, nullptr) << c.name;
    // This pins the system text tied to each code, which is the text users see.
    EXPECT_EQ(SystemText(c.expected), c.text) << c.name;
  }
}

// A registry that cannot be read says so: the class may well be registered,
// so "Class not registered" would send the user the wrong way.
TEST_F(ComActivation, ARegistryThatCannotBeReadIsReportedAsSuch) {
  const std::filesystem::path file = registry_.file();
  // The cases run in order: the first rewrites the file with an unknown root key (ERROR_BADDB),
  // and the second replaces it with a folder (ERROR_CANTREAD).
  const struct {
    const char* name;
    std::function<void()> breakRegistry;
    LONG error;
  } cases[] = {
      {"corrupt", [&] { std::ofstream(file, std::ios::trunc) << "KeldarionRegistry 2\n[HKEY_NOWHERE]\n"; },
       ERROR_BADDB},
      {"a folder", [&] {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       },
       ERROR_CANTREAD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakRegistry();
    // HRESULT_FROM_WIN32 puts the Win32 code in the low 16 bits of a failure HRESULT with the
    // Win32 facility, 0x8007xxxx.
    const HRESULT expected = HRESULT_FROM_WIN32(static_cast<DWORD>(c.error));
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(CLSID_KdTestServer, nullptr, CLSCTX_ALL, IID_IUnknown, &object), expected);
    EXPECT_EQ(object, nullptr);
    // Creating, fetching the class object and converting both ways between ProgID and CLSID must
    // all report the same read error.
    EXPECT_EQ(CoGetClassObject(CLSID_KdTestServer, CLSCTX_ALL, nullptr, IID_IClassFactory, &object), expected);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(kKdTestServerIndependentProgId, &clsid), expected);
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_KdTestServer, &progId), expected);
    EXPECT_EQ(progId, nullptr);
    EXPECT_FALSE(SystemText(expected).empty());
  }
}

TEST_F(ComActivation, UnregisteredClassIsNotFound) {
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // Unregistering takes effect even though the module stays loaded.
  ComPtr<IKdTestCounter> loaded;
  ASSERT_EQ(Create(CLSID_KdTestServer, CLSCTX_ALL, &loaded), S_OK);
  // Unregisters while `loaded` keeps the module in memory; the next creation must still fail.
  ASSERT_EQ(CallTestServer("DllUnregisterServer"), S_OK);
  ComPtr<IKdTestCounter> again;
  EXPECT_EQ(Create(CLSID_KdTestServer, CLSCTX_ALL, &again), REGDB_E_CLASSNOTREG);
}

TEST_F(ComActivation, InterfaceTheObjectLacksIsRefused) {
  void* object = reinterpret_cast<void*>(0x1);
  // IGlobalInterfaceTable serves as an interface the counter object does not implement.
  EXPECT_EQ(CoCreateInstance(CLSID_KdTestServer, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                             &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ComActivation, NullOutputIsRefused) {
  EXPECT_EQ(CoCreateInstance(CLSID_KdTestServer, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
            E_POINTER);
  EXPECT_EQ(CoGetClassObject(CLSID_KdTestServer, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr),
            E_POINTER);
}

TEST_F(ComActivation, ServerRefusingAggregationSaysSo) {
  CountedObject outer;
  void* object = reinterpret_cast<void*>(0x1);
  // The registry server refuses an outer object, so the call fails and writes null.
  EXPECT_EQ(CoCreateInstance(CLSID_KdTestServer, &outer, CLSCTX_ALL, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

// ---- Classes the process registers itself ---------------------------------

class ComSelfServedClass : public ComActivation {
 protected:
  // Revokes only a registration the test left behind; tests that revoke on their own set cookie_
  // to 0.
  void TearDown() override {
    if (cookie_ != 0) {
      EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
    }
  }
  void Register(REFCLSID clsid) {
    ASSERT_EQ(CoRegisterClassObject(clsid, &factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
    EXPECT_NE(cookie_, 0u);
  }

  // The factory is a fixture member and the runtime holds its address while registered, so
  // TearDown revokes before the factory is destroyed.
  RecordingFactory factory_;
  DWORD cookie_ = 0;
};

TEST_F(ComSelfServedClass, IsCreatedThroughItsClassObject) {
  Register(kSelfServed);
  // The registration itself holds one reference to the factory.
  EXPECT_EQ(factory_.ForeignReferences(), 1u);
  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(kSelfServed, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             object.ReleaseAndGetVoidAddressOf()),
            S_OK);
  // The created object is the factory's own product.
  EXPECT_EQ(object.Get(), static_cast<IUnknown*>(&factory_.product));
  EXPECT_EQ(factory_.calls, 1);
  EXPECT_EQ(factory_.LastOuter(), nullptr);
  EXPECT_EQ(factory_.LastIid(), IID_IUnknown);
  // The runtime gave back the class-object reference it took for the call.
  EXPECT_EQ(factory_.ForeignReferences(), 1u);
}

TEST_F(ComSelfServedClass, AggregationArgumentsReachTheFactory) {
  Register(kSelfServed);
  CountedObject outer;
  ComPtr<IUnknown> inner;
  ASSERT_EQ(CoCreateInstance(kSelfServed, &outer, CLSCTX_ALL, IID_IUnknown,
                             inner.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(factory_.LastOuter(), &outer);
  EXPECT_EQ(factory_.LastIid(), IID_IUnknown);
}

// An aggregated request for anything but IUnknown fails before the factory is called at all.
TEST_F(ComSelfServedClass, AggregationAsksOnlyForIUnknown) {
  Register(kSelfServed);
  CountedObject outer;
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(kSelfServed, &outer, CLSCTX_ALL, IID_IClassFactory, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory_.calls, 0);
}

TEST_F(ComSelfServedClass, FactoryFailureLeavesNoObject) {
  Register(kSelfServed);
  // Setting failure makes the factory's CreateInstance return that code.
  factory_.failure = E_ACCESSDENIED;
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kSelfServed, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
            E_ACCESSDENIED);
  EXPECT_EQ(object, nullptr);
}

// A class registered by the process wins over the registry entry for the same CLSID; TearDown
// revokes it.
TEST_F(ComSelfServedClass, TakesPrecedenceOverTheRegistry) {
  Register(CLSID_KdTestServer);
  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(CLSID_KdTestServer, nullptr, CLSCTX_ALL, IID_IUnknown,
                             object.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(object.Get(), static_cast<IUnknown*>(&factory_.product));
}

TEST_F(ComSelfServedClass, RevokingReleasesAndForgetsTheClass) {
  Register(kSelfServed);
  EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
  EXPECT_EQ(factory_.ForeignReferences(), 0u);
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(kSelfServed, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  // A cookie already revoked is rejected; cookie_ is then zeroed so TearDown does not revoke it a
  // second time.
  EXPECT_EQ(CoRevokeClassObject(cookie_), E_INVALIDARG);
  cookie_ = 0;
}

// Three registrations of one factory under one CLSID each get their own non-zero cookie and each
// hold one reference.
TEST_F(ComSelfServedClass, CookiesAreUniqueAndChecked) {
  RecordingFactory other;
  DWORD cookies[3] = {};
  for (DWORD& cookie : cookies)
    ASSERT_EQ(CoRegisterClassObject(kSelfServed, &other, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
  EXPECT_NE(cookies[0], 0u);
  EXPECT_NE(cookies[0], cookies[1]);
  EXPECT_NE(cookies[1], cookies[2]);
  EXPECT_NE(cookies[0], cookies[2]);
  EXPECT_EQ(other.ForeignReferences(), 3u);
  for (DWORD cookie : cookies) EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(other.ForeignReferences(), 0u);

  // Neither 0 nor a value that no registration returned is accepted as a cookie.
  EXPECT_EQ(CoRevokeClassObject(0), E_INVALIDARG);
  EXPECT_EQ(CoRevokeClassObject(0xFFFFFFF0u), E_INVALIDARG);
  DWORD cookie = 7;
  EXPECT_EQ(CoRegisterClassObject(kSelfServed, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie),
            E_INVALIDARG);
  // A failed registration still writes 0 into the cookie output.
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(CoRegisterClassObject(kSelfServed, &other, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  nullptr),
            E_INVALIDARG);
}

// ---- Another process ------------------------------------------------------

// The registration lives in the registry file: a second process that shares
// only that file creates the class by its ProgID.
TEST_F(ComActivation, SecondProcessCreatesFromTheRegistryFile) {
  // The client program's exit status is 0 only when every step succeeded.
  const char* path = KD_COMRT_REGISTRY_CLIENT_PATH;
  std::vector<char*> argv{const_cast<char*>(path), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, path, nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the client's exit code names the step that failed";
}

}  // namespace
