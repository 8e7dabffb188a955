// The trace writer's lifecycle: settings, file names, the size limit and
// save interval, restarts, the end of a writer without Close, write errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <regex>

#include "platform/bstr.h"
#include "support/trace_test_support.h"

namespace {

using kd::CTraceParameter;
using kd::CTraceWriter;
using trace_test::TracedCall;

// Writers built with FakeClock read their time from this shared value, so tests move time by hand.
// The save-interval test treats 60 of its units as one minute.
std::atomic<LONGLONG> g_now{1'000'000};
LONGLONG FakeClock() { return g_now.load(); }

// Counts overlapping matches, because each search restarts one character after the last hit:
// Count("aaa", "aa") is 2. Tests use it on whole trace files to count records by a marker such as
// Name="get_First".
std::size_t Count(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Makes one traced call with a single out double, which the callee sets to 1.5 before returning
// S_OK. TracedCall's result is passed back so tests can check that a traced call still succeeds,
// and the member name lets a test find this record in the file.
HRESULT PropertyCall(CTraceWriter& writer, std::u16string_view member = u"get_Range") {
  double value = 0;
  const auto record = CTraceParameter::OutDouble("val", &value);
  return TracedCall(writer, u"IIviScopeChannel", member, {&record}, [&] {
    value = 1.5;
    return S_OK;
  });
}

// A call whose record is about 1 kB.
void BulkyCall(CTraceWriter& writer) {
  const std::u16string text(1000, u'x');
  const BStr value(text);
  const auto record = CTraceParameter::InString("val", value.Get());
  TracedCall(writer, u"IIviDriverOperation", u"put_LogicalName", {&record}, [] { return S_OK; });
}

// Each test gets its own scratch folder and apartment. Relative trace names are expected to land
// in folder_.path(), which Read also uses as its base.
class TraceWriter : public testing::Test {
 protected:
  void SetUp() override {
    // Stops the test here if the apartment could not be set up, before any writer is made.
    ASSERT_EQ(apartment_.result(), S_OK);
    // g_now is shared by every test, so it is reset to the same start for each one.
    g_now = 1'000'000;
  }
  std::string Read(std::string_view name) { return trace_test::ReadWholeFile(folder_.path() / name); }

  trace_test::ScratchFolder folder_;
  trace_test::ApartmentScope apartment_;
};

TEST_F(TraceWriter, OnlySettingsBelowOneAreReplaced) {
  struct Case {
    LONG given;
    LONG sizeMax, arraySizeMax, saveInterval;
  };
  // Each value is given to all three settings at once. Only -7 and 0 are replaced: the size limit
  // by kTraceSizeMaxBelowOne, and the array size and save interval by 1. Values of 1 and above are
  // kept as given.
  const Case cases[] = {
      {-7, CTraceWriter::kTraceSizeMaxBelowOne, 1, 1},
      {0, CTraceWriter::kTraceSizeMaxBelowOne, 1, 1},
      {1, 1, 1, 1},
      {5, 5, 5, 5},
      {50000, 50000, 50000, 50000},
  };
  CTraceWriter writer;
  // These are the values before any setter runs: size 1000000, array size 10, interval 1, and both
  // flags off.
  EXPECT_EQ(writer.TraceSizeMax(), 1000000);
  EXPECT_EQ(writer.TraceArraySizeMax(), 10);
  EXPECT_EQ(writer.TraceSaveInterval(), 1);
  EXPECT_FALSE(writer.TraceArray());
  EXPECT_FALSE(writer.Trace());
  // The cases run on one writer, so each also shows that a later setter overwrites the earlier
  // value.
  for (const Case& c : cases) {
    writer.SetTraceSizeMax(c.given);
    writer.SetTraceArraySizeMax(c.given);
    writer.SetTraceSaveInterval(c.given);
    EXPECT_EQ(writer.TraceSizeMax(), c.sizeMax) << c.given;
    EXPECT_EQ(writer.TraceArraySizeMax(), c.arraySizeMax) << c.given;
    EXPECT_EQ(writer.TraceSaveInterval(), c.saveInterval) << c.given;
  }
}

TEST_F(TraceWriter, WithoutTraceNoFileIsMadeAndNothingIsRecorded) {
  CTraceWriter writer;
  // InitializeTrace succeeds without Trace set. A traced call made afterwards still returns S_OK
  // but leaves no .xml file in the folder.
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  EXPECT_FALSE(writer.IsTracing());
  EXPECT_EQ(PropertyCall(writer), S_OK);
  // Scans the whole folder, so any file ending in .xml would be caught, whatever its name.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    EXPECT_NE(entry.path().extension(), ".xml") << entry.path();
}

TEST_F(TraceWriter, SwitchingTraceOffBeforeAFileIsOpenKeepsItOff) {
  CTraceWriter writer;
  EXPECT_EQ(writer.SetTrace(true), S_OK);
  EXPECT_EQ(writer.SetTrace(false), S_OK);
  EXPECT_FALSE(writer.Trace());
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  EXPECT_FALSE(writer.IsFileOpen());
}

TEST_F(TraceWriter, TraceNamesGetXmlAndTheCurrentDirectory) {
  struct Case {
    std::u16string name;
    std::filesystem::path expected;
  };
  // The folder's dot must not be taken as the extension of "sub.d/run", which still gets .xml.
  std::filesystem::create_directory(folder_.path() / "sub.d");
  // A name with no extension gets .xml, while one that has an extension keeps it. Relative names
  // resolve against the scratch folder, and absolute names stay as given.
  const Case cases[] = {
      {u"run", folder_.path() / "run.xml"},
      {u"run.log", folder_.path() / "run.log"},
      {u"sub.d/run", folder_.path() / "sub.d/run.xml"},
      {trace_test::Wide(folder_.path() / "abs"), folder_.path() / "abs.xml"},
      {trace_test::Wide(folder_.path() / "abs.txt"), folder_.path() / "abs.txt"},
  };
  for (const Case& c : cases) {
    // A fresh writer is made per case, since each InitializeTrace opens its own file.
    CTraceWriter writer;
    writer.SetTraceName(c.name);
    writer.SetTrace(true);
    ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
    EXPECT_EQ(trace_test::ToPath(writer.FilePath()), c.expected);
    // The file exists right after InitializeTrace, before any call is traced.
    EXPECT_TRUE(std::filesystem::exists(c.expected));
  }
}

TEST_F(TraceWriter, AFileThatCannotBeCreatedFailsWithTheSystemError) {
  CTraceWriter writer;
  writer.SetTraceName(u"missing/folder/run");
  writer.SetTrace(true);
  // The open failure comes back as the system error wrapped in an HRESULT. The writer is left
  // neither tracing nor holding a file.
  EXPECT_EQ(writer.InitializeTrace(u"Keldarion"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(writer.IsTracing());
  EXPECT_FALSE(writer.IsFileOpen());
}

TEST_F(TraceWriter, TheDefaultNameIsTheIdentifierAndTheLocalTime) {
  CTraceWriter writer;
  writer.SetTrace(true);
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  const std::filesystem::path path = trace_test::ToPath(writer.FilePath());
  EXPECT_EQ(path.parent_path(), folder_.path());
  // The default name is the identifier given to InitializeTrace, an underscore, then the date and
  // time joined by dashes. The pattern checks digit ranges only, not a real calendar date.
  EXPECT_TRUE(std::regex_match(path.filename().string(),
                               std::regex("Keldarion_20[0-9]{2}-[01][0-9]-[0-3][0-9]_[0-2][0-9]-[0-5][0-9]-[0-5][0-9]\\.xml")))
      << path;
}

TEST_F(TraceWriter, TwoInstrumentsStartingTogetherWriteTwoFiles) {
  // Both start within the same second, unless a second boundary falls in
  // between; then they are tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    CTraceWriter first;
    CTraceWriter second;
    first.SetTrace(true);
    second.SetTrace(true);
    ASSERT_EQ(first.InitializeTrace(u"Keldarion"), S_OK);
    ASSERT_EQ(second.InitializeTrace(u"Keldarion"), S_OK);
    std::u16string expectedSecond = first.FilePath();
    // A second writer that starts in the same second gets "_2" four characters back from the end,
    // before ".xml": "run.xml" becomes "run_2.xml".
    expectedSecond.insert(expectedSecond.size() - 4, u"_2");
    // A different name means a second boundary fell between the two starts. The names must still
    // differ, and the pair is tried again.
    if (second.FilePath() != expectedSecond) {
      ASSERT_NE(second.FilePath(), first.FilePath());
      continue;
    }
    // Calls alternate between the writers, so each file must hold only its own records: two
    // get_First in the first file and one get_Second in the second.
    PropertyCall(first, u"get_First");
    PropertyCall(second, u"get_Second");
    PropertyCall(first, u"get_First");
    first.TraceClose();
    second.TraceClose();
    const std::string firstText = trace_test::ReadWholeFile(trace_test::ToPath(first.FilePath()));
    const std::string secondText = trace_test::ReadWholeFile(trace_test::ToPath(second.FilePath()));
    EXPECT_EQ(Count(firstText, "Name=\"get_First\""), 2u);
    EXPECT_EQ(Count(firstText, "get_Second"), 0u);
    EXPECT_EQ(Count(secondText, "Name=\"get_Second\""), 1u);
    EXPECT_EQ(Count(secondText, "get_First"), 0u);
    // Each file has exactly one XML declaration, so neither writer wrote a header into the other's
    // file.
    EXPECT_EQ(Count(firstText, "<?xml version"), 1u);
    EXPECT_EQ(Count(secondText, "<?xml version"), 1u);
    return;
  }
  FAIL() << "the two traces never started in the same second";
}

// A top-level call with two bulky calls nested in it.
void NestingCall(CTraceWriter& writer) {
  // Configure has no parameters of its own. Its record encloses two nested records of about 1 kB
  // each.
  TracedCall(writer, u"IIviScopeChannel", u"Configure", {}, [&] {
    BulkyCall(writer);
    BulkyCall(writer);
    return S_OK;
  });
}

TEST_F(TraceWriter, TheRecordThatReachesTraceSizeMaxIsTheLastFromTheFirstRecordOn) {
  // Limits that fall in the header, in the first record, between records,
  // and inside a nested record; 0 stands for kTraceSizeMaxBelowOne.
  const LONG limits[] = {1, 100, 500, 0, 5000, 6100, 9000};
  for (const LONG limit : limits) {
    SCOPED_TRACE(limit);
    // Built with FakeClock, and g_now never moves in this test, so no save interval passes and
    // only the size limit can stop the trace.
    CTraceWriter writer(&FakeClock);
    writer.SetTraceName(u"size");
    writer.SetTraceSizeMax(limit);
    writer.SetTrace(true);
    ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);

    // No minute passes: the size holds without the save interval.
    for (int round = 0; round < 8 && writer.IsTracing(); ++round) {
      // Each round adds roughly 3 kB: a small record, a bulky one, and a nested pair. The loop
      // stops as soon as the writer stops tracing.
      PropertyCall(writer);
      BulkyCall(writer);
      NestingCall(writer);
    }
    // Full means a record reached the limit, and the writer takes no more records.
    EXPECT_EQ(writer.GetState(), CTraceWriter::State::Full);
    // This call comes after the limit was reached, so it must not reach the file.
    PropertyCall(writer, u"get_Late");
    writer.RequestClose();
    // RequestClose followed by a traced Close call takes a full writer back to Idle.
    TracedCall(writer, u"IIviDriver", u"Close", {}, [] { return S_OK; });
    EXPECT_EQ(writer.GetState(), CTraceWriter::State::Idle);

    const std::string text = Read("size.xml");
    // The limit is read back from the writer rather than taken from limits, because 0 was replaced
    // by kTraceSizeMaxBelowOne.
    trace_test::ExpectEndsWithTheRecordThatReachedTheLimit(text, static_cast<std::size_t>(writer.TraceSizeMax()));
    EXPECT_EQ(Count(text, "get_Late"), 0u);
    EXPECT_EQ(Count(text, "\"Close\""), 0u);  // made while full: not written
  }
}

TEST_F(TraceWriter, ASaveIntervalBelowOneMinuteDoesNotFlushAtEveryCall) {
  CTraceWriter writer(&FakeClock);
  writer.SetTraceName(u"interval");
  // An interval of 0 is replaced by 1, so saves are checked at most once a minute, not at every
  // call.
  writer.SetTraceSaveInterval(0);
  writer.SetTrace(true);
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  // Captured before the first call, which stamps the first save check with this time.
  const LONGLONG start = g_now;
  PropertyCall(writer);  // the first save check comes with the first call
  EXPECT_EQ(writer.LastSaveCheck(), start);
  g_now += 59;
  // After 59 units the check is not due yet. At 60 it is, and LastSaveCheck moves to start + 60.
  PropertyCall(writer);
  EXPECT_EQ(writer.LastSaveCheck(), start);
  g_now += 1;
  PropertyCall(writer);
  EXPECT_EQ(writer.LastSaveCheck(), start + 60);

  // With three minutes, the next check is due at start + 60 + 180 = start + 240. Two minutes later
  // it is not due; one more minute and it is.
  writer.SetTraceSaveInterval(3);
  g_now += 2 * 60;
  PropertyCall(writer);
  EXPECT_EQ(writer.LastSaveCheck(), start + 60);
  g_now += 60;
  PropertyCall(writer);
  EXPECT_EQ(writer.LastSaveCheck(), start + 4 * 60);
  EXPECT_TRUE(writer.IsTracing());
}

TEST_F(TraceWriter, AWriterEndedWithoutCloseStillEndsTheFile) {
  {
    CTraceWriter writer;
    writer.SetTraceName(u"dropped");
    writer.SetTrace(true);
    ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
    // The writer goes out of scope without TraceClose, so its destructor must write the closing
    // tags itself.
    PropertyCall(writer);
  }
  const std::string text = Read("dropped.xml");
  // The file ends with the close of the one method record and of the root, each line ending in CR
  // LF.
  EXPECT_TRUE(text.ends_with("\t</Method>\r\n</TraceRecords>\r\n")) << text;
}

TEST_F(TraceWriter, ANewStartEndsAFileThatWasLeftOpen) {
  CTraceWriter writer;
  writer.SetTraceName(u"first");
  writer.SetTrace(true);
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  PropertyCall(writer);
  // An Initialize that failed after its trace started, and a DriverSetup
  // that switched tracing off: the file is open but not written.
  EXPECT_EQ(writer.SetTrace(false), S_OK);
  // Tracing is off, but the first file stays open.
  EXPECT_FALSE(writer.IsTracing());
  EXPECT_TRUE(writer.IsFileOpen());
  // This call is made while tracing is off, so it must not reach first.xml.
  PropertyCall(writer, u"get_Ignored");

  writer.SetTraceName(u"second");
  writer.SetTrace(true);
  // Starting again under a new name ends first.xml first, then opens second.xml with its own
  // header.
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  PropertyCall(writer);
  writer.TraceClose();

  const std::string first = Read("first.xml");
  const std::string second = Read("second.xml");
  EXPECT_TRUE(first.ends_with("\t</Method>\r\n</TraceRecords>\r\n")) << first;
  EXPECT_EQ(Count(first, "get_Ignored"), 0u);
  // second.xml holds one root and only the call made after the restart.
  EXPECT_EQ(Count(second, "<TraceRecords>"), 1u);
  EXPECT_EQ(Count(second, "<Method "), 1u);
  EXPECT_TRUE(second.ends_with("\t</Method>\r\n</TraceRecords>\r\n")) << second;
}

TEST_F(TraceWriter, StartingWhileTracingIsUnexpected) {
  CTraceWriter writer;
  writer.SetTraceName(u"busy");
  writer.SetTrace(true);
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  // A second InitializeTrace while tracing is refused with E_UNEXPECTED and leaves the running
  // trace as it was.
  EXPECT_EQ(writer.InitializeTrace(u"Keldarion"), E_UNEXPECTED);
  EXPECT_TRUE(writer.IsTracing());
}

TEST_F(TraceWriter, AFullDiskEndsTracingWithoutFailingTheCall) {
  std::error_code ec;
  // /dev/full opens normally but fails every write, so the header write fails at start.
  std::filesystem::create_symlink("/dev/full", folder_.path() / "full.xml", ec);
  // The test cannot run where the link cannot be made or the device does not exist.
  if (ec || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  CTraceWriter writer;
  writer.SetTraceName(u"full.xml");
  writer.SetTrace(true);
  // The failed write does not fail InitializeTrace: it returns S_OK, but tracing ends and the file
  // is closed. Later calls still succeed.
  EXPECT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  EXPECT_FALSE(writer.IsTracing());
  EXPECT_FALSE(writer.IsFileOpen());
  EXPECT_EQ(PropertyCall(writer), S_OK);
}

// Lets files grow only up to `limit` bytes for the scope's life; a write
// beyond fails as on a full disk.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of ending the
  // process. Only the soft limit is lowered, and the hard limit stays, so the old value can be put
  // back.
  explicit FileSizeLimit(rlim_t limit) {
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = limit;
    // active_ records whether the lower limit took effect; tests skip when it did not.
    active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  // Puts the limit back only if it was lowered, but always restores the previous signal handler.
  ~FileSizeLimit() {
    if (active_) setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  // Copying is deleted so the limit and the handler are restored exactly once.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  rlimit previous_{};
  sighandler_t previousHandler_;
  bool active_ = false;
};

TEST_F(TraceWriter, AWriteErrorInTheMiddleEndsTracingCleanly) {
  CTraceWriter writer;
  writer.SetTraceName(u"torn");
  writer.SetTrace(true);
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  PropertyCall(writer);
  // The file size after one record. The limit below allows 100 bytes more, which is less than the
  // next record needs.
  const auto before = std::filesystem::file_size(folder_.path() / "torn.xml");
  {
    FileSizeLimit limit(before + 100);
    if (!limit.active()) GTEST_SKIP() << "cannot limit the file size";
    // The failed write ends tracing and closes the file, yet the call itself still returns S_OK.
    EXPECT_EQ(PropertyCall(writer), S_OK);
    EXPECT_FALSE(writer.IsTracing());
    EXPECT_FALSE(writer.IsFileOpen());
    EXPECT_EQ(PropertyCall(writer), S_OK);
    // A pending close still completes.
    writer.RequestClose();
    EXPECT_EQ(TracedCall(writer, u"IIviDriver", u"Close", {}, [] { return S_OK; }), S_OK);
    // The close request is cleared even though nothing more could be written.
    EXPECT_FALSE(writer.IsClosePending());
  }
  // Whatever was written before the failure stays within the limit.
  EXPECT_LE(std::filesystem::file_size(folder_.path() / "torn.xml"), before + 100);
  // Nothing lands in the file once the disk has room again.
  PropertyCall(writer);
  // Once the limit is lifted, the writer stays stopped and does not reopen the file.
  EXPECT_LE(std::filesystem::file_size(folder_.path() / "torn.xml"), before + 100);
}

}  // namespace
