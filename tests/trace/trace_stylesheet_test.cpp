// The stylesheet reference: found through the IVI root folder in the
// registry and the module's company name, or named by TraceTransform.
#include <gtest/gtest.h>

#include <fstream>

#include "core/trace_file_name.h"
#include "support/trace_test_support.h"

namespace {

using kd::CTraceWriter;

class TraceStylesheet : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(apartment_.result(), S_OK); }

  // The IVI root is a folder inside the scratch folder. RegisterRoot stores its path as the
  // machine value IviStandardRootDir under SOFTWARE\IVI.
  std::filesystem::path Root() const { return folder_.path() / "ivi"; }
  void RegisterRoot() {
    trace_test::SetMachineValue(u"SOFTWARE\\IVI", u"IviStandardRootDir", trace_test::Wide(Root()));
  }
  // Creates the parent folders first, then writes a small file. Lookups need the file itself, not
  // only its folder.
  static void Touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "<xsl/>";
  }
  // The second line of a trace started with `transform`.
  std::string StylesheetLine(std::u16string_view transform, std::u16string* resolved = nullptr) {
    CTraceWriter writer;
    writer.SetTraceName(u"styled");
    writer.SetTraceTransform(transform);
    writer.SetTrace(true);
    EXPECT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
    writer.TraceClose();
    // Read after TraceClose. It shows the path the writer resolved for the transform.
    if (resolved) *resolved = writer.TraceTransform();
    const std::string text = trace_test::ReadWholeFile(folder_.path() / "styled.xml");
    // Skips the first line (the XML declaration) and its CRLF, then returns the second line with
    // its CRLF. Without a stylesheet, that line is "<TraceRecords/>\r\n".
    const std::size_t first = text.find("\r\n") + 2;
    return text.substr(first, text.find("\r\n", first) + 2 - first);
  }
  // The expected href is "file:\\" followed by the path exactly as path.string() writes it.
  static std::string Line(const std::filesystem::path& path) {
    return "<?xml-stylesheet type=\"text/xsl\" href=\"file:\\\\" + path.string() + "\"?>\r\n";
  }

  trace_test::ScratchFolder folder_;
  trace_test::ApartmentScope apartment_;
};

TEST_F(TraceStylesheet, TheCompanyFolderOfTheIviComponentsHoldsTheDefault) {
  RegisterRoot();
  // An empty transform resolves to trace.xslt in the Volkarn company folder, and the writer
  // reports that full path.
  const auto path = Root() / "Components" / "Volkarn" / "trace.xslt";
  Touch(path);
  std::u16string resolved;
  EXPECT_EQ(StylesheetLine(u"", &resolved), Line(path));
  EXPECT_EQ(trace_test::ToPath(resolved), path);
}

TEST_F(TraceStylesheet, ABareNameGetsXsltAndTheCompanyFolder) {
  RegisterRoot();
  // "custom" gains the .xslt extension and is looked up in the same company folder.
  const auto path = Root() / "Components" / "Volkarn" / "custom.xslt";
  Touch(path);
  EXPECT_EQ(StylesheetLine(u"custom"), Line(path));
}

TEST_F(TraceStylesheet, WithoutTheCompanyFolderTheFrameworkFolderIsUsed) {
  RegisterRoot();
  // Only the Ardenvale folder has trace.xslt, so that one is taken.
  const auto path = Root() / "Components" / "Ardenvale" / "trace.xslt";
  Touch(path);
  EXPECT_EQ(StylesheetLine(u""), Line(path));
}

TEST_F(TraceStylesheet, ANameWithAFolderIsUsedAsItIs) {
  Touch(folder_.path() / "style" / "my.xsl");
  // A name with a folder is written as given, relative, with no registry lookup.
  EXPECT_EQ(StylesheetLine(u"style/my.xsl"), Line("style/my.xsl"));
}

TEST_F(TraceStylesheet, NoLineWhenTheStylesheetOrTheRootIsMissing) {
  // No root in the registry: not even a stylesheet in the current folder
  // is taken.
  Touch(folder_.path() / "Components" / "Ardenvale" / "trace.xslt");
  EXPECT_EQ(StylesheetLine(u""), "<TraceRecords/>\r\n");
  EXPECT_EQ(kd::TraceStylesheetDirectory(), u"");
  RegisterRoot();
  std::filesystem::create_directories(Root() / "Components" / "Volkarn");
  // The root and the Volkarn folder exist but hold no trace.xslt: there is no line, yet
  // TraceStylesheetDirectory still names that folder.
  EXPECT_EQ(StylesheetLine(u""), "<TraceRecords/>\r\n");
  EXPECT_EQ(trace_test::ToPath(kd::TraceStylesheetDirectory()), Root() / "Components" / "Volkarn");
}

}  // namespace
