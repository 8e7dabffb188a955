// The IviConfigStore class through COM: activation from the registry, the
// object model over the sample store, lookups, and Deserialize's failures.
#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "configserver_fixture.h"
#include "platform/registry.h"
#include "sample_store.h"

namespace configserver_test {
namespace {

// The same 39-character braced form, as the class key under which the server registers.
std::u16string ClassKey() {
  char16_t text[39];
  StringFromGUID2(CLSID_IviConfigStore, text, 39);
  return u"CLSID\\" + std::u16string(text);
}

std::u16string RegistryText(const std::u16string& keyPath, const char16_t* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<none>";
  char16_t buffer[4096];
  // The size is in bytes, not characters: 4096 char16_t take 8192 bytes.
  DWORD size = sizeof buffer;
  const LONG status = RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // The text is read up to its first nul.
  return status == ERROR_SUCCESS ? std::u16string(buffer) : u"<none>";
}

TEST_F(ConfigStoreTest, RegistersItselfAndIsCreatedByClass) {
  const std::u16string serverKey = ClassKey() + u"\\InprocServer32";
  // The registered server path must be the canonical form of the built library's path.
  EXPECT_EQ(RegistryText(serverKey, nullptr),
            kd::AnsiToWide(std::filesystem::canonical(KD_IVICONFIG_SERVER_PATH).string()));
  // "Both" declares that the class can be created in either apartment model.
  EXPECT_EQ(RegistryText(serverKey, u"ThreadingModel"), u"Both");

  EXPECT_EQ(OleRun(store_.Get()), S_OK);
  ComPtr<ISupportErrorInfo> errorSupport;
  ASSERT_EQ(store_.As(&errorSupport), S_OK);
  // The store declares that its interface reports error info, so callers may ask for a description
  // after a failed call.
  EXPECT_EQ(errorSupport->InterfaceSupportsErrorInfo(IID_IIviConfigStore), S_OK);

  // Unregistered, the class is gone (a driver then has no store); twice is fine.
  EXPECT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  // The second call still succeeds, because keys already gone are accepted.
  EXPECT_EQ(CallServerExport("DllUnregisterServer"), S_OK);
  ComPtr<IIviConfigStore> another;
  EXPECT_EQ(CoCreateInstance(CLSID_IviConfigStore, nullptr, CLSCTX_INPROC_SERVER, IID_IIviConfigStore,
                             another.ReleaseAndGetVoidAddressOf()),
            REGDB_E_CLASSNOTREG);
  // The InprocServer32 key is gone along with the class.
  EXPECT_EQ(RegistryText(serverKey, nullptr), u"<none>");
}

TEST_F(ConfigStoreTest, ClassObjectRefusesOtherClassesAndAggregation) {
  // A non-null sentinel, so each failure below must also clear the output.
  void* object = reinterpret_cast<void*>(0x1);
  // Called with the export's own parameter types: a call through another
  // function type is undefined.
  const auto getClassObject = CallServerExport<REFCLSID, REFIID, LPVOID*>;
  // IID_IUnknown is passed as the class identifier, which is not the store's class.
  EXPECT_EQ(getClassObject("DllGetClassObject", IID_IUnknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_IviConfigStore, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.ReleaseAndGetVoidAddressOf()),
            S_OK);
  // Passing store_ as the outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(store_.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ConfigStoreTest, CanUnloadOnlyWithoutObjectsOrLocks) {
  const auto canUnload = [] { return CallServerExport("DllCanUnloadNow"); };
  // The fixture's store keeps the server from unloading.
  EXPECT_EQ(canUnload(), S_FALSE);
  ComPtr<IIviDriverSessionCollection> sessions;
  ASSERT_EQ(store_->get_DriverSessions(sessions.ReleaseAndGetAddressOf()), S_OK);
  store_.Reset();
  // A collection taken from the store still counts as a live object after the store itself is
  // released.
  EXPECT_EQ(canUnload(), S_FALSE);
  sessions.Reset();
  EXPECT_EQ(canUnload(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_IviConfigStore, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.ReleaseAndGetVoidAddressOf()),
            S_OK);
  // A lock keeps the server loaded even with no object alive.
  factory->LockServer(TRUE);
  EXPECT_EQ(canUnload(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ConfigStoreTest, NewStoreIsEmpty) {
  ComPtr<IIviDriverSessionCollection> sessions;
  ASSERT_EQ(store_->get_DriverSessions(sessions.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(CountOf(sessions.Get()), 0);
  // Indexes start at 1, so index 1 into an empty collection is a bad index rather than a missing
  // name.
  EXPECT_EQ(ItemResult(sessions.Get(), 1), E_IVICONFIG_BAD_INDEX);
  ComPtr<IIviDriverSession> session;
  const BStr name(u"MyScope");
  EXPECT_EQ(store_->GetDriverSession(name.Get(), session.ReleaseAndGetAddressOf()), E_IVICONFIG_NOT_FOUND);
}

TEST_F(ConfigStoreTest, CollectionsAnswerByIndexAndByName) {
  ASSERT_EQ(Load(kSampleStore), S_OK);
  ComPtr<IIviDriverSessionCollection> sessions;
  ASSERT_EQ(store_->get_DriverSessions(sessions.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(CountOf(sessions.Get()), 2);
  EXPECT_EQ(Name(ItemOf(sessions.Get(), 1).Get()), u"BenchScope");
  EXPECT_EQ(Name(ItemOf(sessions.Get(), 2).Get()), u"Spare");
  EXPECT_EQ(Name(ItemOf(sessions.Get(), u"Spare").Get()), u"Spare");

  // A 16-bit integer index is accepted as well, and 2 picks the second session.
  VARIANT shortIndex;
  VariantInit(&shortIndex);
  shortIndex.vt = VT_I2;
  shortIndex.iVal = 2;
  ComPtr<IIviDriverSession> bySmallNumber;
  ASSERT_EQ(sessions->get_Item(shortIndex, bySmallNumber.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Name(bySmallNumber.Get()), u"Spare");

  // Out-of-range numbers give E_IVICONFIG_BAD_INDEX and unknown names give E_IVICONFIG_NOT_FOUND;
  // names compare exactly, so "spare" misses "Spare".
  const struct {
    const char* what;
    Index index;
    HRESULT expected;
  } misses[] = {
      {"zero", 0, E_IVICONFIG_BAD_INDEX},
      {"past the end", 3, E_IVICONFIG_BAD_INDEX},
      {"negative", -1, E_IVICONFIG_BAD_INDEX},
      {"unknown name", u"Nope", E_IVICONFIG_NOT_FOUND},
      {"names compare exactly", u"spare", E_IVICONFIG_NOT_FOUND},
      {"empty name", u"", E_IVICONFIG_NOT_FOUND},
      {"a logical name is not a session's name", u"MyScope", E_IVICONFIG_NOT_FOUND},
  };
  for (const auto& miss : misses) EXPECT_EQ(ItemResult(sessions.Get(), miss.index), miss.expected) << miss.what;

  VARIANT real;
  VariantInit(&real);
  real.vt = VT_R8;
  real.dblVal = 1.0;
  ComPtr<IIviDriverSession> none;
  // A real-number index is refused with DISP_E_TYPEMISMATCH even when its value, 1.0, is whole.
  EXPECT_EQ(sessions->get_Item(real, none.ReleaseAndGetAddressOf()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(sessions->get_Item(Index(1), nullptr), E_POINTER);

  ComPtr<IIviSoftwareModuleCollection> modules;
  ASSERT_EQ(store_->get_SoftwareModules(modules.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Name(ItemOf(modules.Get(), u"Keldarion").Get()), u"Keldarion");
  // Module names compare with case too.
  EXPECT_EQ(ItemResult(modules.Get(), u"keldarion"), E_IVICONFIG_NOT_FOUND);

  ComPtr<IIviHardwareAssetCollection> assets;
  ASSERT_EQ(store_->get_HardwareAssets(assets.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Text(ItemOf(assets.Get(), u"Bench card").Get(), &IIviHardwareAsset::get_IOResourceDescriptor),
            u"PXI0::5::INSTR");

  ComPtr<IIviLogicalNameCollection> logicalNames;
  ASSERT_EQ(store_->get_LogicalNames(logicalNames.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IIviLogicalName> logicalName = ItemOf(logicalNames.Get(), 1);
  EXPECT_EQ(Name(logicalName.Get()), u"MyScope");
  ComPtr<IIviDriverSession> target;
  // The logical name leads to the session it names: MyScope to BenchScope.
  ASSERT_EQ(logicalName->get_Session(target.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Name(target.Get()), u"BenchScope");
}

// Logical names are looked up before sessions: "B" is both, and the logical name B maps to session
// A, so looking up "B" yields A.
TEST_F(ConfigStoreTest, GetDriverSessionTakesLogicalNamesFirst) {
  ASSERT_EQ(Load(R"(<IviConfigurationStore version="1">
      <DriverSessions><DriverSession name="A"/><DriverSession name="B"/></DriverSessions>
      <LogicalNames><LogicalName name="B" session="A"/><LogicalName name="L" session="B"/></LogicalNames>
    </IviConfigurationStore>)"),
            S_OK);
  EXPECT_EQ(Name(Session(u"A").Get()), u"A");
  EXPECT_EQ(Name(Session(u"B").Get()), u"A");
  EXPECT_EQ(Name(Session(u"L").Get()), u"B");

  ComPtr<IIviDriverSession> session;
  const BStr unknown(u"l");
  EXPECT_EQ(store_->GetDriverSession(unknown.Get(), session.ReleaseAndGetAddressOf()), E_IVICONFIG_NOT_FOUND);
  EXPECT_EQ(session.Get(), nullptr);
  // The error description quotes the name asked for.
  EXPECT_EQ(ErrorDescription(), u"No logical name or driver session is named \"l\".");
  // A null name counts as a missing name, not as a bad pointer.
  EXPECT_EQ(store_->GetDriverSession(nullptr, session.ReleaseAndGetAddressOf()), E_IVICONFIG_NOT_FOUND);
}

TEST_F(ConfigStoreTest, DriverSessionAnswersEveryRole) {
  ASSERT_EQ(Load(kSampleStore), S_OK);
  const ComPtr<IIviDriverSession> session = Session(u"MyScope");
  ASSERT_TRUE(session);
  const struct {
    const char* what;
    // Each getter is reached through a member pointer, so the loop checks one flag on both
    // sessions.
    HRESULT (STDMETHODCALLTYPE IIviDriverSession::*getter)(VARIANT_BOOL*);
    VARIANT_BOOL bench;
    VARIANT_BOOL spare;
  } flags[] = {
      {"Cache", &IIviDriverSession::get_Cache, VARIANT_FALSE, VARIANT_TRUE},
      {"InterchangeCheck", &IIviDriverSession::get_InterchangeCheck, VARIANT_TRUE, VARIANT_FALSE},
      {"QueryInstrStatus", &IIviDriverSession::get_QueryInstrStatus, VARIANT_TRUE, VARIANT_FALSE},
      {"RangeCheck", &IIviDriverSession::get_RangeCheck, VARIANT_FALSE, VARIANT_TRUE},
      {"RecordCoercions", &IIviDriverSession::get_RecordCoercions, VARIANT_TRUE, VARIANT_FALSE},
      {"Simulate", &IIviDriverSession::get_Simulate, VARIANT_TRUE, VARIANT_FALSE},
  };
  const ComPtr<IIviDriverSession> spare = Session(u"Spare");
  for (const auto& flag : flags) {
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a getter that wrote nothing would be caught.
    VARIANT_BOOL value = 7;
    EXPECT_EQ((session.Get()->*flag.getter)(&value), S_OK);
    EXPECT_EQ(value, flag.bench) << flag.what;
    EXPECT_EQ((spare.Get()->*flag.getter)(&value), S_OK);
    EXPECT_EQ(value, flag.spare) << flag.what;
    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ((session.Get()->*flag.getter)(nullptr), E_POINTER) << flag.what;
  }
  EXPECT_EQ(Text(session.Get(), &IIviDriverSession::get_DriverSetup), u"Model=Rx5.21xx Series; Trace=false");
  EXPECT_EQ(Text(spare.Get(), &IIviDriverSession::get_DriverSetup), u"");

  ComPtr<IIviHardwareAsset> asset;
  ASSERT_EQ(session->get_HardwareAsset(asset.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Name(asset.Get()), u"Bench card");
  EXPECT_EQ(Text(asset.Get(), &IIviHardwareAsset::get_IOResourceDescriptor), u"PXI0::5::INSTR");
  ComPtr<IIviSoftwareModule> module;
  ASSERT_EQ(session->get_SoftwareModule(module.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Name(module.Get()), u"Keldarion");

  // A session without them answers S_OK with nothing.
  ASSERT_EQ(spare->get_HardwareAsset(asset.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(asset.Get(), nullptr);
  ASSERT_EQ(spare->get_SoftwareModule(module.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(module.Get(), nullptr);
}

TEST_F(ConfigStoreTest, VirtualNamesWithRanges) {
  ASSERT_EQ(Load(kSampleStore), S_OK);
  ComPtr<IIviVirtualNameCollection> names;
  ASSERT_EQ(Session(u"BenchScope")->get_VirtualNames(names.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(CountOf(names.Get()), 2);
  const ComPtr<IIviVirtualName> ch = ItemOf(names.Get(), 1);
  EXPECT_EQ(Name(ch.Get()), u"Ch");
  EXPECT_EQ(Text(ch.Get(), &IIviVirtualName::get_MapTo), u"Channel");
  ComPtr<IIviVirtualRangeCollection> ranges;
  ASSERT_EQ(ch->get_VirtualRanges(ranges.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(CountOf(ranges.Get()), 2);
  const struct {
    LONG min, max, start;
  } expected[] = {{1, 2, 3}, {7, 7, 1}};
  for (LONG i = 1; i <= 2; ++i) {
    const ComPtr<IIviVirtualRange> range = ItemOf(ranges.Get(), i);
    LONG min = 0, max = 0, start = 0;
    ASSERT_EQ(range->get_Min(&min), S_OK);
    ASSERT_EQ(range->get_Max(&max), S_OK);
    ASSERT_EQ(range->get_StartingPhysicalIndex(&start), S_OK);
    EXPECT_EQ(min, expected[i - 1].min);
    EXPECT_EQ(max, expected[i - 1].max);
    EXPECT_EQ(start, expected[i - 1].start);
  }
  // Ranges cannot be looked up by text: "1" is a missing name, not index 1.
  EXPECT_EQ(ItemResult(ranges.Get(), u"1"), E_IVICONFIG_NOT_FOUND);

  const ComPtr<IIviVirtualName> input = ItemOf(names.Get(), u"Input");
  EXPECT_EQ(Text(input.Get(), &IIviVirtualName::get_MapTo), u"Channel1");
  ASSERT_EQ(input->get_VirtualRanges(ranges.ReleaseAndGetAddressOf()), S_OK);
  // A virtual name without ranges gives an empty collection rather than a failure.
  EXPECT_EQ(CountOf(ranges.Get()), 0);
}

TEST_F(ConfigStoreTest, DataComponentsAnswerThroughTheirTypedFaces) {
  ASSERT_EQ(Load(kSampleStore), S_OK);
  ComPtr<IIviSoftwareModuleCollection> modules;
  ASSERT_EQ(store_->get_SoftwareModules(modules.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IIviDataComponentCollection> components;
  ASSERT_EQ(ItemOf(modules.Get(), u"Keldarion")->get_DataComponents(components.ReleaseAndGetAddressOf()), S_OK);
  const ComPtr<IIviDataComponent> settings = ItemOf(components.Get(), u"Configurable Initial Settings");
  EXPECT_EQ(Text(settings.Get(), &IIviDataComponent::get_Type), u"Structure");
  ComPtr<IIviStructure> structure;
  ASSERT_EQ(settings.As(&structure), S_OK);
  ComPtr<IIviDataComponentCollection> children;
  ASSERT_EQ(structure->get_DataComponents(children.ReleaseAndGetAddressOf()), S_OK);
  // The four children: Model, Averages, a real at index 3, and Fast Start.
  ASSERT_EQ(CountOf(children.Get()), 4);

  const ComPtr<IIviDataComponent> model = ItemOf(children.Get(), 1);
  EXPECT_EQ(Name(model.Get()), u"Model");
  EXPECT_EQ(Text(model.Get(), &IIviDataComponent::get_Type), u"String");
  ComPtr<IIviString> text;
  ASSERT_EQ(model.As(&text), S_OK);
  EXPECT_EQ(Text(text.Get(), &IIviString::get_Value), u"Rx5.21xx Series");

  ComPtr<IIviInteger> integer;
  ASSERT_EQ(ItemOf(children.Get(), u"Averages").As(&integer), S_OK);
  LONG integerValue = 0;
  ASSERT_EQ(integer->get_Value(&integerValue), S_OK);
  EXPECT_EQ(integerValue, -16);
  EXPECT_EQ(Text(integer.Get(), &IIviDataComponent::get_Type), u"Integer");

  ComPtr<IIviReal> real;
  ASSERT_EQ(ItemOf(children.Get(), 3).As(&real), S_OK);
  double realValue = 0;
  ASSERT_EQ(real->get_Value(&realValue), S_OK);
  EXPECT_DOUBLE_EQ(realValue, 2.5e-3);

  ComPtr<IIviBoolean> boolean;
  ASSERT_EQ(ItemOf(children.Get(), u"Fast Start").As(&boolean), S_OK);
  VARIANT_BOOL booleanValue = 0;
  ASSERT_EQ(boolean->get_Value(&booleanValue), S_OK);
  EXPECT_EQ(booleanValue, VARIANT_TRUE);

  // Only the face that the type names is there; each leads back to the component.
  ComPtr<IIviReal> wrongFace;
  // A String component refuses the real face and clears the output.
  EXPECT_EQ(model.As(&wrongFace), E_NOINTERFACE);
  EXPECT_EQ(wrongFace.Get(), nullptr);
  ComPtr<IIviDataComponent> back;
  ASSERT_EQ(boolean.As(&back), S_OK);
  EXPECT_EQ(Name(back.Get()), u"Fast Start");
}

TEST_F(ConfigStoreTest, SessionDataComponentsNestAndReferenceApis) {
  ASSERT_EQ(Load(kSampleStore), S_OK);
  ComPtr<IIviDataComponentCollection> components;
  ASSERT_EQ(Session(u"BenchScope")->get_DataComponents(components.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IIviStructure> settings;
  ASSERT_EQ(ItemOf(components.Get(), 1).As(&settings), S_OK);
  ComPtr<IIviDataComponentCollection> children;
  ASSERT_EQ(settings->get_DataComponents(children.ReleaseAndGetAddressOf()), S_OK);

  ComPtr<IIviStructure> display;
  ASSERT_EQ(ItemOf(children.Get(), u"Display").As(&display), S_OK);
  ComPtr<IIviDataComponentCollection> displayChildren;
  ASSERT_EQ(display->get_DataComponents(displayChildren.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IIviString> title;
  ASSERT_EQ(ItemOf(displayChildren.Get(), u"Title").As(&title), S_OK);
  // Leading and trailing spaces and the escaped characters come back as they are.
  EXPECT_EQ(Text(title.Get(), &IIviString::get_Value), u" Bench & \"field\" ");

  const ComPtr<IIviDataComponent> api = ItemOf(children.Get(), u"Scope API");
  EXPECT_EQ(Text(api.Get(), &IIviDataComponent::get_Type), u"APIReference");
  // An APIReference component exposes none of the typed faces; the sentinel proves each refusal
  // clears the output.
  for (const IID* face : {&IID_IIviBoolean, &IID_IIviInteger, &IID_IIviReal, &IID_IIviString, &IID_IIviStructure}) {
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(api->QueryInterface(*face, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
}

TEST_F(ConfigStoreTest, PhysicalNamesCarryTheirRepeatedCapability) {
  ASSERT_EQ(Load(kSampleStore), S_OK);
  ComPtr<IIviSoftwareModuleCollection> modules;
  ASSERT_EQ(store_->get_SoftwareModules(modules.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IIviPhysicalNameCollection> physicalNames;
  ASSERT_EQ(ItemOf(modules.Get(), 1)->get_PhysicalNames(physicalNames.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(CountOf(physicalNames.Get()), 3);
  // Looked up by its full name; its repeated-capability name reads "Channel".
  const ComPtr<IIviPhysicalName> qualified = ItemOf(physicalNames.Get(), u"Channel!!Channel2");
  EXPECT_EQ(Text(qualified.Get(), &IIviPhysicalName::get_RCName), u"Channel");
  // The third physical name has no repeated capability and gives an empty string.
  EXPECT_EQ(Text(ItemOf(physicalNames.Get(), 3).Get(), &IIviPhysicalName::get_RCName), u"");
}

TEST_F(ConfigStoreTest, HostileTextRoundTrips) {
  // Entity references, a numeric character reference, CDATA and multi-byte UTF-8 must all reach
  // the caller decoded.
  ASSERT_EQ(Load("<IviConfigurationStore version=\"1\"><DriverSessions>"
                 "<DriverSession name=\"&lt;x&gt; &amp;&quot;&#10;\xF0\x9F\x98\x80\">"
                 "<DriverSetup><![CDATA[<a>&b;]]>\t\xE4\xB8\xAD </DriverSetup>"
                 "</DriverSession></DriverSessions></IviConfigurationStore>"),
            S_OK);
  const ComPtr<IIviDriverSession> session = Session(u"<x> &\"\n\U0001F600");
  ASSERT_TRUE(session);
  EXPECT_EQ(Name(session.Get()), u"<x> &\"\n\U0001F600");
  EXPECT_EQ(Text(session.Get(), &IIviDriverSession::get_DriverSetup), u"<a>&b;\t\u4E2D ");
}

TEST_F(ConfigStoreTest, DeserializeFailuresNameTheFileAndKeepTheContent) {
  ASSERT_EQ(Load(kSampleStore), S_OK);
  const std::string badRange = folder_.Write(
      "bad.xml", "<IviConfigurationStore version=\"1\">\n<DriverSessions>\n<DriverSession name=\"S\"><VirtualNames>\n"
                 "<VirtualName name=\"V\" mapTo=\"P\"><VirtualRange min=\"5\" max=\"2\" startingPhysicalIndex=\"0\"/>"
                 "</VirtualName></VirtualNames></DriverSession></DriverSessions></IviConfigurationStore>");
  const std::string missing = (folder_.path() / "missing.xml").string();
  const std::string empty = folder_.Write("empty.xml", "");
  const std::string lineEnd = folder_.Write("line-end.xml", "\n");
  const std::string unreadable = folder_.Write("unreadable.xml", kSampleStore);
  // Mode 0 makes the file unreadable to anyone but root.
  chmod(unreadable.c_str(), 0);
  const bool isRoot = geteuid() == 0;  // root reads the file anyway

  const struct {
    const char* what;
    std::string path;
    HRESULT expected;
    std::string description;
  } cases[] = {
      {"bad range", badRange, E_IVICONFIG_INVALID_FILE,
       badRange + ":4: not a valid configuration store file: virtual range min 5 is greater than max 2"},
      {"bad XML", folder_.Write("broken.xml", "<IviConfigurationStore version=\"1\">\n<"), E_IVICONFIG_INVALID_FILE,
       ":2: not a valid configuration store file: "},
      {"empty", empty, E_IVICONFIG_INVALID_FILE, empty + ": not a valid configuration store file: the file is empty"},
      {"a line end", lineEnd, E_IVICONFIG_INVALID_FILE,
       lineEnd + ": not a valid configuration store file: no root element"},
      {"missing file", missing, E_IVICONFIG_FILE_NOT_FOUND,
       missing + ": cannot open the configuration store file (No such file or directory)"},
      {"missing folder", missing + "/store.xml", E_IVICONFIG_FILE_NOT_FOUND, "cannot open"},
      {"a folder", folder_.path().string(), E_IVICONFIG_CANNOT_READ_FILE,
       folder_.path().string() + ": the configuration store is not a regular file"},
      {"unreadable", unreadable, isRoot ? S_OK : E_IVICONFIG_CANNOT_READ_FILE, isRoot ? "" : "Permission denied"},
      {"no location", "", E_IVICONFIG_FILE_NOT_FOUND, "no configuration store location was given"},
  };
  for (const auto& c : cases) {
    // Clears the error info so a description left by the previous case cannot satisfy the check.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(Deserialize(c.path), c.expected) << c.what;
    const std::string description = kd::WideToAnsi(ErrorDescription());
    // The expected text only has to occur somewhere in the description, so partial texts like
    // "cannot open" suffice.
    EXPECT_NE(description.find(c.description), std::string::npos) << c.what << ": " << description;
    if (FAILED(c.expected)) {
      // A failed Deserialize leaves the content loaded before in place.
      EXPECT_TRUE(Session(u"MyScope")) << c.what << ": the content must stay";
    }
  }

  // Text before the nul names badRange, which exists and would fail as an invalid file, so the
  // E_IVICONFIG_FILE_NOT_FOUND below shows the whole string, nul included, is used as the
  // location.
  const std::u16string withNul = kd::AnsiToWide(badRange) + u'\0' + u"x";
  const BStr location(withNul);
  EXPECT_EQ(store_->Deserialize(location.Get()), E_IVICONFIG_FILE_NOT_FOUND);
  // A null location counts as not found.
  EXPECT_EQ(store_->Deserialize(nullptr), E_IVICONFIG_FILE_NOT_FOUND);
}

TEST_F(ConfigStoreTest, ObjectsKeepTheContentTheyCameFrom) {
  ASSERT_EQ(Load(kSampleStore), S_OK);
  const ComPtr<IIviDriverSession> session = Session(u"MyScope");
  ComPtr<IIviDataComponentCollection> components;
  ASSERT_EQ(session->get_DataComponents(components.ReleaseAndGetAddressOf()), S_OK);

  ASSERT_EQ(Load("<IviConfigurationStore version=\"1\"/>", "empty.xml"), S_OK);
  ComPtr<IIviDriverSession> gone;
  const BStr name(u"MyScope");
  EXPECT_EQ(store_->GetDriverSession(name.Get(), gone.ReleaseAndGetAddressOf()), E_IVICONFIG_NOT_FOUND);
  store_.Reset();

  // Objects taken before the reload keep the content they came from, even after the store is
  // released.
  EXPECT_EQ(Name(session.Get()), u"BenchScope");
  EXPECT_EQ(CountOf(components.Get()), 1);
  EXPECT_EQ(Name(ItemOf(components.Get(), 1).Get()), u"Configurable Initial Settings");
}

TEST_F(ConfigStoreTest, LocationsComeFromTheEnvironment) {
  // Reads one of the store's BSTR properties through a member pointer.
  const auto location = [&](HRESULT (STDMETHODCALLTYPE IIviConfigStore::*getter)(BSTR*)) {
    return Text(store_.Get(), getter);
  };
  const auto processLocation = [&] { return location(&IIviConfigStore::get_ProcessDefaultLocation); };
  const auto masterLocation = [&] { return location(&IIviConfigStore::get_MasterLocation); };

  // Unset and empty both give an empty process location.
  unsetenv("IVI_CONFIG_STORE");
  EXPECT_EQ(processLocation(), u"");
  setenv("IVI_CONFIG_STORE", "/srv/stores/bench \xC3\xA9.xml", 1);
  EXPECT_EQ(processLocation(), u"/srv/stores/bench \u00E9.xml");
  setenv("IVI_CONFIG_STORE", "", 1);
  EXPECT_EQ(processLocation(), u"");
  unsetenv("IVI_CONFIG_STORE");

  // The originals are saved so the end of the test can restore them; a variable unset at the start
  // stays unset.
  const char* savedHome = getenv("HOME");
  const std::string home = savedHome ? savedHome : "";
  const char* savedData = getenv("XDG_DATA_HOME");
  const std::string dataHome = savedData ? savedData : "";

  setenv("HOME", "/home/ana", 1);
  setenv("XDG_DATA_HOME", "/data/ana", 1);
  EXPECT_EQ(masterLocation(), u"/data/ana/keldarion/IviConfigurationStore.xml");
  // A relative XDG_DATA_HOME is ignored and the location falls back to HOME/.local/share.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(masterLocation(), u"/home/ana/.local/share/keldarion/IviConfigurationStore.xml");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(masterLocation(), u"/home/ana/.local/share/keldarion/IviConfigurationStore.xml");
  unsetenv("HOME");
  // With neither variable set there is no master location.
  EXPECT_EQ(masterLocation(), u"");

  if (savedHome) setenv("HOME", home.c_str(), 1);
  if (savedData) setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
}

TEST_F(ConfigStoreTest, ProcessLocationLoadsLikeAnyOther) {
  const std::string path = folder_.Write("process.xml", kSampleStore);
  setenv("IVI_CONFIG_STORE", path.c_str(), 1);
  BStr location;
  ASSERT_EQ(store_->get_ProcessDefaultLocation(location.ReleaseAndGetAddressOf()), S_OK);
  // Unset before loading, so Deserialize works only from the string it was given.
  unsetenv("IVI_CONFIG_STORE");
  ASSERT_EQ(store_->Deserialize(location.Get()), S_OK);
  EXPECT_EQ(Name(Session(u"MyScope").Get()), u"BenchScope");
}

}  // namespace
}  // namespace configserver_test
