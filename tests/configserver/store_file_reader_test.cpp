// The store file reader on its own: the content it builds, and the files it
// refuses with the line and reason.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "sample_store.h"
#include "store_file_reader.h"

namespace kd::iviconfig {
namespace {

using configserver_test::kSampleStore;

// Parses text that must be accepted. On a refusal, the current test fails with the fault's line
// and message and an empty Store comes back, so the caller's size assertions stop the test instead
// of indexing empty lists.
Store Parse(std::string_view text) {
  std::variant<Store, StoreFileFault> result = ParseStoreText(text);
  if (const auto* fault = std::get_if<StoreFileFault>(&result)) {
    ADD_FAILURE() << "refused at line " << fault->line << ": " << fault->message;
    return {};
  }
  // result is local, so the Store is moved out of the variant rather than copied.
  return std::move(std::get<Store>(result));
}

std::string Wrap(std::string_view inner) {
  return "<IviConfigurationStore version=\"1\">" + std::string(inner) + "</IviConfigurationStore>";
}

// Builds one session "S" holding the given virtual names; the range cases below use it.
std::string SessionWithVirtualNames(std::string_view names) {
  return Wrap("<DriverSessions><DriverSession name=\"S\"><VirtualNames>" + std::string(names) +
              "</VirtualNames></DriverSession></DriverSessions>");
}

// A count of zero or less gives an empty string.
std::string Repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(StoreFileReader, ReadsTheSampleStore) {
  const Store store = Parse(kSampleStore);

  ASSERT_EQ(store.softwareModules.size(), 1u);
  const SoftwareModule& module = store.softwareModules[0];
  EXPECT_EQ(module.name, u"Keldarion");
  ASSERT_EQ(module.physicalNames.size(), 3u);
  // The "!!" stays inside the name; the reader does not split physical names.
  EXPECT_EQ(module.physicalNames[1].name, u"Channel!!Channel2");
  EXPECT_EQ(module.physicalNames[1].rcName, u"Channel");
  // A missing rcName reads as an empty string.
  EXPECT_EQ(module.physicalNames[2].rcName, u"");
  ASSERT_EQ(module.dataComponents.size(), 1u);
  const DataComponent& settings = module.dataComponents[0];
  EXPECT_EQ(settings.type, DataComponentType::Structure);
  // A Structure keeps its children in file order, which is why the indexes 0 to 3 follow the
  // sample's element order.
  ASSERT_EQ(settings.components.size(), 4u);
  EXPECT_EQ(settings.components[0].type, DataComponentType::String);
  EXPECT_EQ(settings.components[0].stringValue, u"Rx5.21xx Series");
  EXPECT_EQ(settings.components[1].integerValue, -16);
  EXPECT_DOUBLE_EQ(settings.components[2].realValue, 2.5e-3);
  // The module writes this boolean as "1", which reads as true.
  EXPECT_TRUE(settings.components[3].booleanValue);

  ASSERT_EQ(store.driverSessions.size(), 2u);
  const DriverSession& bench = store.driverSessions[0];
  // References are resolved to positions in the store's lists: Keldarion and Bench card are each
  // the first entry of their list.
  EXPECT_EQ(bench.softwareModule, 0u);
  EXPECT_EQ(bench.hardwareAsset, 0u);
  EXPECT_EQ(store.hardwareAssets[0].ioResourceDescriptor, u"PXI0::5::INSTR");
  EXPECT_FALSE(bench.cache);
  EXPECT_TRUE(bench.interchangeCheck);
  EXPECT_TRUE(bench.simulate);
  EXPECT_EQ(bench.driverSetup, u"Model=Rx5.21xx Series; Trace=false");
  ASSERT_EQ(bench.virtualNames.size(), 2u);
  ASSERT_EQ(bench.virtualNames[0].ranges.size(), 2u);
  // The first range of Ch keeps startingPhysicalIndex "3" as given.
  EXPECT_EQ(bench.virtualNames[0].ranges[0].startingPhysicalIndex, 3);
  EXPECT_TRUE(bench.virtualNames[1].ranges.empty());
  // Display is the second child of the session's settings structure, after Fast Start.
  const DataComponent& display = bench.dataComponents[0].components[1];
  EXPECT_EQ(display.type, DataComponentType::Structure);
  // The text keeps its leading and trailing spaces, &amp; decodes to &, and the literal quotes are
  // kept.
  EXPECT_EQ(display.components[0].stringValue, u" Bench & \"field\" ");
  EXPECT_EQ(bench.dataComponents[0].components[2].type, DataComponentType::ApiReference);

  // A session that gives nothing has a new driver's flags and no references.
  const DriverSession& spare = store.driverSessions[1];
  // Without softwareModule or hardwareAsset attributes, both references test false.
  EXPECT_FALSE(spare.softwareModule);
  EXPECT_FALSE(spare.hardwareAsset);
  // The defaults are cache and rangeCheck true, with the other four flags false.
  EXPECT_TRUE(spare.cache);
  EXPECT_TRUE(spare.rangeCheck);
  EXPECT_FALSE(spare.interchangeCheck || spare.queryInstrStatus || spare.recordCoercions || spare.simulate);

  // The logical name comes before its session in the file.
  ASSERT_EQ(store.logicalNames.size(), 1u);
  // Index 0 is BenchScope, so a logical name can only be resolved after every session in the file
  // has been read.
  EXPECT_EQ(store.logicalNames[0].session, 0u);
}

// Character references, predefined entities, CDATA sections, non-ASCII text and raw control
// characters must all come through as the decoded characters, with no trimming.
TEST(StoreFileReader, KeepsHostileTextExactly) {
  const Store store = Parse(Wrap(
      "<SoftwareModules>"
      "<SoftwareModule name=\"&lt;m&gt; &amp; &quot;q&quot; &apos;a&apos;&#10;&#9;end\">"
      "<PhysicalNames><PhysicalName name=\"\xF0\x9F\x98\x80 \xE4\xB8\xAD\" rcName=\"]]&gt;\"/></PhysicalNames>"
      "<DataComponents>"
      "<String name=\"s\">\r\n  two\tlines &lt;b&gt;&#x1F600; <![CDATA[<raw> & ]]]]><![CDATA[>]]>  </String>"
      "<String name=\"empty\"/>"
      "</DataComponents></SoftwareModule></SoftwareModules>"
      "<DriverSessions><DriverSession name=\"S\"><DriverSetup>  A=1;\n B = \"x\" </DriverSetup>"
      "</DriverSession></DriverSessions>"));
  ASSERT_EQ(store.softwareModules.size(), 1u);
  const SoftwareModule& module = store.softwareModules[0];
  // &#10; and &#9; in an attribute become a newline and a tab, because XML attribute normalization
  // only replaces literal white space, not character references.
  EXPECT_EQ(module.name, u"<m> & \"q\" 'a'\n\tend");
  EXPECT_EQ(module.physicalNames[0].name, u"\U0001F600 \u4E2D");
  // The sequence "]]>" is allowed in an attribute once its ">" is escaped.
  EXPECT_EQ(module.physicalNames[0].rcName, u"]]>");
  // XML turns CR LF into LF; everything else is kept.
  EXPECT_EQ(module.dataComponents[0].stringValue, u"\n  two\tlines <b>\U0001F600 <raw> & ]]>  ");
  // An empty String element reads as an empty string, while an empty Integer is refused (see
  // "empty integer").
  EXPECT_EQ(module.dataComponents[1].stringValue, u"");
  // DriverSetup is kept exactly as written, including its outer spaces and inner newline.
  EXPECT_EQ(store.driverSessions[0].driverSetup, u"  A=1;\n B = \"x\" ");
}

// The file starts with a UTF-8 byte order mark and a declaration naming ISO-8859-1. The bytes are
// still decoded as UTF-8, so the two-byte sequence reads as the single character expected below.
TEST(StoreFileReader, ReadsUtf8WhateverTheDeclarationSays) {
  const Store store = Parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                            Wrap("<HardwareAssets><HardwareAsset name=\"caf\xC3\xA9\"/></HardwareAssets>"));
  ASSERT_EQ(store.hardwareAssets.size(), 1u);
  EXPECT_EQ(store.hardwareAssets[0].name, u"caf\u00E9");
}

// Each value here sits exactly on a limit that the refusal cases go one past. Names may be 1024
// characters (1025 is refused). The range -65535..0 holds 65536 names, the most allowed.
// 2147418112 + 65535 = 2147483647, so its last physical index is exactly INT32_MAX.
TEST(StoreFileReader, AcceptsValuesAtTheirLimits) {
  const std::string longName(1024, 'n');
  const Store store = Parse(Wrap(
      "<HardwareAssets><HardwareAsset name=\"" + longName + "\"/></HardwareAssets>"
      "<DriverSessions><DriverSession name=\"S\"><VirtualNames>"
      "<VirtualName name=\"A\" mapTo=\"P\"><VirtualRange min=\"-65535\" max=\"0\" startingPhysicalIndex=\"2147418112\"/></VirtualName>"
      "</VirtualNames><DataComponents>"
      "<Integer name=\"min\"> -2147483648 </Integer><Integer name=\"max\">+2147483647</Integer>"
      "<Real name=\"r\">+1E308</Real><Boolean name=\"b\">\n false </Boolean>"
      "</DataComponents></DriverSession></DriverSessions>"));
  ASSERT_EQ(store.hardwareAssets.size(), 1u);
  EXPECT_EQ(store.hardwareAssets[0].name.size(), 1024u);
  ASSERT_EQ(store.driverSessions.size(), 1u);
  const std::vector<DataComponent>& components = store.driverSessions[0].dataComponents;
  // Surrounding spaces and a leading plus sign are accepted around integers.
  EXPECT_EQ(components[0].integerValue, INT32_MIN);
  EXPECT_EQ(components[1].integerValue, INT32_MAX);
  EXPECT_DOUBLE_EQ(components[2].realValue, 1e308);
  // Newlines and spaces around "false" are ignored for booleans, but the word itself must match
  // (see "bad boolean value").
  EXPECT_FALSE(components[3].booleanValue);
}

// One file the reader must refuse, with a description that is printed on failure.
struct RefusedCase {
  const char* what;
  std::string text;
  // Lines count from 1 and advance with each newline in text.
  int line;  // 0: any line
  // A substring of the fault message; an empty one matches any message.
  const char* message;
};

class StoreFileRefusal : public ::testing::TestWithParam<RefusedCase> {};

// The text must be refused, and the fault must contain the expected substring and, unless line is
// 0, name the expected line.
TEST_P(StoreFileRefusal, NamesTheLineAndReason) {
  const RefusedCase& c = GetParam();
  std::variant<Store, StoreFileFault> result = ParseStoreText(c.text);
  ASSERT_TRUE(std::holds_alternative<StoreFileFault>(result)) << c.what;
  const StoreFileFault& fault = std::get<StoreFileFault>(result);
  // find("") returns 0, so an empty message never fails this check.
  EXPECT_NE(fault.message.find(c.message), std::string::npos) << c.what << ": " << fault.message;
  if (c.line != 0) {
    EXPECT_EQ(fault.line, c.line) << c.what << ": " << fault.message;
  }
}

// Worked limits: "range too wide" spans 0..65536, which is 65537 names. The LONG-wide range must
// be refused without overflowing the count. In "physical index overflow", the second name would
// need 2147483648. Two ranges of 40000 each pass alone, but 80000 names exceed the session's
// 65536. "Too deep" nests the root, three containers and 30 Structures, which is 34 levels. "Over
// 8 MiB" is 8388609 bytes. The UTF-16 and UTF-32 texts are given an explicit length so their zero
// bytes are kept.
const RefusedCase kRefusedCases[] = {
    {"not XML", "no markup", 1, "Document is empty"},
    {"unclosed", "<IviConfigurationStore version=\"1\">\n<DriverSessions>\n", 0, ""},
    {"empty", "", 0, "the file is empty"},
    // Nothing but white space, comments or the declaration: no element.
    {"white space", " \n\t\n", 0, "no root element"},
    {"a comment", "<!-- no store yet -->\n", 0, "no root element"},
    {"the declaration", "<?xml version=\"1.0\"?>\n", 0, "no root element"},
    {"wrong root", "<Store version=\"1\"/>", 1, "the root element is <Store>"},
    {"no version", "<IviConfigurationStore/>", 1, "has no attribute \"version\""},
    {"other version", "<IviConfigurationStore version=\"2\"/>", 1, "unsupported format version \"2\""},
    {"unknown section", "<IviConfigurationStore version=\"1\">\n\n<Extras/></IviConfigurationStore>", 3,
     "unknown element <Extras> in <IviConfigurationStore>"},
    {"unknown element in a session",
     Wrap("<DriverSessions>\n<DriverSession name=\"S\">\n<Flags/></DriverSession></DriverSessions>"), 3,
     "unknown element <Flags> in <DriverSession>"},
    {"unknown data component type",
     Wrap("<SoftwareModules><SoftwareModule name=\"M\"><DataComponents><Float name=\"f\">1</Float>"
          "</DataComponents></SoftwareModule></SoftwareModules>"),
     1, "unknown element <Float> in <DataComponents>"},
    {"unknown attribute", Wrap("<HardwareAssets><HardwareAsset name=\"A\" address=\"x\"/></HardwareAssets>"), 1,
     "unknown attribute \"address\" on <HardwareAsset>"},
    {"section twice", Wrap("<LogicalNames/><LogicalNames/>"), 1, "<LogicalNames> appears more than once"},
    {"text in a list", Wrap("<SoftwareModules>hello</SoftwareModules>"), 1,
     "text is not allowed in <SoftwareModules>"},
    {"element in a value",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DataComponents><String name=\"s\">a<b/></String>"
          "</DataComponents></DriverSession></DriverSessions>"),
     1, "unknown element <b> in <String>"},
    {"missing name", Wrap("<DriverSessions><DriverSession/></DriverSessions>"), 1,
     "<DriverSession> has no attribute \"name\""},
    {"empty name", Wrap("<DriverSessions><DriverSession name=\"\"/></DriverSessions>"), 1,
     "attribute \"name\" of <DriverSession> is empty"},
    {"name too long", Wrap("<DriverSessions><DriverSession name=\"" + std::string(1025, 'n') + "\"/></DriverSessions>"),
     1, "longer than 1024 characters"},
    {"string value too long",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DriverSetup>" + std::string(65537, 'x') +
          "</DriverSetup></DriverSession></DriverSessions>"),
     1, "longer than 65536 characters"},
    {"duplicate session", Wrap("<DriverSessions><DriverSession name=\"S\"/>\n<DriverSession name=\"S\"/></DriverSessions>"),
     2, "duplicate driver session name \"S\""},
    {"duplicate data component",
     Wrap("<SoftwareModules><SoftwareModule name=\"M\"><DataComponents><Structure name=\"s\">"
          "<Integer name=\"n\">1</Integer><Real name=\"n\">2</Real></Structure>"
          "</DataComponents></SoftwareModule></SoftwareModules>"),
     1, "duplicate name \"n\""},
    {"unknown software module", Wrap("<DriverSessions><DriverSession name=\"S\" softwareModule=\"Nope\"/></DriverSessions>"),
     1, "attribute \"softwareModule\" of <DriverSession> names nothing in the store: \"Nope\""},
    {"unknown hardware asset", Wrap("<DriverSessions><DriverSession name=\"S\" hardwareAsset=\"Nope\"/></DriverSessions>"),
     1, "names nothing in the store"},
    {"logical name without session", Wrap("<LogicalNames><LogicalName name=\"L\" session=\"Nope\"/></LogicalNames>"), 1,
     "logical name \"L\" refers to no driver session: \"Nope\""},
    {"bad session flag", Wrap("<DriverSessions><DriverSession name=\"S\" simulate=\"yes\"/></DriverSessions>"), 1,
     "attribute \"simulate\" of <DriverSession> is not a boolean"},
    {"bad boolean value",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DataComponents><Boolean name=\"b\">True</Boolean>"
          "</DataComponents></DriverSession></DriverSessions>"),
     1, "is not a boolean"},
    {"integer overflow",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DataComponents><Integer name=\"i\">2147483648</Integer>"
          "</DataComponents></DriverSession></DriverSessions>"),
     1, "is not a 32-bit integer"},
    {"integer with junk",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DataComponents><Integer name=\"i\">12 3</Integer>"
          "</DataComponents></DriverSession></DriverSessions>"),
     1, "is not a 32-bit integer"},
    {"empty integer",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DataComponents><Integer name=\"i\"/>"
          "</DataComponents></DriverSession></DriverSessions>"),
     1, "is not a 32-bit integer"},
    {"two signs",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DataComponents><Real name=\"r\">+-1</Real>"
          "</DataComponents></DriverSession></DriverSessions>"),
     1, "is not a real number"},
    {"bad real",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DataComponents><Real name=\"r\">1.2.3</Real>"
          "</DataComponents></DriverSession></DriverSessions>"),
     1, "is not a real number"},
    {"text in an API reference",
     Wrap("<DriverSessions><DriverSession name=\"S\"><DataComponents><APIReference name=\"a\">x</APIReference>"
          "</DataComponents></DriverSession></DriverSessions>"),
     1, "text is not allowed in <APIReference>"},
    {"range min above max",
     SessionWithVirtualNames("<VirtualName name=\"Ch\" mapTo=\"C\">\n<VirtualRange min=\"5\" max=\"2\" "
                             "startingPhysicalIndex=\"1\"/></VirtualName>"),
     2, "virtual range min 5 is greater than max 2"},
    {"range too wide",
     SessionWithVirtualNames("<VirtualName name=\"Ch\" mapTo=\"C\"><VirtualRange min=\"0\" max=\"65536\" "
                             "startingPhysicalIndex=\"0\"/></VirtualName>"),
     1, "virtual range 0..65536 has more than 65536 names"},
    {"range as wide as LONG",
     SessionWithVirtualNames("<VirtualName name=\"Ch\" mapTo=\"C\"><VirtualRange min=\"-2147483648\" "
                             "max=\"2147483647\" startingPhysicalIndex=\"0\"/></VirtualName>"),
     1, "has more than 65536 names"},
    {"physical index overflow",
     SessionWithVirtualNames("<VirtualName name=\"Ch\" mapTo=\"C\"><VirtualRange min=\"1\" max=\"2\" "
                             "startingPhysicalIndex=\"2147483647\"/></VirtualName>"),
     1, "pass 2147483647"},
    {"range bound missing",
     SessionWithVirtualNames("<VirtualName name=\"Ch\" mapTo=\"C\"><VirtualRange min=\"1\" max=\"2\"/></VirtualName>"),
     1, "<VirtualRange> has no attribute \"startingPhysicalIndex\""},
    {"range bound not a number",
     SessionWithVirtualNames("<VirtualName name=\"Ch\" mapTo=\"C\"><VirtualRange min=\"one\" max=\"2\" "
                             "startingPhysicalIndex=\"0\"/></VirtualName>"),
     1, "attribute \"min\" of <VirtualRange> is not a 32-bit integer: \"one\""},
    {"too many virtual names in a session",
     SessionWithVirtualNames(
         "<VirtualName name=\"A\" mapTo=\"C\"><VirtualRange min=\"1\" max=\"40000\" startingPhysicalIndex=\"1\"/></VirtualName>"
         "<VirtualName name=\"B\" mapTo=\"C\"><VirtualRange min=\"1\" max=\"40000\" startingPhysicalIndex=\"1\"/></VirtualName>"),
     1, "expand to more than 65536 names"},
    {"too many elements", Wrap("<LogicalNames>" + Repeat("<!-- c --><LogicalName/>", 100000) + "</LogicalNames>"), 0,
     "more than 100000 elements"},
    {"too deep",
     Wrap("<SoftwareModules><SoftwareModule name=\"M\"><DataComponents>" + Repeat("<Structure name=\"s\">", 30) +
          Repeat("</Structure>", 30) + "</DataComponents></SoftwareModule></SoftwareModules>"),
     1, "elements nested more than 32 deep"},
    {"document type", "<!DOCTYPE IviConfigurationStore>\n<IviConfigurationStore version=\"1\"/>", 0,
     "document type declarations are not allowed"},
    {"external entity in text",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE IviConfigurationStore [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
     "<IviConfigurationStore version=\"1\"><DriverSessions><DriverSession name=\"S\"><DriverSetup>&secret;"
     "</DriverSetup></DriverSession></DriverSessions></IviConfigurationStore>",
     0, "document type declarations are not allowed"},
    {"external DTD", "<!DOCTYPE r SYSTEM \"http://example.invalid/store.dtd\"><IviConfigurationStore version=\"1\"/>",
     0, "document type declarations are not allowed"},
    // libxml2 itself refuses these two while it reads the declarations, before
    // the reader sees the document type: any refusal will do.
    {"external entity in an attribute",
     "<!DOCTYPE r [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
     "<IviConfigurationStore version=\"1\"><DriverSessions><DriverSession name=\"&secret;\"/></DriverSessions>"
     "</IviConfigurationStore>",
     0, ""},
    {"entity expansion",
     "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><IviConfigurationStore version=\"1\">&c;</IviConfigurationStore>",
     0, ""},
    {"undeclared entity", Wrap("<DriverSessions><DriverSession name=\"&secret;\"/></DriverSessions>"), 1, "secret"},
    {"invalid UTF-8", Wrap("<DriverSessions><DriverSession name=\"\xC3\x28\"/></DriverSessions>"), 1, "UTF-8"},
    {"UTF-16", std::string("\xFF\xFE<\0I\0/\0>\0", 10), 1, "the text is not UTF-8"},
    {"UTF-32 without a mark", std::string("\0\0\0<\0\0\0I", 8), 1, "the text is not UTF-8"},
    {"over 8 MiB", std::string((8u << 20) + 1, ' '), 0, "larger than 8388608 bytes"},
};

// Each entry of kRefusedCases runs as one instance of NamesTheLineAndReason.
INSTANTIATE_TEST_SUITE_P(Cases, StoreFileRefusal, ::testing::ValuesIn(kRefusedCases));

}  // namespace
}  // namespace kd::iviconfig
