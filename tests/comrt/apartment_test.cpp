// Apartment membership per thread: models, counting and the activation
// calls that need it.
#include <gtest/gtest.h>

#include <thread>

#include "comrt_test_support.h"

namespace {

using comrt_test::ApartmentScope;

// Runs body on a new thread, which starts outside any apartment.
template <class Body>
void OnFreshThread(Body body) {
  // Joining before returning keeps the test from going on while the body still runs, so the body
  // may capture the caller's locals by reference, as the table test does with its row.
  std::thread(body).join();
}

// CoGetApartmentType refuses a null qualifier (see GetApartmentTypeNeedsBothOutputs), so one is
// passed and dropped. A thread outside any apartment gets CO_E_NOTINITIALIZED here, which the
// tests use to check that the thread has left.
HRESULT CurrentApartment(APTTYPE* type) {
  APTTYPEQUALIFIER qualifier{};
  return CoGetApartmentType(type, &qualifier);
}

// One row: the model of the first join, the model of the second, and what the second join must
// answer.
struct ModelCase {
  const char* name;
  DWORD first;
  DWORD second;
  // S_FALSE when the second join asks for the thread's own model, RPC_E_CHANGED_MODE when it asks
  // for the other; a refused join leaves the apartment as it was.
  HRESULT secondResult;
  APTTYPE apartment;  // the thread's apartment after both calls
};

// The last two rows add COINIT_DISABLE_OLE1DDE to one join or the other, and the answer stays
// S_FALSE: flags beside the model do not count as a change of model.
const ModelCase kModelCases[] = {
    {"mta_then_mta", COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE, APTTYPE_MTA},
    {"sta_then_sta", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, S_FALSE, APTTYPE_STA},
    {"mta_then_sta", COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, APTTYPE_MTA},
    {"sta_then_mta", COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE, APTTYPE_STA},
    {"flags_beside_the_model", COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE,
     COINIT_APARTMENTTHREADED, S_FALSE, APTTYPE_STA},
    {"mta_with_flags", COINIT_MULTITHREADED, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE, S_FALSE,
     APTTYPE_MTA},
};

// No fixture state of its own; each test reads its row through GetParam.
class ComApartmentModels : public testing::TestWithParam<ModelCase> {};

// Each row runs on its own fresh thread, so no join from an earlier row carries over.
TEST_P(ComApartmentModels, SecondJoinAnswersByModel) {
  const ModelCase& c = GetParam();
  OnFreshThread([&] {
    EXPECT_EQ(CoInitializeEx(nullptr, c.first), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, c.second), c.secondResult);
    APTTYPE type{};
    EXPECT_EQ(CurrentApartment(&type), S_OK);
    EXPECT_EQ(type, c.apartment);
    // One CoUninitialize per successful join; a refused one took no count.
    const int joins = SUCCEEDED(c.secondResult) ? 2 : 1;
    // For mta_then_sta the second join is refused, so joins is 1 and one call leaves; for
    // mta_then_mta it is 2.
    for (int i = 0; i < joins; ++i) CoUninitialize();
    // An extra CoUninitialize would be ignored, so this check catches a loop that gives back too
    // few, not too many.
    EXPECT_EQ(CurrentApartment(&type), CO_E_NOTINITIALIZED);
  });
}

// The row's name becomes the test's name, so each name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ComApartmentModels, testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CoInitialize with no flags joins like COINIT_APARTMENTTHREADED, so a later request for the
// multi-threaded model is refused.
TEST(ComApartment, CoInitializeJoinsTheSingleThreadedApartment) {
  OnFreshThread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    APTTYPE type{};
    EXPECT_EQ(CurrentApartment(&type), S_OK);
    EXPECT_EQ(type, APTTYPE_STA);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
  });
}

// Three joins make a count of three: two CoUninitialize calls still leave the thread inside, and
// only the third takes it out.
TEST(ComApartment, ThreadLeavesOnlyWhenEveryJoinIsGivenBack) {
  OnFreshThread([] {
    APTTYPE type{};
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(&type), S_OK);
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(&type), CO_E_NOTINITIALIZED);
    // Having left, the thread may join the other model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CurrentApartment(&type), S_OK);
    EXPECT_EQ(type, APTTYPE_STA);
    CoUninitialize();
  });
}

// The first call has no join to match, yet the join after it answers S_OK rather than S_FALSE. The
// surplus call at the end likewise leaves nothing owed, so the last join is again a first join.
TEST(ComApartment, UnmatchedUninitializeIsIgnored) {
  OnFreshThread([] {
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
}

// The test's own thread is in the multi-threaded apartment; the new thread still starts outside it
// and may join the other model, and none of this changes the test's thread.
TEST(ComApartment, EachThreadHasItsOwn) {
  ApartmentScope mta(COINIT_MULTITHREADED);
  ASSERT_EQ(mta.result(), S_OK);
  OnFreshThread([] {
    APTTYPE type{};
    EXPECT_EQ(CurrentApartment(&type), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  });
  APTTYPE type{};
  EXPECT_EQ(CurrentApartment(&type), S_OK);
  EXPECT_EQ(type, APTTYPE_MTA);
}

// Either output given alone as null is refused with E_INVALIDARG.
TEST(ComApartment, GetApartmentTypeNeedsBothOutputs) {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  EXPECT_EQ(CoGetApartmentType(nullptr, &qualifier), E_INVALIDARG);
  EXPECT_EQ(CoGetApartmentType(&type, nullptr), E_INVALIDARG);
}

TEST(ComApartment, ActivationOutsideAnApartmentFails) {
  OnFreshThread([] {
    comrt_test::RecordingFactory factory;
    // An arbitrary identifier, known only through the registration below.
    const CLSID registered{0x1D2E3F40, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    DWORD cookie = 0;
    // Registering a class object works outside an apartment; only activation needs one.
    ASSERT_EQ(CoRegisterClassObject(registered, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    // Both a class of the runtime's own and one the process registered.
    for (const CLSID& clsid : {CLSID_StdGlobalInterfaceTable, registered}) {
      // A non-null start value shows that the runtime clears the output when it refuses.
      void* object = reinterpret_cast<void*>(0x1);
      EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
                CO_E_NOTINITIALIZED);
      EXPECT_EQ(object, nullptr);
      object = reinterpret_cast<void*>(0x1);
      EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, &object),
                CO_E_NOTINITIALIZED);
      EXPECT_EQ(object, nullptr);
    }
    // The refusal comes before the registered factory is reached, so CreateInstance is never
    // called.
    EXPECT_EQ(factory.calls, 0);

    // The same after the thread has joined and left again.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    void* object = nullptr;
    // Inside an apartment the same class activates through the factory, which answers with its
    // product object.
    EXPECT_EQ(CoCreateInstance(registered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(registered, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              CO_E_NOTINITIALIZED);
    // Revoking works again once the thread is outside any apartment.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  });
}

}  // namespace
