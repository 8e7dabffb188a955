// The driver object as a COM object: which pointer each identifier gives,
// plain and aggregated; which interfaces promise error information; the
// class information; the sub-interface getters; creation and destruction.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/class_info.h"
#include "keldarion_errors.h"
#include "support/com_fixture.h"

namespace {

using com_test::ComTest;
using com_test::Query;
using com_test::StubAction;
using com_test::StubLog;

// Every row of the driver object's interface map, in order, with the row
// whose pointer it hands out.
struct MapRow {
  const IID* iid;
  int sameAs;  // the 1-based row whose pointer this row gives; 0: its own
};
const MapRow kMap[] = {
    {&IID_ISupportErrorInfo, 0},
    {&IID_IProvideClassInfo, 0},
    {&IID_IProvideClassInfo2, 2},
    {&IID_IPersonalityHost, 0},
    {&IID_IKeldarion, 0},
    {&IID_IIviDriver, 5},
    {&IID_IIviDriverOperation, 0},
    {&IID_IIviDriverIdentity, 0},
    {&IID_IIviComponentIdentity, 8},
    {&IID_IIviDriverUtility, 0},
    {&IID_IKeldarionChannels, 0},
    {&IID_IIviScope, 0},
    {&IID_IIviScopeAcquisition, 0},
    {&IID_IIviScopeMeasurements, 0},
    {&IID_IIviScopeChannels, 0},
    {&IID_IIviScopeReferenceLevel, 0},
    {&IID_IIviScopeTrigger, 0},
    {&IID_IIviScopeTriggerAcLine, 0},
    {&IID_IIviScopeTriggerEdge, 0},
    {&IID_IIviScopeTriggerGlitch, 0},
    {&IID_IIviScopeTriggerRunt, 0},
    {&IID_IIviScopeTriggerTv, 0},
    {&IID_IIviScopeTriggerWidth, 0},
};

IUnknown* Raw(IUnknown* object, REFIID iid) {
  void* face = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &face), S_OK);
  // The object stays alive through the test's own reference.
  if (face) static_cast<IUnknown*>(face)->Release();
  return static_cast<IUnknown*>(face);
}

TEST_F(ComTest, EveryRowOfTheMapGivesItsOwnPartOrTheOneItNames) {
  IUnknown* const identity = Raw(driver_.Get(), IID_IUnknown);
  std::vector<IUnknown*> pointers;
  for (const MapRow& row : kMap) pointers.push_back(Raw(driver_.Get(), *row.iid));
  for (std::size_t i = 0; i < std::size(kMap); ++i) {
    SCOPED_TRACE(i + 1);
    if (kMap[i].sameAs != 0) {
      EXPECT_EQ(pointers[i], pointers[kMap[i].sameAs - 1]);
    }
    // IUnknown from any part is the object's identity, the first row.
    EXPECT_EQ(Raw(pointers[i], IID_IUnknown), identity);
  }
  EXPECT_EQ(identity, pointers[0]);
  EXPECT_EQ(std::set<IUnknown*>(pointers.begin(), pointers.end()).size(), 20u);
  // IIviScope carries IIviDriver's members but is not what IIviDriver gives.
  EXPECT_NE(Raw(driver_.Get(), IID_IIviScope), Raw(driver_.Get(), IID_IIviDriver));
}

TEST_F(ComTest, AnIdentifierOutsideTheMapGivesNoInterface) {
  void* face = &face;
  EXPECT_EQ(driver_->QueryInterface(IID_IDispatch, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  face = &face;
  // The channel's interfaces belong to the channel object.
  EXPECT_EQ(driver_->QueryInterface(IID_IIviScopeChannel, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(driver_->QueryInterface(IID_IIviDriver, nullptr), E_POINTER);
}

// An identifier that differs from one of the map in one bit of any of its
// sixteen bytes gives no interface, unless it is one of the map itself
// (the IVI identifiers run in sequence).
TEST_F(ComTest, AnIdentifierNextToOneOfTheMapGivesNoInterface) {
  const auto inMap = [](const IID& iid) {
    return iid == IID_IUnknown ||
           std::any_of(std::begin(kMap), std::end(kMap), [&](const MapRow& row) { return *row.iid == iid; });
  };
  for (const MapRow& row : kMap) {
    for (std::size_t byte = 0; byte < sizeof(IID); ++byte) {
      IID near = *row.iid;
      reinterpret_cast<unsigned char*>(&near)[byte] ^= 0x01;
      if (inMap(near)) continue;
      void* face = &face;
      EXPECT_EQ(driver_->QueryInterface(near, &face), E_NOINTERFACE) << (&row - kMap) + 1 << " byte " << byte;
      EXPECT_EQ(face, nullptr);
    }
  }
}

TEST_F(ComTest, ErrorInformationIsPromisedForEveryMapRowButTwo) {
  const auto support = Face<ISupportErrorInfo>();
  for (const MapRow& row : kMap) {
    const bool promised = *row.iid != IID_ISupportErrorInfo && *row.iid != IID_IPersonalityHost;
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*row.iid), promised ? S_OK : S_FALSE);
  }
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IIviScopeChannel), S_FALSE);
}

TEST_F(ComTest, TheSubInterfaceGettersHandOutTheObjectsOwnPartsBeforeInitialize) {
  struct Getter {
    const IID* iid;
    HRESULT (*get)(IUnknown* driver, IUnknown** out);
  };
  const Getter getters[] = {
      {&IID_IIviDriverOperation,
       [](IUnknown* d, IUnknown** o) {
         return Query<IIviDriver>(d)->get_DriverOperation(reinterpret_cast<IIviDriverOperation**>(o));
       }},
      {&IID_IIviDriverIdentity,
       [](IUnknown* d, IUnknown** o) {
         return Query<IIviDriver>(d)->get_Identity(reinterpret_cast<IIviDriverIdentity**>(o));
       }},
      {&IID_IIviDriverUtility,
       [](IUnknown* d, IUnknown** o) {
         return Query<IIviScope>(d)->get_Utility(reinterpret_cast<IIviDriverUtility**>(o));
       }},
      {&IID_IKeldarionChannels,
       [](IUnknown* d, IUnknown** o) {
         return Query<IKeldarion>(d)->get_Channels(reinterpret_cast<IKeldarionChannels**>(o));
       }},
      {&IID_IIviScopeChannels,
       [](IUnknown* d, IUnknown** o) {
         return Query<IIviScope>(d)->get_Channels(reinterpret_cast<IIviScopeChannels**>(o));
       }},
      {&IID_IIviScopeTrigger,
       [](IUnknown* d, IUnknown** o) {
         return Query<IIviScope>(d)->get_Trigger(reinterpret_cast<IIviScopeTrigger**>(o));
       }},
      {&IID_IIviScopeTriggerTv,
       [](IUnknown* d, IUnknown** o) {
         return Query<IIviScopeTrigger>(d)->get_TV(reinterpret_cast<IIviScopeTriggerTv**>(o));
       }},
      {&IID_IIviScopeTriggerEdge,
       [](IUnknown* d, IUnknown** o) {
         return Query<IIviScopeTrigger>(d)->get_Edge(reinterpret_cast<IIviScopeTriggerEdge**>(o));
       }},
  };
  for (const Getter& getter : getters) {
    ComPtr<IUnknown> part;
    ASSERT_EQ(getter.get(driver_.Get(), part.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(part.Get(), Raw(driver_.Get(), *getter.iid));
  }
  // A part handed out before Initialize works as its members allow.
  ComPtr<IIviScopeTriggerEdge> edge;
  ASSERT_EQ(Face<IIviScopeTrigger>()->get_Edge(edge.ReleaseAndGetAddressOf()), S_OK);
  LONG slope = -3;
  EXPECT_EQ(edge->get_Slope(&slope), com_test::kNotInitialized);
  EXPECT_EQ(slope, -3);
}

TEST_F(ComTest, TheObjectHasNoEventSource) {
  const auto info = Face<IProvideClassInfo2>();
  for (const DWORD kind : {DWORD{1}, DWORD{0}, DWORD{2}}) {
    GUID guid = IID_IIviDriver;
    EXPECT_EQ(info->GetGUID(kind, &guid), kind == 1 ? E_FAIL : E_INVALIDARG);
    EXPECT_EQ(guid, GUID_NULL);
  }
  EXPECT_EQ(info->GetGUID(1, nullptr), E_POINTER);
}

// A type library with the driver's class, as a description file.
constexpr std::string_view kDriverLibrary = R"(typelib 1
library KeldarionLib {935F8855-3A76-42FA-BBD4-0D24CE9FE1BA} 1.2 lcid=0x409 syskind=win32 helpfile="Keldarion.chm"
import "stdole2.tlb" {00020430-0000-0000-C000-000000000046} 2.0
interface IKeldarionChannel {69664861-111B-4A7F-8F08-025B99D4CCDC} flags=oleautomation
coclass Keldarion {6FBDADB9-6EEF-44FA-8CAC-B67FC58DC3CD} flags=cancreate
  implements IKeldarionChannel default
)";

TEST_F(ComTest, ClassInformationComesFromTheRegisteredLibraryAndIsKept) {
  const auto provide = Face<IProvideClassInfo>();
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(provide->GetClassInfo(nullptr), E_POINTER);
  // Not registered yet: the loader's failure, and nothing kept.
  EXPECT_EQ(provide->GetClassInfo(info.ReleaseAndGetAddressOf()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(info);

  std::string folder = (std::filesystem::temp_directory_path() / "com-classinfo-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::filesystem::path file = std::filesystem::path(folder) / "Keldarion.tlb";
  std::ofstream(file) << kDriverLibrary;
  const std::u16string path = kd::AnsiToWide(file.string());
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadTypeLib(path.c_str(), library.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(RegisterTypeLib(library.Get(), path.c_str(), nullptr), S_OK);

  ASSERT_EQ(provide->GetClassInfo(info.ReleaseAndGetAddressOf()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, CLSID_Keldarion);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  info->ReleaseTypeAttr(attributes);

  // Kept for the process: the same information after the library is gone.
  ASSERT_EQ(UnRegisterTypeLib(LIBID_KeldarionLib, 1, 2, 0x409, SYS_WIN32), S_OK);
  ComPtr<ITypeInfo> again;
  EXPECT_EQ(Face<IProvideClassInfo2>()->GetClassInfo(again.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(again.Get(), info.Get());

  kd::DriverClassInfo().Release();
  info = nullptr;
  again = nullptr;
  library = nullptr;
  std::filesystem::remove_all(folder);
}

TEST_F(ComTest, NoPersonalityIsInstalled) {
  const BStr name(u"Anything");
  EXPECT_EQ(Face<IPersonalityHost>()->ActivatePersonality(name.Get()), E_KELDARION_PERSONALITY_NOT_INSTALLED);
  const com_test::PublishedError error = com_test::TakePublishedError();
  EXPECT_EQ(error.description, u"Keldarion: Personality is not installed.");
  EXPECT_EQ(error.helpContext, 3u);
  EXPECT_EQ(error.helpFile, u"Keldarion.chm");
  EXPECT_EQ(error.source, u"Keldarion.Keldarion.1");
}

TEST_F(ComTest, AFailedCreationLeavesNothingBehind) {
  StubLog::Get().Act(u"FinalConstruct", StubAction::Fail);
  ComPtr<IUnknown> object;
  EXPECT_EQ(com_test::MakeDriver(nullptr, &object), com_test::kStubFailure);
  EXPECT_FALSE(object);
  EXPECT_EQ(StubLog::Get().driversAlive.load(), 1);  // the fixture's own
  // A request for an interface the object lacks fails the creation too.
  StubLog::Get().Clear();
  void* face = &face;
  EXPECT_EQ(kd::com::CreateDriverObject<com_test::StubDriverObject>(nullptr, IID_IDispatch, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(StubLog::Get().driversAlive.load(), 1);
}

TEST_F(ComTest, AFailedInitializeKeepsNoChannelThatWouldKeepTheDriverAlive) {
  StubLog::Get().channelNames = {u"Channel2"};
  StubLog::Get().Act(u"Reset", StubAction::Fail);
  EXPECT_EQ(Initialize(u"Simulate=true", /*reset=*/true), KD_HR(0x8004705F));
  EXPECT_EQ(StubLog::Get().channelsAlive.load(), 0);
  driver_ = nullptr;
  EXPECT_EQ(StubLog::Get().driversAlive.load(), 0);
}

// ---- Aggregation ---------------------------------------------------------------------------

// An outer object that hands out only IIviDriver of its inner object.
class Outer final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return iid == IID_IIviDriver ? inner_->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --count_;
    if (count == 0) {
      inner_ = nullptr;
      delete this;
    }
    return count;
  }

  ComPtr<IUnknown> inner_;
  std::atomic<ULONG> count_{1};
};

TEST_F(ComTest, AnAggregatedObjectCountsOnItsOuterObjectAndGoesWithIt) {
  auto* const outer = new Outer();
  ASSERT_EQ(com_test::MakeDriver(outer, &outer->inner_), S_OK);
  // The inner unknown is its own identity.
  EXPECT_EQ(Raw(outer->inner_.Get(), IID_IUnknown), outer->inner_.Get());

  ComPtr<IIviDriver> root;
  ASSERT_EQ(outer->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(outer->count_.load(), 2u);
  // From any part, IUnknown is the outer object.
  EXPECT_EQ(Raw(root.Get(), IID_IUnknown), static_cast<IUnknown*>(outer));

  // The reset at Initialize goes through the object's own map, although
  // the outer object does not hand out IIviDriverUtility.
  const BStr resource(u"PXI0::5::INSTR");
  const BStr options(u"Simulate=true");
  EXPECT_EQ(root->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_TRUE, options.Get()), S_OK);
  ComPtr<IIviDriverUtility> utility;
  ASSERT_EQ(Query<IIviDriver>(root.Get())->get_Utility(utility.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(utility->ResetWithDefaults(), S_OK);
  EXPECT_EQ(root->Close(), S_OK);
  utility = nullptr;

  root = nullptr;
  EXPECT_EQ(StubLog::Get().driversAlive.load(), 2);
  outer->Release();
  EXPECT_EQ(StubLog::Get().driversAlive.load(), 1);
}

}  // namespace
